/*
 * Reads a movie's video track through FFmpeg and hands out one current frame, converted on request
 * to the size and pixel layout asked for. open() builds a complete Impl and installs it as d only
 * when every step has worked, so a null d means closed and the accessors then answer 0 or false.
 * decodeNext() and seekTo() both pull frames through Impl::decodeInto(), and the conversions read
 * whichever frame was left current. A seek has to decode one frame too many to know where to stop;
 * that frame is kept for the next decodeNext().
 */
#include "platform/media/VideoDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/media/FfmpegUtil.h"

namespace media {

// frame is the current picture. ahead is where new pictures are decoded, and while haveAhead is
// set it holds a finished one that follows the current. Members are destroyed in reverse order, so
// the codec goes before the format context.
struct VideoDecoder::Impl {
    std::unique_ptr<AVFormatContext, ff::FormatCloser> fmt;
    std::unique_ptr<AVCodecContext, ff::CodecCloser> codec;
    std::unique_ptr<AVFrame, ff::FrameCloser> frame{KV_FF(av_frame_alloc)()};
    std::unique_ptr<AVFrame, ff::FrameCloser> ahead{KV_FF(av_frame_alloc)()};
    std::unique_ptr<AVPacket, ff::PacketCloser> packet{KV_FF(av_packet_alloc)()};
    SwsContext* sws = nullptr;
    int stream = -1;
    int rotation = 0;
    double duration = 0;
    double frameRate = 0;
    double startTime = 0;
    bool hasAudio = false;
    bool hasFrame = false;
    bool haveAhead = false;
    bool eof = false;
    bool failed = false;
    bool flushed = false;

    ~Impl() { KV_FF(sws_freeContext)(sws); }

    // Seconds from the track's own start, so a track whose timestamps begin late still starts at
    // 0. With a time base of 1/90000 and a startTime of 0.5, a timestamp of 180000 gives 2.0 - 0.5
    // = 1.5. Frames before the start, or without a timestamp, count as 0.
    double ptsOf(const AVFrame* f) const {
        int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = f->pts;
        if (ts == AV_NOPTS_VALUE) return 0;
        return std::max(0.0, ts * av_q2d(fmt->streams[stream]->time_base) - startTime);
    }

    // Decodes one frame into f; false at the end or on failure.
    bool decodeInto(AVFrame* f) {
        // Asks the codec for a frame first and feeds it a packet only when it answers EAGAIN,
        // since one packet may yield no frame yet or several. The inner loop ends after one packet
        // of this track is sent, or at the end of input.
        while (true) {
            int rc = KV_FF(avcodec_receive_frame)(codec.get(), f);
            if (rc == 0) return true;
            if (rc == AVERROR_EOF) {
                eof = true;
                return false;
            }
            if (rc != AVERROR(EAGAIN)) {
                failed = true;
                eof = true;
                return false;
            }
            // With the input used up, a codec that still asks for more has nothing left to give;
            // without this check the loop would go on reading past the end.
            if (flushed) {
                eof = true;
                return false;
            }
            while (true) {
                int r = KV_FF(av_read_frame)(fmt.get(), packet.get());
                if (r < 0) {
                    // A read error ends the input just as the end of the file does, but also sets
                    // failed. The null packet then makes the codec release the frames it has been
                    // holding back.
                    if (r != AVERROR_EOF) failed = true;
                    KV_FF(avcodec_send_packet)(codec.get(), nullptr);
                    flushed = true;
                    break;
                }
                if (packet->stream_index != stream) {
                    KV_FF(av_packet_unref)(packet.get());
                    continue;
                }
                int s = KV_FF(avcodec_send_packet)(codec.get(), packet.get());
                KV_FF(av_packet_unref)(packet.get());
                // A rejected packet marks the stream as failed, yet reading goes on with the next
                // one, so later pictures can still come out.
                if (s < 0 && s != AVERROR(EAGAIN)) {
                    failed = true;
                    continue;
                }
                break;
            }
        }
    }

    SwsContext* scaler(int w, int h, AVPixelFormat dst) {
        // Reuses the context while sizes and formats stay the same and replaces it otherwise, so
        // the result must be stored back. The source side comes from the frame, not the codec,
        // which covers a stream that changes its picture size midway.
        sws = KV_FF(sws_getCachedContext)(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
                                   dst, SWS_BILINEAR, nullptr, nullptr, nullptr);
        return sws;
    }
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::open(const std::string& path, std::string* error) {
    d.reset();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        d.reset();
        return false;
    };
    // Must come before Impl is made, because Impl's member initialisers already call FFmpeg.
    if (!ff::ready()) return fail(ff::kNotInstalled);
    auto impl = std::make_unique<Impl>();
    AVFormatContext* raw = nullptr;
    int rc = KV_FF(avformat_open_input)(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) return fail("cannot open the file: " + ff::errorText(rc));
    // Ownership passes to impl only now: avformat_open_input() frees the context itself when it
    // fails.
    impl->fmt.reset(raw);
    rc = KV_FF(avformat_find_stream_info)(raw, nullptr);
    if (rc < 0) return fail("cannot read the file's streams: " + ff::errorText(rc));
    const AVCodec* dec = nullptr;
    impl->stream = KV_FF(av_find_best_stream)(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
    if (impl->stream < 0) return fail("the file has no video track");
    if (!dec) return fail("no decoder for the video track");
    AVStream* st = raw->streams[impl->stream];
    if (st->codecpar->width <= 0 || st->codecpar->height <= 0) return fail("the video track has no picture size");
    impl->codec.reset(KV_FF(avcodec_alloc_context3)(dec));
    if (KV_FF(avcodec_parameters_to_context)(impl->codec.get(), st->codecpar) < 0) return fail("bad video track parameters");
    impl->codec->thread_count = 0;  // as many as the machine has
    if (KV_FF(avcodec_open2)(impl->codec.get(), dec, nullptr) < 0) return fail("cannot open the video decoder");
    int audio = KV_FF(av_find_best_stream)(raw, AVMEDIA_TYPE_AUDIO, -1, impl->stream, nullptr, 0);
    impl->hasAudio = audio >= 0;
    if (const uint8_t* m = KV_FF(av_stream_get_side_data)(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        // FFmpeg gives the angle counterclockwise, hence the minus. It is rounded to a quarter
        // turn and brought into 0..270: a theta of -90 becomes 270. A matrix without a usable
        // angle gives NaN and leaves the rotation at 0.
        double theta = -KV_FF(av_display_rotation_get)(reinterpret_cast<const int32_t*>(m));
        if (!std::isnan(theta)) {
            int r = static_cast<int>(std::lround(theta / 90.0)) * 90;
            impl->rotation = ((r % 360) + 360) % 360;
        }
    }
    if (st->start_time != AV_NOPTS_VALUE) impl->startTime = st->start_time * av_q2d(st->time_base);
    // The track's own length comes first, in its time base; the container's, in AV_TIME_BASE
    // units, is the fallback. With neither, the duration stays 0.
    if (st->duration > 0) {
        impl->duration = st->duration * av_q2d(st->time_base);
    } else if (raw->duration > 0) {
        impl->duration = raw->duration / static_cast<double>(AV_TIME_BASE);
    }
    AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // The average rate is preferred to the base rate, and 25 stands in when neither is usable, so
    // callers can divide by the result.
    impl->frameRate = fr.num > 0 && fr.den > 0 ? av_q2d(fr) : 25.0;
    d = std::move(impl);
    return true;
}

bool VideoDecoder::isOpen() const { return static_cast<bool>(d); }
int VideoDecoder::width() const { return d ? d->codec->width : 0; }
int VideoDecoder::height() const { return d ? d->codec->height : 0; }
int VideoDecoder::rotation() const { return d ? d->rotation : 0; }
double VideoDecoder::duration() const { return d ? d->duration : 0; }
double VideoDecoder::frameRate() const { return d ? d->frameRate : 0; }
bool VideoDecoder::hasAudio() const { return d && d->hasAudio; }
bool VideoDecoder::hasFrame() const { return d && d->hasFrame; }
bool VideoDecoder::atEnd() const { return !d || (d->eof && !d->haveAhead); }
bool VideoDecoder::failed() const { return d && d->failed; }
double VideoDecoder::framePts() const { return d && d->hasFrame ? d->ptsOf(d->frame.get()) : 0; }

bool VideoDecoder::decodeNext() {
    if (!d) return false;
    if (d->haveAhead) {
        KV_FF(av_frame_unref)(d->frame.get());
        KV_FF(av_frame_move_ref)(d->frame.get(), d->ahead.get());
        d->haveAhead = false;
        d->hasFrame = true;
        return true;
    }
    if (d->eof) return false;
    // Decoding goes into ahead, not frame, so that when no more frames come the current picture
    // remains and can still be drawn. av_frame_move_ref() needs an empty destination, hence the
    // unref before each move.
    KV_FF(av_frame_unref)(d->ahead.get());
    if (!d->decodeInto(d->ahead.get())) return false;
    KV_FF(av_frame_unref)(d->frame.get());
    KV_FF(av_frame_move_ref)(d->frame.get(), d->ahead.get());
    d->hasFrame = true;
    return true;
}

bool VideoDecoder::seekTo(double seconds) {
    if (!d) return false;
    seconds = std::max(0.0, seconds);
    AVStream* st = d->fmt->streams[d->stream];
    int64_t ts = static_cast<int64_t>((seconds + d->startTime) / av_q2d(st->time_base));
    // Looks for the keyframe at or before the target, then falls back to the start of the file. If
    // both fail, the current frame and the end flags are left as they were.
    if (KV_FF(av_seek_frame)(d->fmt.get(), d->stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        KV_FF(avformat_seek_file)(d->fmt.get(), -1, INT64_MIN, 0, 0, 0) < 0) {
        return false;
    }
    // Drops the codec's frames from the old position and ends its draining state, so decoding
    // works again even after the end had been reached.
    KV_FF(avcodec_flush_buffers)(d->codec.get());
    d->eof = false;
    d->flushed = false;
    d->haveAhead = false;
    d->hasFrame = false;
    KV_FF(av_frame_unref)(d->frame.get());
    KV_FF(av_frame_unref)(d->ahead.get());
    // Keep the last frame at or before the target; the first one after it waits for the next call.
    while (!d->eof) {
        KV_FF(av_frame_unref)(d->ahead.get());
        if (!d->decodeInto(d->ahead.get())) break;
        // The first frame is accepted even if it lies after the target, so an early target still
        // gives a picture. At 25 frames a second, a seek to 1.0 keeps the frame at 1.00 and leaves
        // 1.04 in ahead; the small margin absorbs rounding. Past the end, the last frame stays.
        if (d->hasFrame && d->ptsOf(d->ahead.get()) > seconds + 1e-6) {
            d->haveAhead = true;
            break;
        }
        KV_FF(av_frame_unref)(d->frame.get());
        KV_FF(av_frame_move_ref)(d->frame.get(), d->ahead.get());
        d->hasFrame = true;
    }
    return d->hasFrame;
}

bool VideoDecoder::convertToArgb32(uint8_t* dst, int stride, int w, int h) {
    if (!d || !d->hasFrame || w <= 0 || h <= 0) return false;
    SwsContext* s = d->scaler(w, h, AV_PIX_FMT_RGB32);
    if (!s) return false;
    uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    return KV_FF(sws_scale)(s, d->frame->data, d->frame->linesize, 0, d->frame->height, planes, strides) > 0;
}

std::optional<gfx::Image> VideoDecoder::uprightImage(int maxWidth, int maxHeight) {
    if (!d || !d->hasFrame) return std::nullopt;
    const int dw = displayWidth();
    const int dh = displayHeight();
    double scale = 1.0;
    if (maxWidth > 0) scale = std::min(scale, static_cast<double>(maxWidth) / dw);
    if (maxHeight > 0) scale = std::min(scale, static_cast<double>(maxHeight) / dh);
    int outW = std::max(1, static_cast<int>(std::lround(dw * scale)));
    int outH = std::max(1, static_cast<int>(std::lround(dh * scale)));
    // Scale the stored frame to the size that turns into outW x outH.
    const bool turned = rotation() % 180 != 0;
    // The limits apply to the upright picture, so a quarter turn swaps them here. A stored 1920 x
    // 1080 frame with rotation 90 and limits of 320 x 320 is 1080 x 1920 upright; the scale is 320
    // / 1920, giving 180 x 320. The frame is therefore scaled to 320 x 180 and then turned, which
    // moves far fewer pixels than turning first.
    const int sw = turned ? outH : outW;
    const int sh = turned ? outW : outH;
    gfx::Image img(sw, sh);
    SwsContext* s = d->scaler(sw, sh, AV_PIX_FMT_RGBA);
    if (!s) return std::nullopt;
    uint8_t* planes[4] = {img.rgba(), nullptr, nullptr, nullptr};
    int strides[4] = {sw * 4, 0, 0, 0};
    if (KV_FF(sws_scale)(s, d->frame->data, d->frame->linesize, 0, d->frame->height, planes, strides) <= 0) return std::nullopt;
    return rotateClockwise(img, rotation());
}

gfx::Image rotateClockwise(const gfx::Image& image, int degrees) {
    // Negative and large angles wrap, so -90 becomes 270 and 360 becomes 0. The angle must be a
    // multiple of 90, as the last branch below takes whatever is not 90 or 180 to be 270.
    degrees = ((degrees % 360) + 360) % 360;
    if (image.isNull() || degrees == 0) return image;
    const int w = image.width();
    const int h = image.height();
    const bool turned = degrees != 180;
    gfx::Image out(turned ? h : w, turned ? w : h);
    const auto* src = reinterpret_cast<const uint32_t*>(image.rgba());
    auto* dst = reinterpret_cast<uint32_t*>(out.rgba());
    const int ow = out.width();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int nx, ny;
            // In a 3 x 2 image the top left pixel (0, 0) goes to (1, 0), the top right, at 90
            // degrees, and to (0, 2), the bottom left, at 270. Each pixel moves as one 32-bit
            // unit, so its channel order does not matter.
            if (degrees == 90) {
                nx = h - 1 - y;
                ny = x;
            } else if (degrees == 180) {
                nx = w - 1 - x;
                ny = h - 1 - y;
            } else {
                nx = y;
                ny = w - 1 - x;
            }
            dst[ny * ow + nx] = src[y * w + x];
        }
    }
    return out;
}

}  // namespace media
