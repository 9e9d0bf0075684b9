// Pairing-server input: the packet framing of the socket thread, the STF and STFP packet
// recognisers and the pairing document parser, fed whatever a server could send.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lan/wlan/LwXMLParser.h"
#include "lan/wlan/PacketTransforSTF.h"
#include "lan/wlan/PacketTransforSTFP.h"
#include "lan/wlan/StfPacketFramer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The socket thread hands on zero-terminated texts.
    std::string_view packet = input.substr(0, input.find('\0') == std::string_view::npos ? input.size() : input.find('\0'));

    std::string store;
    int code = PacketTransforSTF::demuxSTFPacket(packet, store);
    if (code == PacketTransforSTF::kCodeRequest || code == PacketTransforSTF::kCodeResponse) {
        LwXMLRecord record;
        LwXMLParser::ParseXml(store, record);
    }
    // The whole input as a document too, so the parser is reached without a packet head.
    LwXMLRecord record;
    LwXMLParser::ParseXml(input, record);

    std::unique_ptr<_STFP_PACKET_INFO> info;
    PacketTransforSTFP::demuxSTFPPacket(packet, nullptr, info);

    // The socket thread's framing, fed in two uneven reads.
    StfPacketFramer framer;
    size_t cut = size ? data[0] % (size + 1) : 0;
    for (const auto& p : framer.push(input.substr(0, cut))) PacketTransforSTF::demuxSTFPacket(p, store);
    for (const auto& p : framer.push(input.substr(cut))) PacketTransforSTF::demuxSTFPacket(p, store);
    return 0;
}
