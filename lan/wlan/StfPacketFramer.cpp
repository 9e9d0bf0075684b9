/*
 * Appends incoming bytes to one pending buffer and cuts finished packets off its front, first by
 * Content-Length and then at the zero byte. Each turn of the loop takes in the bytes up to the
 * next zero, or to the end of the read. What survives between calls is the unfinished packet and
 * the flag for skipping an oversized one, so an instance must serve a single connection and get
 * its reads in arrival order.
 */
#include "lan/wlan/StfPacketFramer.h"

#include <cctype>

#include "lan/wlan/StfText.h"

namespace {

// The end offset of a complete packet by its Content-Length, or npos.
size_t endByLength(std::string_view text) {
    size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return std::string_view::npos;
    // Keeps the line break of the last header line, so the search below finds an end for that line
    // too.
    std::string_view head = text.substr(0, headEnd + 2);
    static constexpr std::string_view kKey = "content-length:";
    size_t lineStart = 0;
    while (lineStart < head.size()) {
        size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) break;
        std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        if (line.size() >= kKey.size()) {
            bool match = true;
            for (size_t i = 0; i < kKey.size() && match; ++i)
                match = std::tolower(static_cast<unsigned char>(line[i])) == kKey[i];
            if (match) {
                int64_t length = stftext::readDecimal(line.substr(kKey.size()));
                if (length < 0) return std::string_view::npos;
                // With the blank line found at offset 40 and a length of 5, the packet ends at 49;
                // while fewer bytes are pending, npos makes the caller wait.
                size_t end = headEnd + 4 + static_cast<size_t>(length);
                return end <= text.size() ? end : std::string_view::npos;
            }
        }
        lineStart = lineEnd + 2;
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<std::string> StfPacketFramer::push(std::string_view bytes) {
    std::vector<std::string> packets;
    size_t i = 0;
    while (i < bytes.size()) {
        if (mDropping) {
            size_t zero = bytes.find('\0', i);
            if (zero == std::string_view::npos) return packets;
            mDropping = false;
            i = zero + 1;
            continue;
        }
        size_t zero = bytes.find('\0', i);
        size_t take = zero == std::string_view::npos ? bytes.size() - i : zero - i;
        mPending.append(bytes.substr(i, take));
        i += take;
        bool terminated = zero != std::string_view::npos;
        if (terminated) ++i;

        // Packets complete by their length, before (or without) the terminator.
        for (;;) {
            size_t end = endByLength(mPending);
            if (end == std::string_view::npos) break;
            // An oversized packet that arrived whole is erased below without being returned.
            if (end > 0 && end <= kMaxPacket) packets.push_back(mPending.substr(0, end));
            mPending.erase(0, end);
            if (mPending.empty() && terminated) terminated = false;  // the terminator of that packet
        }
        if (terminated) {
            // What is left at a zero byte had no complete length-based end, so the zero alone
            // closes it.
            if (!mPending.empty() && mPending.size() <= kMaxPacket) packets.push_back(mPending);
            mPending.clear();
        }
        // Still over the limit with no zero seen: the bytes are freed now and the rest is skipped
        // up to the next zero.
        if (mPending.size() > kMaxPacket) {
            mPending.clear();
            mDropping = true;
        }
    }
    return packets;
}
