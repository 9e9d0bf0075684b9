#pragma once
// Small owners for FFmpeg objects shared by the decoders, the frame grabber and the encoder.
// Internal to platform/media.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

#include <string>

#include "platform/media/MediaLibraries.h"

namespace media::ff {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { KV_FF(avformat_close_input)(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { KV_FF(avcodec_free_context)(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { KV_FF(av_frame_free)(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { KV_FF(av_packet_free)(&p); }
};

inline std::string errorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    KV_FF(av_strerror)(code, buf, sizeof buf);
    return buf;
}

// Opens FFmpeg's libraries (false when they are not installed) and quiets them: their own log
// lines are noise for the system's users; decoding failures are reported by the callers in their
// own words. Called first by every opener.
bool ready();
inline constexpr const char* kNotInstalled = "the media libraries are not installed";

}  // namespace media::ff
