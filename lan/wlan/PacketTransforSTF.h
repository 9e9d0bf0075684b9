#pragma once
// The control-channel packets of the pairing server: HTTP-like texts that each carry one
// pairing document (LwXMLBuilder / LwXMLParser). A request is framed as a POST to
// "/kalverno_interface", a response as "HTTP/1.1 200 OK"; the body is the plain XML text even
// though the header names gzip, because that is what the server speaks. On the socket each
// packet is followed by one zero byte (LwSTFPThread adds it).
//
// Every packet, header and XML together, must fit the 10240-byte packet buffer with its
// terminator (kMaxPacketText bytes of text); a longer one is refused, never cut.
// Class operations only, safe from any thread.
#include <cstddef>
#include <string>
#include <string_view>

class PacketTransforSTF {
public:
    static constexpr size_t kPacketBufferSize = 10240;
    static constexpr size_t kMaxPacketText = kPacketBufferSize - 1;

    // Packet codes, shared with PacketTransforSTFP.
    static constexpr int kCodeNone = 0;
    static constexpr int kCodeRequest = 21;
    static constexpr int kCodeResponse = 22;
    static constexpr int kCodeGet = 33;
    static constexpr int kCodeBadRequest = 400;
    static constexpr int kCodeGatewayTimeout = 504;

    // Write the whole request / response into buffer (replacing it). 0 on success; 1 (buffer
    // left empty) when the packet would not fit the packet buffer.
    static int muxSTFReqPacket(std::string& buffer, std::string_view xml_data);
    static int muxSTFResqPacket(std::string& buffer, std::string_view xml_data);
    // 21 writes the request, 22 the response; any other code, or a missing buffer or text,
    // writes nothing and gives 1.
    static int muxSTFPacket(std::string* buffer, const std::string* xml_data, int type);

    // Recognises a received packet by its first line and, for 21 and 22, copies the XML text
    // (from the first line that starts with "<?xml version" to the end) into xml_store.
    // Returns 21, 22, 400, 504 or 0.
    static int demuxSTFPacket(std::string_view packet, std::string& xml_store);
    // The XML extraction alone; the store is left as it was when there is no XML line.
    static int demuxSTFReqPacket(std::string_view packet, std::string& xml_store);
    static int demuxSTFResqPacket(std::string_view packet, std::string& xml_store);
};
