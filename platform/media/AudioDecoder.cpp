/*
 * Decodes one sound track through a chain of demuxer, decoder and resampler. open() builds the
 * chain in a separate Impl and keeps it only when all steps succeed. read() copies out of the
 * pending buffer and calls decodeMore() when that is used up; decodeMore() takes a frame from the
 * decoder, feeding it packets as needed, and converts it. seek() rewinds the chain and uses read()
 * to discard samples up to the target. A frame in the counts here is one sample for each output
 * channel.
 */
#include "platform/media/AudioDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/media/FfmpegUtil.h"

namespace media {

// The chain for one open file. The smart pointers release their own FFmpeg objects; swr is a plain
// pointer, so the destructor frees it. pending holds interleaved floats and pendingPos moves by
// whole frames, so it stays a multiple of outChannels.
struct AudioDecoder::Impl {
    std::unique_ptr<AVFormatContext, ff::FormatCloser> fmt;
    std::unique_ptr<AVCodecContext, ff::CodecCloser> codec;
    std::unique_ptr<AVFrame, ff::FrameCloser> frame{KV_FF(av_frame_alloc)()};
    std::unique_ptr<AVPacket, ff::PacketCloser> packet{KV_FF(av_packet_alloc)()};
    SwrContext* swr = nullptr;
    int stream = -1;
    int outRate = 0;
    int outChannels = 0;
    double duration = 0;
    std::vector<float> pending;  // converted frames not yet read
    size_t pendingPos = 0;       // in floats
    int64_t framesOut = 0;       // frames handed out since the last seek
    bool eof = false;
    bool failed = false;
    // Keeps the resampler's tail from being asked for twice; seek() clears it.
    bool drained = false;

    ~Impl() { KV_FF(swr_free)(&swr); }

    // Frees the old context first, so seek() can call this again to drop samples left over from
    // the previous position.
    bool setupResampler() {
        KV_FF(swr_free)(&swr);
        AVChannelLayout outLayout;
        KV_FF(av_channel_layout_default)(&outLayout, outChannels);
        AVChannelLayout inLayout;
        // Some files give a channel count but no layout. The default layout for the count is used
        // then, such as stereo for 2, and a count of 0 is treated as 1.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels <= 0) {
            KV_FF(av_channel_layout_default)(&inLayout, std::max(1, codec->ch_layout.nb_channels));
        } else {
            KV_FF(av_channel_layout_copy)(&inLayout, &codec->ch_layout);
        }
        int rc = KV_FF(swr_alloc_set_opts2)(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &inLayout,
                                     codec->sample_fmt, codec->sample_rate, 0, nullptr);
        // The context has its own copies, so both layouts are released before the result is
        // checked and neither path leaks.
        KV_FF(av_channel_layout_uninit)(&inLayout);
        KV_FF(av_channel_layout_uninit)(&outLayout);
        if (rc < 0 || KV_FF(swr_init)(swr) < 0) return false;
        return true;
    }

    // Decodes the next frame into pending; false at the end or on failure.
    bool decodeMore() {
        // Asks for output before giving input, because one packet may yield no frame or several.
        // Packets are read only when the decoder answers EAGAIN.
        while (true) {
            int rc = KV_FF(avcodec_receive_frame)(codec.get(), frame.get());
            if (rc == 0) {
                // An upper bound that includes samples the resampler already holds. Doubling the
                // rate of 1024 samples needs room for at least 2048.
                int maxOut = KV_FF(swr_get_out_samples)(swr, frame->nb_samples);
                if (maxOut <= 0) maxOut = frame->nb_samples + 256;
                pending.assign(static_cast<size_t>(maxOut) * outChannels, 0.f);
                // One plane is enough, since the output format is interleaved.
                uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(pending.data())};
                int got = KV_FF(swr_convert)(swr, outPlanes, maxOut, const_cast<const uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
                KV_FF(av_frame_unref)(frame.get());
                if (got < 0) {
                    failed = true;
                    return false;
                }
                // Cuts the buffer from the upper bound to what was really converted; the rest is
                // just zero filling.
                pending.resize(static_cast<size_t>(got) * outChannels);
                pendingPos = 0;
                // Zero means the resampler kept the input for later. Going on keeps the rule that
                // true means pending has samples.
                if (got > 0) return true;
                continue;
            }
            // The decoder is empty, but converting to another rate can leave samples in the
            // resampler. Calling it with no input brings them out; the next call finds drained set
            // and reports the end.
            if (rc == AVERROR_EOF) {
                if (!drained) {
                    // What the resampler still holds.
                    drained = true;
                    int maxOut = KV_FF(swr_get_out_samples)(swr, 0);
                    if (maxOut > 0) {
                        pending.assign(static_cast<size_t>(maxOut) * outChannels, 0.f);
                        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(pending.data())};
                        int got = KV_FF(swr_convert)(swr, outPlanes, maxOut, nullptr, 0);
                        if (got > 0) {
                            pending.resize(static_cast<size_t>(got) * outChannels);
                            pendingPos = 0;
                            return true;
                        }
                    }
                }
                eof = true;
                return false;
            }
            if (rc != AVERROR(EAGAIN)) {
                failed = true;
                eof = true;
                return false;
            }
            // Feed the decoder.
            while (true) {
                int r = KV_FF(av_read_frame)(fmt.get(), packet.get());
                if (r < 0) {
                    // The end of the input is normal, whether told by the code or by the I/O
                    // layer; anything else is remembered as a failure.
                    if (r != AVERROR_EOF && !(fmt->pb && KV_FF(avio_feof)(fmt->pb))) failed = true;
                    // A null packet switches the decoder to draining: it gives the frames it still
                    // holds, then AVERROR_EOF.
                    KV_FF(avcodec_send_packet)(codec.get(), nullptr);
                    break;
                }
                // Packets of other tracks, such as video or a cover picture, are released and
                // passed over.
                if (packet->stream_index != stream) {
                    KV_FF(av_packet_unref)(packet.get());
                    continue;
                }
                int s = KV_FF(avcodec_send_packet)(codec.get(), packet.get());
                // The decoder keeps its own reference to the data, so the packet can be reused for
                // the next read.
                KV_FF(av_packet_unref)(packet.get());
                if (s < 0 && s != AVERROR(EAGAIN)) {
                    // A damaged packet: skip it, as players do, but remember the damage.
                    failed = true;
                    continue;
                }
                break;
            }
        }
    }
};

AudioDecoder::AudioDecoder() = default;
AudioDecoder::~AudioDecoder() = default;

// A file opened earlier is closed first, even if this call then fails. error is written only on
// failure.
bool AudioDecoder::open(const std::string& path, int outRate, int outChannels, std::string* error) {
    d.reset();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        d.reset();
        return false;
    };
    if (!ff::ready()) return fail(ff::kNotInstalled);
    auto impl = std::make_unique<Impl>();
    AVFormatContext* raw = nullptr;
    int rc = KV_FF(avformat_open_input)(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) return fail("cannot open the file: " + ff::errorText(rc));
    // Ownership passes here, so that every later failure closes the file with impl.
    impl->fmt.reset(raw);
    rc = KV_FF(avformat_find_stream_info)(raw, nullptr);
    if (rc < 0) return fail("cannot read the file's streams: " + ff::errorText(rc));
    const AVCodec* dec = nullptr;
    impl->stream = KV_FF(av_find_best_stream)(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &dec, 0);
    if (impl->stream < 0) return fail("the file has no sound track");
    if (!dec) return fail("no decoder for the sound track");
    AVStream* st = raw->streams[impl->stream];
    impl->codec.reset(KV_FF(avcodec_alloc_context3)(dec));
    if (KV_FF(avcodec_parameters_to_context)(impl->codec.get(), st->codecpar) < 0) return fail("bad sound track parameters");
    if (KV_FF(avcodec_open2)(impl->codec.get(), dec, nullptr) < 0) return fail("cannot open the sound decoder");
    if (impl->codec->sample_rate <= 0) return fail("the sound track has no sample rate");
    impl->outRate = outRate > 0 ? outRate : impl->codec->sample_rate;
    impl->outChannels = outChannels > 0 ? outChannels : std::max(1, impl->codec->ch_layout.nb_channels);
    if (!impl->setupResampler()) return fail("cannot convert the sound track");
    if (st->duration > 0 && st->time_base.den > 0) {
        // Stream durations count in time-base units: 441000 at 1/44100 is 10 seconds. The
        // container's value, used when the stream has none, counts in microseconds.
        impl->duration = st->duration * av_q2d(st->time_base);
    } else if (raw->duration > 0) {
        impl->duration = raw->duration / static_cast<double>(AV_TIME_BASE);
    }
    d = std::move(impl);
    return true;
}

bool AudioDecoder::isOpen() const { return static_cast<bool>(d); }
int AudioDecoder::sampleRate() const { return d ? d->outRate : 0; }
int AudioDecoder::channels() const { return d ? d->outChannels : 0; }
int AudioDecoder::sourceSampleRate() const { return d ? d->codec->sample_rate : 0; }
int AudioDecoder::sourceChannels() const { return d ? d->codec->ch_layout.nb_channels : 0; }
double AudioDecoder::duration() const { return d ? d->duration : 0; }

// One call may span several decoded blocks: with 1024 frames pending and 1500 wanted, it copies
// 1024, decodes more, then copies up to 476. A short count means decoding stopped.
size_t AudioDecoder::read(float* out, size_t frames) {
    if (!d) return 0;
    size_t done = 0;
    const size_t ch = static_cast<size_t>(d->outChannels);
    while (done < frames) {
        if (d->pendingPos >= d->pending.size()) {
            if (d->eof || !d->decodeMore()) break;
        }
        size_t avail = (d->pending.size() - d->pendingPos) / ch;
        size_t take = std::min(avail, frames - done);
        std::memcpy(out + done * ch, d->pending.data() + d->pendingPos, take * ch * sizeof(float));
        d->pendingPos += take * ch;
        done += take;
    }
    d->framesOut += static_cast<int64_t>(done);
    return done;
}

bool AudioDecoder::seek(double seconds) {
    if (!d) return false;
    seconds = std::max(0.0, seconds);
    // Back to the start, then decode up to the target: exact to the sample on every codec and
    // container (compressed frames rarely start where a seek lands). Sound files are short
    // enough that this stays fast.
    if (KV_FF(avformat_seek_file)(d->fmt.get(), -1, INT64_MIN, 0, 0, 0) < 0 &&
        KV_FF(av_seek_frame)(d->fmt.get(), d->stream, 0, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    // The decoder must forget its old frames and any draining state, or it would refuse new
    // packets after the end had been reached.
    KV_FF(avcodec_flush_buffers)(d->codec.get());
    d->setupResampler();
    d->pending.clear();
    d->pendingPos = 0;
    d->eof = false;
    d->drained = false;
    d->framesOut = 0;
    // At 44100 frames a second, 1.5 seconds is 66150 frames: 16 blocks of 4096, then one of 614.
    const int64_t target = static_cast<int64_t>(seconds * d->outRate);
    std::vector<float> skip(4096 * static_cast<size_t>(d->outChannels));
    while (d->framesOut < target) {
        size_t want = static_cast<size_t>(std::min<int64_t>(4096, target - d->framesOut));
        // A target beyond the end stops at the end, and the seek still counts as done.
        if (read(skip.data(), want) == 0) break;
    }
    return true;
}

// Counts output frames, including those seek() discarded, so it needs no timestamps from the file.
double AudioDecoder::position() const {
    if (!d) return 0;
    return static_cast<double>(d->framesOut) / d->outRate;
}

// The end of decoding is not enough, as converted samples may still wait in pending. With no file
// open the answer is true.
bool AudioDecoder::atEnd() const { return !d || (d->eof && d->pendingPos >= d->pending.size()); }
bool AudioDecoder::failed() const { return d && d->failed; }

}  // namespace media
