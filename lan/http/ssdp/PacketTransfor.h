#pragma once
// Writes the four discovery datagrams from its device record and parses datagrams into a
// _PACKET_INFO. The texts are fixed byte for byte (lines end in CR LF; see the .cpp).
#include <string>

#include "lan/http/ssdp/SsdpTypes.h"

class PacketTransfor {
public:
    PacketTransfor();

    // 1 alive, 2 byebye, 3 M-SEARCH, 4 reply; 1 for any other type. buf holds 1024 bytes.
    int muxPacket(char* buf, int type);
    int muxSSDPOnlinePacket(char* buf);
    int muxSSDPOfflinePacket(char* buf);
    int muxSSDPRequestPacket(char* buf);
    int muxSSDPResponsePacket(char* buf);
    // info must be zeroed by the caller; text zero-terminated. 0, or 1 without info.
    int demuxPacket(const char* text, _PACKET_INFO* info);
    int setCook(const _COOKIE* cookie);
    int setRevCookie(_REVCOOKIE rev);
    void upDataDevName(const char* name);

    // The datagram text of a type (for tests and senders).
    std::string packetText(int type);

    _COOKIE cookie;
    _REVCOOKIE revcookie;
    // Set by demuxPacket when the peer id did not fit its field: such a datagram is dropped
    // rather than read as a different, cut peer id.
    bool mOverlong = false;

private:
    std::string locationLine() const;
    std::string serverDescLine() const;
};
