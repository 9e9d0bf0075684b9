/*
 * Builds the command documents by joining strings and reads them back through the XML parser as
 * nested dictionaries. A builder opens with createXmlStringWithCommand, adds its body and closes
 * with endXmlString, so the envelope is written in one place. A reader walks from Kalverno through
 * Command to Request and leaves the contents to LwPeerInfo or LwShakeFileGroup. Nothing is kept
 * between calls, but server info also draws on the device context and the avatar files.
 */
#include "lan/processor/LwProcessorParser.h"

#include "cloud/tools/XMLParser.h"
#include "lan/LwDeviceContext.h"
#include "lan/processor/HTTPTools.h"
#include "lan/processor/LwPeerInfo.h"
#include "lan/processor/LwValueText.h"
#include "lan/processor/XmlFormatMake.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace {

// An empty field goes out as the literal text "(null)", not as an empty attribute. The device name
// does not pass through here.
std::string orNull(const std::string& s) { return s.empty() ? "(null)" : s; }

// Base64 of the avatar file when it holds more than 64 bytes, else "".
std::string iconText(const std::string& path) {
    if (path.empty()) return {};
    auto bytes = core::files::readFile(path);
    // The same lower bound as in createPeerFromDictionary: a picture this small would be dropped
    // by the reader, so it is not sent.
    if (!bytes || bytes->size() <= 64) return {};
    return HTTPTools::base64StringFromData(*bytes);
}

// Shared by the request and the answer, which differ in the command type and the text before
// peer_id. That gap must hold at least one space, since it separates two attributes. A null device
// gives the bare envelope without a Request element.
std::string serverInfo(const std::string& command, const std::shared_ptr<LwDevice>& device, const char* peerIdGap) {
    std::string text = LwProcessorParser::createXmlStringWithCommand(command);
    if (device) {
        std::string avatar;
        LwDeviceContext* context = device->getContext();
        auto own = context ? context->getCurrentPeer() : nullptr;
        // The own device is recognised by peer id, not by pointer, so another object with the same
        // id counts too. Its avatar comes from the avatar store; any other device, or one without
        // a context, brings its own icon path.
        if (own && own->getPeerId() == device->getPeerId()) {
            avatar = LwFileManager::manager()->getAvatarPath(device->getPeerId());
        } else {
            avatar = device->getIconPath();
        }
        text += "<Request>\r\n";
        text += "<hostinfo server_type=\"kal_verno\" ip=\"" + orNull(device->getIp()) + "\" kv_port=\"" +
                orNull(device->getPort()) + "\" kv_auth=\"" + orNull(device->getAuth()) + "\"" + peerIdGap + "peer_id=\"" +
                orNull(device->getPeerId()) + "\" device_name=\"" +
                XmlFormatMake::stringByEscape(HTTPTools::base64StringFromData(device->getDeviceName())) +
                "\" os_version=\"" + orNull(device->getOsVersion()) + "\" sw_verion=\"" + orNull(device->getUiVersion()) +
                "\" product_id=\"" + std::to_string(device->getProductType()) + "\">\r\n";
        // Written even without a picture. The empty text decodes to nothing, so the receiver keeps
        // the avatar it has.
        text += "<icon type=\"jpg\">" + iconText(avatar) + "</icon>\r\n";
        text += "</hostinfo>\r\n";
        text += "</Request>\r\n";
    }
    return LwProcessorParser::endXmlString(std::move(text));
}

// "&" (and the two characters that would end the attribute or open a tag) escaped.
std::string escapeUrl(const std::string& url) {
    // Expects a raw URL: "a?x=1&y=2" becomes "a?x=1&amp;y=2", while a URL that is already escaped
    // would have its "&" escaped a second time.
    std::string out;
    for (char c : url) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The result refers into doc, which is why callers keep the parsed document in a local for as long
// as they read from it.
const core::Value& commandOf(const core::Value& doc) {
    return lwtext::childOf(lwtext::childOf(doc, "Kalverno"), "Command");
}

}  // namespace

// Leaves Command and Kalverno open, so each use must be paired with endXmlString. The command name
// is inserted without escaping and must be plain text.
std::string LwProcessorParser::createXmlStringWithCommand(const std::string& command) {
    std::string text;
    text.reserve(1024);
    text += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    text += "<Kalverno version=\"1.0\">\r\n";
    text += "<Command type=\"" + command + "\">\r\n";
    return text;
}

std::string LwProcessorParser::endXmlString(std::string text) {
    text += "</Command>\r\n";
    text += "</Kalverno>";
    return text;
}

// Logs only the length, as the text may hold a whole avatar in base64.
std::string LwProcessorParser::xmlStringFromDeviceRequest(std::shared_ptr<LwDevice> device) {
    std::string str = serverInfo("server_info_req", device, "     ");
    KV_LOG("server_info_req str = %zu bytes", str.size());
    return str;
}

// The argument is the peer being answered; the device described is our own peer in that peer's
// context. Without a device or a context the answer has no Request element.
std::string LwProcessorParser::responseStringForRequestDevice(std::shared_ptr<LwDevice> requestDevice) {
    std::shared_ptr<LwDevice> own;
    if (requestDevice) {
        if (LwDeviceContext* context = requestDevice->getContext()) own = context->getCurrentPeer();
    }
    return serverInfo("server_info_resp", own, " ");
}

// Sizes belong to paths by index, and a path without a size counts as 0 in both its entry and the
// total. Three paths with sizes 10 and 20 give file_num 3, total_size 30 and a third entry of size
// 0. Type 0 marks files that are pushed, where xmlShareFileFromListRequest writes 2.
std::string LwProcessorParser::xmlSendFileFromFilePathsRequest(const std::vector<std::string>& paths,
                                                               const std::vector<uint64_t>& sizes) {
    uint64_t total = 0;
    for (size_t i = 0; i < paths.size() && i < sizes.size(); ++i) total += sizes[i];
    std::string text = createXmlStringWithCommand("send_file_req");
    text += "<Request file_num=\"" + std::to_string(paths.size()) + "\" total_size=\"" + std::to_string(total) +
            "\" type=\"0\"> \r\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        uint64_t size = i < sizes.size() ? sizes[i] : 0;
        // The category is worked out from the full path, but only the last component is sent, so
        // the peer does not learn the directory.
        text += "<file catolog=\"" + LwFileManager::categoryStringOfFile(paths[i]) + "\" name=\"" +
                XmlFormatMake::stringByEscape(core::files::lastPathComponent(paths[i])) + "\" size=\"" +
                std::to_string(size) + "\" />\r\n";
    }
    text += "</Request>\r\n";
    return endXmlString(std::move(text));
}

// Null entries are skipped in both loops, so file_num and total_size agree with the entries
// written. Type 2 makes the answering side create a fetch task instead of a receiving one.
std::string LwProcessorParser::xmlShareFileFromListRequest(const std::vector<std::shared_ptr<LwShakeFile>>& files) {
    uint64_t total = 0;
    size_t count = 0;
    for (const auto& f : files) {
        if (!f) continue;
        total += f->mFileSize;
        ++count;
    }
    std::string text = createXmlStringWithCommand("send_file_req");
    text += "<Request file_num=\"" + std::to_string(count) + "\" total_size=\"" + std::to_string(total) +
            "\" type=\"2\"> \r\n";
    for (const auto& f : files) {
        if (!f) continue;
        // mCategoryName serves twice here: it is sent as the file's name, and the category is
        // derived from it.
        text += "<file catolog=\"" + LwFileManager::categoryStringOfFile(f->mCategoryName) + "\" name=\"" +
                XmlFormatMake::stringByEscape(f->mCategoryName) + "\" url=\"" + escapeUrl(f->mUrl) + "\" size=\"" +
                std::to_string(f->mFileSize) + "\" />\r\n";
    }
    text += "</Request>\r\n";
    return endXmlString(std::move(text));
}

std::string LwProcessorParser::xmlStringFromSendFileResponse(const std::string& /*ignored*/, const std::string& transactionId) {
    std::string text = createXmlStringWithCommand("send_file_resp");
    text += "<Response transaction_id=" + transactionId + ">\r\n";
    return endXmlString(std::move(text));
}

// Any exception of the parser ends here as a null Value. The readers then find no command type and
// stop, which keeps their promise not to throw.
core::Value LwProcessorParser::parseXml(const core::Bytes& data) {
    try {
        return cloud::XMLParser::dictionaryForXMLData(data);
    } catch (...) {
        return core::Value();
    }
}

// Knows only the two request types; an answer sent as a request keeps type 0. The type is set
// before the contents are checked, so a server_info_req without a hostinfo gives type 1 with a
// null peer, and callers must test peer() or group() as well.
std::shared_ptr<LwProcessorParserResult> LwProcessorParser::parseRequestXml(const core::Bytes& data,
                                                                            const std::string& senderPeerId) {
    auto result = std::make_shared<LwProcessorParserResult>();
    core::Value doc = parseXml(data);
    const core::Value& command = commandOf(doc);
    auto type = lwtext::textOf(command, "type");
    if (!type) return result;
    const core::Value& request = lwtext::childOf(command, "Request");
    if (*type == "server_info_req") {
        result->mType = 1;
        result->mResult = LwPeerInfo::createPeerFromDictionary(lwtext::childOf(request, "hostinfo"), senderPeerId);
    } else if (*type == "send_file_req") {
        result->mType = 2;
        result->mResult = LwShakeFileGroup::createShareFileGroupFromDictionary(request);
    }
    return result;
}

// The counterpart for replies, with types 3 and 4. As with requests, the type alone does not prove
// the contents: peer() may be null and the transaction id empty.
std::shared_ptr<LwProcessorParserResult> LwProcessorParser::parseReponseXml(const core::Bytes& data,
                                                                            const std::string& senderPeerId) {
    auto result = std::make_shared<LwProcessorParserResult>();
    core::Value doc = parseXml(data);
    const core::Value& command = commandOf(doc);
    auto type = lwtext::textOf(command, "type");
    if (!type) return result;
    const core::Value& request = lwtext::childOf(command, "Request");
    if (*type == "server_info_resp") {
        result->mType = 3;
        result->mResult = LwPeerInfo::createPeerFromDictionary(lwtext::childOf(request, "hostinfo"), senderPeerId);
    } else if (*type == "send_file_resp") {
        result->mType = 4;
        result->mResult = lwtext::textOf(request, "transaction_id").value_or("");
    }
    return result;
}

// Does not look at the command type: a hostinfo in the right place is enough. The avatar rule for
// senderPeerId applies here too.
std::shared_ptr<LwPeer> LwProcessorParser::deviceFromServerInfo(const core::Bytes& data, const std::string& senderPeerId) {
    core::Value doc = parseXml(data);
    const core::Value& request = lwtext::childOf(commandOf(doc), "Request");
    return LwPeerInfo::createPeerFromDictionary(lwtext::childOf(request, "hostinfo"), senderPeerId);
}

// Unlike setCookiesWithDevice it leaves empty fields out, apart from server_type and product_id,
// which are set for every device. Cookies already in the response under other names stay. It also
// adds user_name, which createPeerFromCookies does not read.
void LwProcessorParser::addCookiesToResponse(std::shared_ptr<LwServerResponse> response, std::shared_ptr<LwDevice> device) {
    if (!response || !device) return;
    auto& c = response->mCookies;
    c["server_type"] = "kal_verno";
    if (!device->getIp().empty()) c["ip"] = device->getIp();
    if (!device->getPort().empty()) c["kv_port"] = device->getPort();
    if (!device->getAuth().empty()) c["kv_auth"] = device->getAuth();
    if (!device->getPeerId().empty()) c["peer_id"] = device->getPeerId();
    c["product_id"] = std::to_string(device->getProductType());
    if (!device->getDeviceName().empty()) c["device_name"] = HTTPTools::base64StringFromData(device->getDeviceName());
    if (!device->getOsVersion().empty()) c["os_version"] = device->getOsVersion();
    if (!device->getUiVersion().empty()) c["sw_version"] = device->getUiVersion();
    if (!device->getUserName().empty()) c["user_name"] = device->getUserName();
}

std::string LwProcessorParser::getTransactionIdFromDictionary(const core::Value& /*dict*/) { return {}; }
