#pragma once
// Cuts the byte stream of a pairing connection into packets. A packet ends at its zero byte,
// the terminator every packet carries on the socket; a packet whose head names a
// Content-Length also ends once that many body bytes have arrived, so a peer that leaves the
// terminator out is still understood (a terminator that follows is then skipped). A packet
// may arrive over several reads, and one read may carry several packets. A packet longer than
// the 10240-byte packet buffer is dropped whole. Empty packets are skipped.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class StfPacketFramer {
public:
    static constexpr size_t kMaxPacket = 10239;

    // The packets completed by these bytes, in order.
    std::vector<std::string> push(std::string_view bytes);
    size_t pending() const { return mPending.size(); }

private:
    std::string mPending;
    bool mDropping = false;  // inside an oversized packet: skip to its terminator
};
