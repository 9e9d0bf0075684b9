/*
 * Turns received XML text into one alternative of LwXMLRecord. ParseXml gets a tree from
 * getRootNode, checks the Kalverno and Command frame and picks a Parse method by the Command's
 * type; that method fills a local record from the attributes and the Request or Response child,
 * then moves it into dataptr. Values are copied out as strings and numbers, so the record stays
 * valid after ParseXml has freed the tree.
 */
#include "lan/wlan/LwXMLParser.h"

#include <libxml/parser.h>

#include <climits>
#include <mutex>

#include "lan/wlan/StfText.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Accepts a null node, so callers can pass a root or first child without testing it. The name
// comparison is case-sensitive.
bool isElement(xmlNodePtr node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, X(name)) == 0;
}

// xmlGetProp returns an allocated copy that has to be released with xmlFree. An absent attribute
// and an empty one both come back as an empty string; hasProp tells them apart.
std::string prop(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, X(name));
    if (!value) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

bool hasProp(xmlNodePtr node, const char* name) {
    return xmlHasProp(node, X(name)) != nullptr;
}

std::string propField(xmlNodePtr node, const char* name, size_t width) {
    return stftext::fitField(prop(node, name), width);
}

int32_t propInt(xmlNodePtr node, const char* name) {
    return stftext::readDecimal32(prop(node, name));
}

// The Command's first child when it is the expected element, else nullptr.
xmlNodePtr body(xmlNodePtr command, const char* name) {
    // Only the very first child counts, so a comment or another element in front of the expected
    // one makes the body count as missing. Indentation does not get in the way, because
    // getRootNode drops blank text nodes.
    xmlNodePtr first = command->children;
    return isElement(first, name) ? first : nullptr;
}

// Visits direct children only, in document order, and passes over those with another name.
template <typename Fn>
void forEachEntry(xmlNodePtr parent, const char* name, Fn fn) {
    for (xmlNodePtr child = parent->children; child; child = child->next)
        if (isElement(child, name)) fn(child);
}

// Fills what both device lists share; mPeerId is left to the caller, since the two commands take
// it from different attributes.
LwDeviceCellPtr pairDev(xmlNodePtr entry) {
    auto cell = LwDeviceCell::create();
    cell->dev_id = prop(entry, "dev_id");
    cell->mDeviceName = prop(entry, "dev_name");
    cell->ability = propInt(entry, "ability");
    return cell;
}

}  // namespace

xmlDocPtr getRootNode(const char* xml, size_t length) {
    // xmlReadMemory takes the length as an int, so a longer text is refused before the cast could
    // change its value.
    if (!xml || length > static_cast<size_t>(INT_MAX)) return nullptr;
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // Blank text nodes dropped as the server's documents expect; never touch the network.
    return xmlReadMemory(xml, static_cast<int>(length), "noname.xml", nullptr,
                         XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

int LwXMLParser::ParseXml(const char* xml, size_t length, LwXMLRecord& dataptr) {
    // Emptied first, so that a failed parse or an unknown type cannot leave the record of an
    // earlier call behind.
    dataptr = std::monostate{};
    xmlDocPtr doc = getRootNode(xml, length);
    if (!doc) return 0;
    int code = 0;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // A document without a root fails the first test, and the short circuit keeps root->children
    // from being read through null.
    if (isElement(root, "Kalverno") && isElement(root->children, "Command")) {
        xmlNodePtr command = root->children;
        std::string type = prop(command, "type");
        // The comma drops the method's own return value and takes the constant, which has to equal
        // the index of the record in LwXMLRecord: "push_dev_list_req" stores a _PDLReqInfo,
        // alternative 2, and gives 2. An unknown type matches no branch, leaving 0 and the empty
        // record.
        if (type == "match_pair_resq") code = (ParseMAResq(dataptr, command), 1);
        else if (type == "push_dev_list_req") code = (ParsePDLReq(dataptr, command), 2);
        else if (type == "select_recver_file_resq") code = (ParseSRFResq(dataptr, command), 3);
        else if (type == "push_file_list_recver_req") code = (ParsePFLRReq(dataptr, command), 4);
        else if (type == "return_succ_sender_req") code = (ParseRSSReq(dataptr, command), 5);
        else if (type == "return_succ_recver_req") code = (ParseRSRReq(dataptr, command), 6);
    }
    // Has to come after the Parse method, which still walks nodes of this tree.
    xmlFreeDoc(doc);
    return code;
}

int LwXMLParser::ParseMAResq(LwXMLRecord& dataptr, xmlNodePtr now_node) {
    _MAResqInfo info;
    info.seq = propField(now_node, "seq", 20);
    info.status = propInt(now_node, "status");
    info.message = propField(now_node, "message", 40);
    // Without a Response the head values are still delivered, with a count of 0 and an empty list;
    // the other commands treat a missing body the same way.
    if (xmlNodePtr resp = body(now_node, "Response")) {
        info.dev_id = propField(resp, "dev_id", 40);
        info.pair_dev_num = propInt(resp, "pair_dev_num");
        forEachEntry(resp, "pair_dev", [&](xmlNodePtr entry) {
            auto cell = pairDev(entry);
            // When the attribute is absent, mPeerId keeps what LwDeviceCell::create gave it
            // instead of being overwritten with an empty text.
            if (hasProp(entry, "peer_id")) cell->mPeerId = prop(entry, "peer_id");
            info.devices.push_back(cell);
        });
    }
    dataptr = std::move(info);
    return 1;
}

int LwXMLParser::ParsePDLReq(LwXMLRecord& dataptr, xmlNodePtr now_node) {
    _PDLReqInfo info;
    info.seq = propField(now_node, "seq", 20);
    if (xmlNodePtr req = body(now_node, "Request")) {
        info.pair_dev_num = propInt(req, "pair_dev_num");
        forEachEntry(req, "pair_dev", [&](xmlNodePtr entry) {
            auto cell = pairDev(entry);
            // A pushed device is known by its name only.
            cell->mPeerId = prop(entry, "dev_name");
            info.devices.push_back(cell);
        });
    }
    dataptr = std::move(info);
    return 1;
}

int LwXMLParser::ParseSRFResq(LwXMLRecord& dataptr, xmlNodePtr now_node) {
    _SRFResqInfo info;
    info.seq = propField(now_node, "seq", 20);
    info.status = propInt(now_node, "status");
    info.message = propField(now_node, "message", 40);
    if (xmlNodePtr resp = body(now_node, "Response")) {
        info.file_id_num = propInt(resp, "file_id_num");
        forEachEntry(resp, "file_id", [&](xmlNodePtr entry) {
            auto cell = LwFileCell::create();
            // The element itself is called file_id; its value sits in the attribute id.
            cell->file_id = prop(entry, "id");
            info.files.push_back(cell);
        });
    }
    dataptr = std::move(info);
    return 1;
}

int LwXMLParser::ParsePFLRReq(LwXMLRecord& dataptr, xmlNodePtr now_node) {
    _PFLRReqInfo info;
    info.seq = propField(now_node, "seq", 20);
    if (xmlNodePtr req = body(now_node, "Request")) {
        info.send_dev_name = propField(req, "send_dev_name", 40);
        info.send_dev_id = propField(req, "send_dev_id", 20);
        info.file_elem_num = propInt(req, "file_elem_num");
        forEachEntry(req, "file_elem", [&](xmlNodePtr entry) {
            auto cell = LwFileCell::create();
            cell->file_id = prop(entry, "file_id");
            cell->file_name = prop(entry, "file_name");
            // A file can be larger than 2147483647 bytes, the most an int32_t holds, so the size
            // does not go through the 32-bit reader used for counts.
            cell->file_size = stftext::readDecimal(prop(entry, "file_size"));
            info.files.push_back(cell);
        });
    }
    dataptr = std::move(info);
    return 1;
}

int LwXMLParser::ParseRSSReq(LwXMLRecord& dataptr, xmlNodePtr now_node) {
    _RSSReqInfo info;
    info.seq = propField(now_node, "seq", 20);
    // Read from the Command, not the Request, so the result is known even when the Request is
    // missing.
    info.pair_result = propInt(now_node, "pair_result");
    if (xmlNodePtr req = body(now_node, "Request")) {
        info.session_id = propField(req, "session_id", 30);
        info.upload_url = propField(req, "upload_url", 512);
    }
    dataptr = std::move(info);
    return 1;
}

int LwXMLParser::ParseRSRReq(LwXMLRecord& dataptr, xmlNodePtr now_node) {
    _RSRReqInfo info;
    info.seq = propField(now_node, "seq", 20);
    info.pair_result = propInt(now_node, "pair_result");
    if (xmlNodePtr req = body(now_node, "Request")) {
        // Narrower than in _RSSReqInfo: a session_id of 25 ASCII characters stays whole there and
        // is cut here.
        info.session_id = propField(req, "session_id", 20);
        info.download_url_num = propInt(req, "download_url_num");
        forEachEntry(req, "file_url", [&](xmlNodePtr entry) {
            auto cell = LwFileCell::create();
            cell->file_id = prop(entry, "file_id");
            // Kept whole, unlike upload_url, which is a record field limited to 512.
            cell->url = prop(entry, "url");
            info.files.push_back(cell);
        });
    }
    dataptr = std::move(info);
    return 1;
}
