#pragma once
// The command texts of the LAN protocol, written byte for byte as peers expect them, and their
// readers. A command document is lines ending in CR LF (the last without one): the XML
// declaration, "<Kalverno version="1.0">", "<Command type="...">", the body, "</Command>",
// "</Kalverno>". Wire spellings stay as peers speak them: "sw_verion" is written while
// "sw_version" is read, "catolog", five spaces before peer_id in server_info_req.
//
// Readers take text from peers: they never throw and answer a result of type 0 for anything
// they cannot read. See LwPeerInfo for when an avatar carried in a command is stored.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lan/LwDevice.h"
#include "lan/LwServerResponse.h"
#include "lan/processor/LwProcessorParserResult.h"
#include "lan/processor/LwShakeFile.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Value.h"

class LwProcessorParser {
public:
    static std::string createXmlStringWithCommand(const std::string& command);
    static std::string endXmlString(std::string text);
    static std::string xmlStringFromDeviceRequest(std::shared_ptr<LwDevice> device);
    static std::string responseStringForRequestDevice(std::shared_ptr<LwDevice> requestDevice);
    static std::string xmlSendFileFromFilePathsRequest(const std::vector<std::string>& paths,
                                                       const std::vector<uint64_t>& sizes);
    static std::string xmlShareFileFromListRequest(const std::vector<std::shared_ptr<LwShakeFile>>& files);
    static std::string xmlStringFromSendFileResponse(const std::string& ignored, const std::string& transactionId);

    // Nested dictionaries, or a null Value for unreadable text.
    static core::Value parseXml(const core::Bytes& data);
    // senderPeerId: the peer the document came from (see LwPeerInfo); "" stores no avatar.
    static std::shared_ptr<LwProcessorParserResult> parseRequestXml(const core::Bytes& data, const std::string& senderPeerId);
    static std::shared_ptr<LwProcessorParserResult> parseReponseXml(const core::Bytes& data, const std::string& senderPeerId);
    static std::shared_ptr<LwPeer> deviceFromServerInfo(const core::Bytes& data, const std::string& senderPeerId);

    static void addCookiesToResponse(std::shared_ptr<LwServerResponse> response, std::shared_ptr<LwDevice> device);
    // Always empty: the transaction id of an incoming body is not read from cookies.
    static std::string getTransactionIdFromDictionary(const core::Value& dict);
};
