/*
 * Wraps an XML text in an HTTP-like packet and takes it out again. The mux methods build the whole
 * packet in a local string, and fitOrRefuse checks its size before the caller's buffer receives
 * it. demuxSTFPacket classifies a packet by its first line and, for a request or response, copies
 * the XML out through extractXml.
 */
#include "lan/wlan/PacketTransforSTF.h"

#include "lan/wlan/StfText.h"

namespace {

int fitOrRefuse(std::string& buffer, std::string packet) {
    // Header and XML count together: 10239 bytes still pass, 10240 are refused.
    if (packet.size() > PacketTransforSTF::kMaxPacketText) {
        buffer.clear();
        return 1;
    }
    buffer = std::move(packet);
    return 0;
}

int extractXml(std::string_view packet, std::string& xml_store) {
    static constexpr std::string_view kXmlKey = "<?xml version";
    int64_t past = stftext::lineValue(packet, kXmlKey);
    // The result is 0 here too, so a missing XML line shows only in the untouched xml_store.
    if (past < 0) return 0;
    // lineValue gives the offset just past the key, so its 13 characters are stepped back to keep
    // the declaration: a key starting at 200 is reported as 213.
    size_t start = static_cast<size_t>(past) - kXmlKey.size();
    std::string_view xml = packet.substr(start);
    if (xml.size() > PacketTransforSTF::kMaxPacketText) xml = xml.substr(0, PacketTransforSTF::kMaxPacketText);
    xml_store.assign(xml);
    return 0;
}

}  // namespace

int PacketTransforSTF::muxSTFReqPacket(std::string& buffer, std::string_view xml_data) {
    std::string p;
    p.reserve(256 + xml_data.size());
    p += "POST /kalverno_interface HTTP/1.1\r\n";
    p += "Content-Type: application/octet-stream\r\n";
    p += "Connection: Keep-Alive\r\n";
    p += "Accept: */*\r\n";
    p += "Accept-Encoding: gzip\r\n";
    p += "Content-Encoding: gzip\r\n";
    p += "User-Agent: Mozilla/4.0\r\n";
    p += "Host: host\r\n";
    // Counts the bytes of xml_data alone, without the header or the zero byte that follows on the
    // socket.
    p += "Content-Length: " + std::to_string(xml_data.size()) + "\r\n";
    p += "\r\n";
    p += xml_data;
    return fitOrRefuse(buffer, std::move(p));
}

int PacketTransforSTF::muxSTFResqPacket(std::string& buffer, std::string_view xml_data) {
    std::string p;
    p.reserve(256 + xml_data.size());
    p += "HTTP/1.1 200 OK\r\n";
    p += "Date: date\r\n";
    p += "Server: xxx\r\n";
    p += "Accept: */*\r\n";
    p += "Content-Encoding: gzip\r\n";
    p += "Content-Length: " + std::to_string(xml_data.size()) + "\r\n";
    p += "Connection: Keep-Alive\r\n";
    p += "\r\n";
    p += xml_data;
    return fitOrRefuse(buffer, std::move(p));
}

int PacketTransforSTF::muxSTFPacket(std::string* buffer, const std::string* xml_data, int type) {
    if (!buffer || !xml_data) return 1;
    if (type == kCodeRequest) return muxSTFReqPacket(*buffer, *xml_data);
    if (type == kCodeResponse) return muxSTFResqPacket(*buffer, *xml_data);
    return 1;
}

int PacketTransforSTF::demuxSTFPacket(std::string_view packet, std::string& xml_store) {
    // The first matching rule wins, and every rule looks at the first line only.
    if (stftext::headValue(packet, "400 Bad Request") >= 0) return kCodeBadRequest;
    if (stftext::headValue(packet, "504 Gateway Timeout") >= 0) return kCodeGatewayTimeout;
    if (stftext::headValue(packet, "POST /kalverno_interface HTTP/1.1") >= 0) {
        // The result is not looked at: the packet is a request by its first line, even when it
        // holds no XML.
        demuxSTFReqPacket(packet, xml_store);
        return kCodeRequest;
    }
    if (stftext::headValue(packet, "HTTP/1.1 200 OK") >= 0) {
        demuxSTFResqPacket(packet, xml_store);
        return kCodeResponse;
    }
    return kCodeNone;
}

int PacketTransforSTF::demuxSTFReqPacket(std::string_view packet, std::string& xml_store) {
    return extractXml(packet, xml_store);
}

int PacketTransforSTF::demuxSTFResqPacket(std::string_view packet, std::string& xml_store) {
    return extractXml(packet, xml_store);
}
