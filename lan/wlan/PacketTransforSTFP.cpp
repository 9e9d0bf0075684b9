/*
 * Builds the GET requests and response heads of file transfers and reads a received GET into a
 * _STFP_PACKET_INFO. demuxSTFPPacket classifies the packet by its first line; for a GET,
 * demuxSTFPPGETPacket takes the ids from that line through firstLineValue and the byte range from
 * a Range line. muxSTFPGETPacket and muxSTFPDataPacket return the length of the packet, not a
 * status code.
 */
#include "lan/wlan/PacketTransforSTFP.h"

#include "lan/wlan/PacketTransforSTF.h"
#include "lan/wlan/StfText.h"

namespace {

// The value after key on the first line, up to the end marker on that same line.
std::string firstLineValue(std::string_view packet, std::string_view key, std::string_view end) {
    // Cut to the first line before searching, so an end marker in a later header is not taken. For
    // "GET /x?dev_id=ab&session_id=7&" the key "dev_id=" with the end "&" gives "ab".
    std::string_view line = packet.substr(0, stftext::firstLineLength(packet));
    int64_t start = stftext::headValue(line, key);
    if (start < 0) return {};
    int64_t stop = stftext::nextOffset(line, end, start);
    // A value without its end marker reads as empty, the same as a missing key.
    if (stop < 0) return {};
    return stftext::fitField(line.substr(static_cast<size_t>(start), static_cast<size_t>(stop - start)),
                             _STFP_PACKET_INFO::kIdWidth);
}

}  // namespace

int PacketTransforSTFP::muxSTFPGETPacket(std::string& buffer, std::string_view url) {
    std::string p = "GET ";
    p += url;
    p += " HTTP/1.1\r\n\r\n";
    // The fixed text takes 17 bytes, so the longest URL accepted is kGetBufferSize - 18 bytes. A
    // return of 0 means refused.
    if (p.size() > kGetBufferSize - 1) {
        buffer.clear();
        return 0;
    }
    buffer = std::move(p);
    return static_cast<int>(buffer.size());
}

int PacketTransforSTFP::muxSTFPDataPacket(std::string& buffer, std::string_view dev_id, std::string_view session_id,
                                          std::string_view file_id, std::string_view range_hash, int64_t range_begin,
                                          int64_t content_length, int64_t total_length) {
    // The end is inclusive: begin 1000 with length 500 gives 1499. A length of 0 would give an end
    // before the begin, so the begin is used.
    int64_t range_end = content_length > 0 ? range_begin + content_length - 1 : range_begin;
    std::string p;
    p += "HTTP/1.1 200 OK\r\n";
    p += "Date: date\r\n";
    p += "Cookie: dev_id=";
    p += dev_id;
    p += ";session_id=";
    p += session_id;
    p += ";file_id=";
    p += file_id;
    p += ";range_hash=";
    p += range_hash;
    p += "\r\n";
    p += "Content-Type: application/octet-stream\r\n";
    p += "Range: bytes=" + std::to_string(range_begin) + "-" + std::to_string(range_end) + "/" +
         std::to_string(total_length) + "\r\n";
    p += "Content-Length: " + std::to_string(content_length) + "\r\n";
    p += "\r\n";
    // The buffer gets the head only, up to the blank line; the content_length bytes it announces
    // are not part of it.
    buffer = std::move(p);
    return static_cast<int>(buffer.size());
}

int PacketTransforSTFP::muxSTFPPacket(std::string*, const std::string*, int) {
    return 0;
}

int PacketTransforSTFP::demuxSTFPPacket(std::string_view packet, std::string*,
                                        std::unique_ptr<_STFP_PACKET_INFO>& dataptr) {
    if (stftext::headValue(packet, "400 Bad Request") >= 0) return PacketTransforSTF::kCodeBadRequest;
    if (stftext::headValue(packet, "504 Gateway Timeout") >= 0) return PacketTransforSTF::kCodeGatewayTimeout;
    if (stftext::headValue(packet, "GET") >= 0) {
        // Only this branch replaces dataptr; with the other codes it stays as the caller passed
        // it.
        demuxSTFPPGETPacket(packet, dataptr);
        return PacketTransforSTF::kCodeGet;
    }
    return PacketTransforSTF::kCodeNone;
}

int PacketTransforSTFP::demuxSTFPPGETPacket(std::string_view packet, std::unique_ptr<_STFP_PACKET_INFO>& dataptr) {
    auto info = std::make_unique<_STFP_PACKET_INFO>();
    info->dev_id = firstLineValue(packet, "dev_id=", "&");
    info->session_id = firstLineValue(packet, "session_id=", "&");
    // Has to be known before file_id is read, because it decides where that value ends: at " HTTP"
    // when finish is 1, as in "file_id=9 HTTP/1.1", and at "&" otherwise.
    info->finish = stftext::headValue(packet, "finish=1") >= 0 ? 1 : 0;
    info->file_id = firstLineValue(packet, "file_id=", info->finish == 1 ? " HTTP" : "&");

    int64_t range = stftext::lineValue(packet, "Range: ");
    if (range >= 0) {
        int64_t lineEnd = stftext::nextOffset(packet, "\n", range);
        int64_t dash = stftext::nextOffset(packet, "-", range);
        // The dash has to lie on the Range line itself, or one from a later header such as
        // Content-Type would split the text. A negative lineEnd means the packet ends on this
        // line.
        if (dash >= 0 && (lineEnd < 0 || dash < lineEnd)) {
            int64_t eol = stftext::nextOffset(packet, "\r\n", dash + 1);
            // "Range: 100-599" splits into "100" and "599"; without a line end, the second part
            // runs to the end of the packet.
            std::string_view beginText = packet.substr(static_cast<size_t>(range), static_cast<size_t>(dash - range));
            std::string_view endText = eol >= 0
                ? packet.substr(static_cast<size_t>(dash + 1), static_cast<size_t>(eol - dash - 1))
                : packet.substr(static_cast<size_t>(dash + 1));
            info->range_begin = stftext::readDecimal(beginText);
            info->range_end = stftext::readDecimal(endText);
        }
    }
    // Handed over even when ids or the range were not found; the range fields then keep the values
    // of a new record.
    dataptr = std::move(info);
    return 0;
}
