#pragma once
// The data-channel packets of the pairing server: a GET request that asks for (a range of) a
// file, and the data packet whose header precedes the file bytes. The recogniser fills a
// _STFP_PACKET_INFO record from a received GET.
//
// Ids are read from the first line only, each ending at its marker ("&", or " HTTP" for the
// file id of a finishing request); a value without its marker on that line is left empty, and
// values longer than their 20-character field are cut to 19 bytes. Class operations only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct _STFP_PACKET_INFO {
    static constexpr size_t kIdWidth = 20;
    std::string session_id;  // at most 19 bytes
    std::string dev_id;      // at most 19 bytes
    std::string file_id;     // at most 19 bytes
    int32_t finish = 0;      // 1 when "finish=1" occurs
    // -1 when the request has no Range line; 64-bit so that files over 2 GiB can be ranged.
    int64_t range_begin = -1;
    int64_t range_end = -1;
};

class PacketTransforSTFP {
public:
    static constexpr size_t kGetBufferSize = 1024;

    // "GET <url> HTTP/1.1\r\n\r\n" into buffer; returns its length, or 0 (buffer empty) when it
    // would not fit the 1024-byte GET buffer.
    static int muxSTFPGETPacket(std::string& buffer, std::string_view url);

    // The data-packet header. The Range line names the bytes that follow (both ends included,
    // out of the whole file's size) and Content-Length their count:
    //   "Range: bytes=<begin>-<end>/<total>" and "Content-Length: <count>".
    // An empty body is written as the range <begin>-<begin>. Returns the header's length.
    static int muxSTFPDataPacket(std::string& buffer, std::string_view dev_id, std::string_view session_id,
                                 std::string_view file_id, std::string_view range_hash, int64_t range_begin = 10,
                                 int64_t content_length = 11, int64_t total_length = 200);

    // Nothing is multiplexed this way; kept for the interface. Returns 0.
    static int muxSTFPPacket(std::string* buffer, const std::string* xml_data, int type);

    // 400 / 504 by the first line, 33 (with a new GET record in dataptr) for "GET", else 0.
    // The store is not touched.
    static int demuxSTFPPacket(std::string_view packet, std::string* xml_store,
                               std::unique_ptr<_STFP_PACKET_INFO>& dataptr);
    // Makes and fills the GET record; returns 0.
    static int demuxSTFPPGETPacket(std::string_view packet, std::unique_ptr<_STFP_PACKET_INFO>& dataptr);
};
