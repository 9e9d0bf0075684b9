/*
 * Builds each document as a libxml2 tree held by a Doc on the stack, then dumps it into the
 * caller's string. A Build method creates the Doc with its command type, adds attributes to the
 * Command and, where the command has one, to a Request or Response child, and serialises last; the
 * tree is freed when the Doc goes out of scope. Only BuildMAReqXml reads the stored identity, so
 * initWithInfo has to run before it, or those attributes go out empty.
 */
#include "lan/wlan/LwXMLBuilder.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <mutex>
#include <utility>

#include "lan/wlan/StfText.h"
#include "lan/wlan/myitoa.h"

namespace {

// Changes only the pointer type libxml2 asks for, not the bytes, so the text has to be UTF-8
// already.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

void initLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// One document under construction: Kalverno > Command (> child).
class Doc {
public:
    explicit Doc(const char* type) {
        initLibxml();
        mDoc = xmlNewDoc(X("1.0"));
        xmlNodePtr root = xmlNewNode(nullptr, X("Kalverno"));
        xmlNewProp(root, X("version"), X("1.0"));
        // From here the document owns the root and all that is later hung under it, so the one
        // xmlFreeDoc in the destructor releases the whole tree.
        xmlDocSetRootElement(mDoc, root);
        mCommand = xmlNewChild(root, nullptr, X("Command"), nullptr);
        attr(mCommand, "type", type);
    }
    ~Doc() { xmlFreeDoc(mDoc); }
    // A copy would hold the same mDoc and free it a second time.
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    // The node belongs to the tree and is valid only as long as this Doc lives.
    xmlNodePtr command() const { return mCommand; }
    static xmlNodePtr child(xmlNodePtr parent, const char* name) {
        return xmlNewChild(parent, nullptr, X(name), nullptr);
    }
    // The view need not end in a zero byte, which libxml2 relies on, hence the std::string copy; a
    // zero byte inside the value ends it early. xmlNewProp appends without looking for an existing
    // attribute, so the order of calls is the order in the text, and setting one name twice would
    // write it twice.
    static void attr(xmlNodePtr node, const char* name, std::string_view value) {
        std::string v(value);
        xmlNewProp(node, X(name), X(v.c_str()));
    }

    int serialise(std::string* out) const {
        xmlChar* mem = nullptr;
        int size = 0;
        xmlDocDumpFormatMemoryEnc(mDoc, &mem, &size, "UTF-8", 0);
        // A failed dump leaves mem null; the caller then sees an empty string and length 0.
        if (!mem) {
            out->clear();
            return 0;
        }
        out->assign(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
        // The dump is allocated by libxml2 and has to go back through xmlFree once its bytes are
        // copied.
        xmlFree(mem);
        return size;
    }

private:
    xmlDocPtr mDoc = nullptr;
    xmlNodePtr mCommand = nullptr;
};

// The head of every response built here: type, seq, status, message.
void responseHead(Doc& doc, std::string_view seq, int32_t status, std::string_view message) {
    // The constructor has already written type, so these three land after it in the order the
    // documents use.
    Doc::attr(doc.command(), "seq", seq);
    Doc::attr(doc.command(), "status", myitoa(status));
    Doc::attr(doc.command(), "message", message);
}

}  // namespace

void LwXMLBuilder::initWithInfo(std::string_view peer_id, std::string_view device_name, uint32_t client_ver,
                                std::string_view dev_model, uint16_t ability) {
    // A second call changes nothing, even with other values; a new identity needs a new builder.
    if (mBasicInfo.filled) return;
    mBasicInfo.peer_id = stftext::fitField(peer_id, 20);
    mBasicInfo.device_name = stftext::fitField(device_name, 60);
    // The numbers need no cutting: the largest 32-bit value, 4294967295, has 10 digits, and the
    // largest ability, 65535, has 5.
    mBasicInfo.client_ver = myitoa(client_ver);
    mBasicInfo.dev_model = stftext::fitField(dev_model, 40);
    mBasicInfo.ability = myitoa(ability);
    mBasicInfo.filled = 1;
}

int LwXMLBuilder::BuildMAReqXml(std::string* xml, std::string_view seq, float longitude, float latitude,
                                float accuracy, std::string_view dev_id) {
    if (!xml) return 0;
    Doc doc("match_pair_req");
    Doc::attr(doc.command(), "seq", seq);
    xmlNodePtr req = Doc::child(doc.command(), "Request");
    Doc::attr(req, "dev_name", mBasicInfo.device_name);
    Doc::attr(req, "longitude", myftoa(longitude, 10));
    Doc::attr(req, "latitude", myftoa(latitude, 10));
    Doc::attr(req, "accuracy", myftoa(accuracy, 4));
    Doc::attr(req, "peer_id", mBasicInfo.peer_id);
    Doc::attr(req, "client_ver", mBasicInfo.client_ver);
    Doc::attr(req, "dev_model", mBasicInfo.dev_model);
    Doc::attr(req, "ability", mBasicInfo.ability);
    Doc::attr(req, "dev_id", dev_id);
    return doc.serialise(xml);
}

int LwXMLBuilder::BuildPDLResqXml(std::string* xml, std::string_view seq, int32_t status, std::string_view message) {
    if (!xml) return 0;
    Doc doc("push_dev_list_resq");
    responseHead(doc, seq, status, message);
    return doc.serialise(xml);
}

int LwXMLBuilder::BuildSRFReqXml(std::string* xml, std::string_view seq, std::string_view recv_dev_id, int32_t num,
                                 const std::vector<LwFileCellPtr>& file_list) {
    if (!xml) return 0;
    Doc doc("select_recver_file_req");
    Doc::attr(doc.command(), "seq", seq);
    xmlNodePtr req = Doc::child(doc.command(), "Request");
    Doc::attr(req, "recv_dev_id", recv_dev_id);
    Doc::attr(req, "file_elem_num", myitoa(num));
    for (const auto& file : file_list) {
        // A null entry is left out but does not lower file_elem_num: num 3 with one null among
        // three entries writes "3" and two file_elem.
        if (!file) continue;
        xmlNodePtr elem = Doc::child(req, "file_elem");
        Doc::attr(elem, "file_id", "");
        Doc::attr(elem, "file_name", file->file_name);
        Doc::attr(elem, "file_size", myitoa(file->file_size));
    }
    return doc.serialise(xml);
}

int LwXMLBuilder::BuildPFLRResqXml(std::string* xml, std::string_view seq, int32_t status, std::string_view message,
                                   std::string_view send_dev_id) {
    if (!xml) return 0;
    Doc doc("push_file_list_recver_resq");
    responseHead(doc, seq, status, message);
    // The one response here with a child element; the others end at the Command's attributes.
    xmlNodePtr resp = Doc::child(doc.command(), "Response");
    Doc::attr(resp, "send_dev_id", send_dev_id);
    return doc.serialise(xml);
}

int LwXMLBuilder::BuildRSSResqXml(std::string* xml, std::string_view seq, int32_t status, std::string_view message) {
    if (!xml) return 0;
    Doc doc("return_succ_sender_resq");
    responseHead(doc, seq, status, message);
    return doc.serialise(xml);
}

int LwXMLBuilder::BuildRSRResqXml(std::string* xml, std::string_view seq, int32_t status, std::string_view message) {
    if (!xml) return 0;
    Doc doc("return_succ_recver_resq");
    responseHead(doc, seq, status, message);
    return doc.serialise(xml);
}

std::string LwXMLBuilder::CreateXml() {
    Doc doc("match_pair_req");
    Doc::attr(doc.command(), "seq", "151511515");
    xmlNodePtr req = Doc::child(doc.command(), "Request");
    // The same nine names in the same order as in BuildMAReqXml, so a change to that request's
    // attributes has to be repeated here.
    for (const char* name : {"dev_name", "longitude", "latitude", "accuracy", "peer_id", "client_ver", "dev_model",
                             "ability", "dev_id"})
        Doc::attr(req, name, name);
    std::string text;
    doc.serialise(&text);
    return text;
}
