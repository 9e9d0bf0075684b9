/*
 * Encodes small synthetic movies and tones with FFmpeg, so that tests need no stored media. Both
 * makers follow the order the muxer demands: streams added and encoders opened, output file
 * opened, header, packets, trailer. Frames are computed, handed to drain, and come out as packets
 * in the container; a last drain with a null frame empties the encoder. A failure is reported to
 * the running test as well as returned, and the partly written file stays on disk.
 */
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace kvtest {
namespace {

struct Muxer {
    AVFormatContext* fmt = nullptr;
    // The output file is closed first, because freeing the context loses the only pointer to it.
    // The context also owns its streams, so Track frees just the encoder.
    ~Muxer() {
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }
};

struct Track {
    AVCodecContext* enc = nullptr;
    AVStream* st = nullptr;
    ~Track() { avcodec_free_context(&enc); }
};

// Sends one frame and writes every packet the encoder has ready, which may be none: EAGAIN means
// it wants more input first. A null frame starts the flush, after which packets come until EOF;
// that encoder then takes no further frames.
bool drain(AVFormatContext* fmt, Track& t, AVFrame* frame) {
    if (avcodec_send_frame(t.enc, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    while (true) {
        int rc = avcodec_receive_packet(t.enc, pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) {
            av_packet_free(&pkt);
            return false;
        }
        // A video frame lasts one tick; without it the muxer's edit list ends before the last
        // frame and demuxers drop that frame.
        if (pkt->duration == 0 && t.enc->codec_type == AVMEDIA_TYPE_VIDEO) pkt->duration = 1;
        // The muxer may replace the stream's time base when the header is written, so the two can
        // differ by now: pts 3 at 1/25 becomes 1536 at 1/12800. The duration above is set first
        // because it is in encoder ticks.
        av_packet_rescale_ts(pkt, t.enc->time_base, t.st->time_base);
        pkt->stream_index = t.st->index;
        if (av_interleaved_write_frame(fmt, pkt) < 0) {
            av_packet_free(&pkt);
            return false;
        }
    }
    av_packet_free(&pkt);
    return true;
}

bool openAudioTrack(AVFormatContext* fmt, Track& t, AVCodecID id, int rate, int channels) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return false;
    t.st = avformat_new_stream(fmt, nullptr);
    t.enc = avcodec_alloc_context3(codec);
    t.enc->sample_rate = rate;
    av_channel_layout_default(&t.enc->ch_layout, channels);
    t.enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    t.enc->bit_rate = 96000;
    t.enc->time_base = AVRational{1, rate};
    // Containers such as MP4 keep the codec's setup data in the header, not in the packets. The
    // flag has to be set before the encoder opens, and the parameters copied after, or the stream
    // would lack that data.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) t.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(t.enc, codec, nullptr) < 0) return false;
    avcodec_parameters_from_context(t.st->codecpar, t.enc);
    t.st->time_base = t.enc->time_base;
    return true;
}

// Fills `frames` frames of a tone starting at sample `start` into an encoder frame.
void fillTone(AVFrame* f, const AVCodecContext* enc, int64_t start, int frames, double freq, double amp) {
    const int ch = enc->ch_layout.nb_channels;
    for (int i = 0; i < frames; ++i) {
        // The phase comes from the absolute sample number, so the wave runs on without a click
        // from one chunk to the next. amp is a share of full scale and must stay within 1 for the
        // integer formats not to overflow.
        double v = amp * std::sin(2 * M_PI * freq * static_cast<double>(start + i) / enc->sample_rate);
        for (int c = 0; c < ch; ++c) {
            switch (enc->sample_fmt) {
                case AV_SAMPLE_FMT_S16:
                    reinterpret_cast<int16_t*>(f->data[0])[i * ch + c] = static_cast<int16_t>(std::lround(v * 32767));
                    break;
                case AV_SAMPLE_FMT_S16P:
                    reinterpret_cast<int16_t*>(f->data[c])[i] = static_cast<int16_t>(std::lround(v * 32767));
                    break;
                case AV_SAMPLE_FMT_FLTP:
                    reinterpret_cast<float*>(f->data[c])[i] = static_cast<float>(v);
                    break;
                case AV_SAMPLE_FMT_FLT:
                    reinterpret_cast<float*>(f->data[0])[i * ch + c] = static_cast<float>(v);
                    break;
                case AV_SAMPLE_FMT_S32P:
                    // Slightly below the 32-bit maximum of 2147483647, so a full-scale peak still
                    // fits after rounding.
                    reinterpret_cast<int32_t*>(f->data[c])[i] = static_cast<int32_t>(std::lround(v * 2147483000.0));
                    break;
                default:
                    break;
            }
        }
    }
}

bool writeAudio(AVFormatContext* fmt, Track& t, double seconds, double freq, double amp) {
    const int64_t total = static_cast<int64_t>(std::llround(seconds * t.enc->sample_rate));
    // Encoders with a fixed frame length say so in frame_size; PCM reports 0 and gets 1024. One
    // second at 44100 Hz in chunks of 1024 makes 43 full frames and a last one of 68 samples,
    // which is allowed to be short because nothing follows it.
    const int chunk = t.enc->frame_size > 0 ? t.enc->frame_size : 1024;
    AVFrame* f = av_frame_alloc();
    bool ok = true;
    for (int64_t pos = 0; pos < total && ok; pos += chunk) {
        int n = static_cast<int>(std::min<int64_t>(chunk, total - pos));
        // The fields are set again each round, since av_frame_unref below resets them along with
        // the buffer.
        f->nb_samples = n;
        f->format = t.enc->sample_fmt;
        av_channel_layout_copy(&f->ch_layout, &t.enc->ch_layout);
        f->sample_rate = t.enc->sample_rate;
        if (av_frame_get_buffer(f, 0) < 0) {
            ok = false;
            break;
        }
        fillTone(f, t.enc, pos, n, freq, amp);
        // Counted in samples, matching the encoder's time base of 1/rate.
        f->pts = pos;
        ok = drain(fmt, t, f);
        av_frame_unref(f);
    }
    av_frame_free(&f);
    return ok && drain(fmt, t, nullptr);
}

}  // namespace

bool makeMovie(const std::string& path, const MovieClip& clip) {
    Muxer m;
    if (avformat_alloc_output_context2(&m.fmt, nullptr, nullptr, path.c_str()) < 0) {
        ADD_FAILURE() << "no muxer for " << path;
        return false;
    }
    Track video;
    const AVCodec* codec = avcodec_find_encoder_by_name(clip.codec.c_str());
    if (!codec) {
        ADD_FAILURE() << "no encoder " << clip.codec;
        return false;
    }
    video.st = avformat_new_stream(m.fmt, nullptr);
    video.enc = avcodec_alloc_context3(codec);
    video.enc->width = clip.width;
    video.enc->height = clip.height;
    video.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    video.enc->time_base = AVRational{1, clip.fps};
    video.enc->framerate = AVRational{clip.fps, 1};
    video.enc->gop_size = clip.fps;
    // Without B-frames packets leave the encoder in display order.
    video.enc->max_b_frames = 0;
    video.enc->bit_rate = 400000;
    if (m.fmt->oformat->flags & AVFMT_GLOBALHEADER) video.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    // These are options of this encoder, so they are passed to no other.
    if (clip.codec == "libx264") {
        av_dict_set(&opts, "preset", "ultrafast", 0);
        av_dict_set(&opts, "threads", "1", 0);
        av_dict_set(&opts, "tune", "zerolatency", 0);
    }
    if (avcodec_open2(video.enc, codec, &opts) < 0) {
        av_dict_free(&opts);
        ADD_FAILURE() << "cannot open encoder " << clip.codec;
        return false;
    }
    av_dict_free(&opts);
    avcodec_parameters_from_context(video.st->codecpar, video.enc);
    video.st->time_base = video.enc->time_base;
    if (clip.rotation != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(video.st, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
        // As a phone writes it: read back, the matrix asks for a clockwise turn of clip.rotation.
        av_display_rotation_set(matrix, clip.rotation);
    }
    Track audio;
    if (clip.withAudio && !openAudioTrack(m.fmt, audio, AV_CODEC_ID_AAC, 44100, 1)) {
        ADD_FAILURE() << "cannot open the AAC encoder";
        return false;
    }
    if (avio_open(&m.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        ADD_FAILURE() << "cannot write " << path;
        return false;
    }
    AVDictionary* muxOpts = nullptr;
    // Moves the index to the front of the file when the trailer is written; otherwise it stays
    // behind the media data.
    if (clip.fastStart) av_dict_set(&muxOpts, "movflags", "faststart", 0);
    if (avformat_write_header(m.fmt, &muxOpts) < 0) {
        av_dict_free(&muxOpts);
        ADD_FAILURE() << "cannot write the header of " << path;
        return false;
    }
    av_dict_free(&muxOpts);

    // The upright picture is red on top and blue below; the stored frame is that picture
    // turned back by the rotation the player will apply.
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = clip.width;
    f->height = clip.height;
    av_frame_get_buffer(f, 0);
    // Rounded to the nearest whole frame: 0.5 s at 25 fps is 12.5 and gives 13.
    const int frames = static_cast<int>(std::lround(clip.seconds * clip.fps));
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        // The encoder may still hold a reference to the previous picture; this gives the frame a
        // buffer of its own then, so painting does not alter what is being encoded.
        av_frame_make_writable(f);
        for (int y = 0; y < clip.height; ++y) {
            for (int x = 0; x < clip.width; ++x) {
                // Where this stored pixel lands once turned clockwise by the rotation.
                double uy;
                // uy is the height in the upright picture, 0 at the top. With 90, a stored column
                // becomes a row: in a frame 640 wide, x = 160 gives 0.25 and is red, so the stored
                // frame is red on its left half and blue on its right.
                switch (clip.rotation) {
                    case 90: uy = static_cast<double>(x) / clip.width; break;
                    case 180: uy = 1.0 - static_cast<double>(y) / clip.height; break;
                    case 270: uy = 1.0 - static_cast<double>(x) / clip.width; break;
                    default: uy = static_cast<double>(y) / clip.height; break;
                }
                bool red = uy < 0.5;
                // A little grain that changes every frame, so frames cost what real ones do.
                uint32_t h = static_cast<uint32_t>(x * 7919 + y * 104729 + i * 15485863);
                h ^= h >> 13;
                h *= 0x5bd1e995u;
                // From -4 to 4, so red luma stays within 77 to 85 and blue within 37 to 45, far
                // from wrapping in a byte.
                int grain = static_cast<int>((h >> 24) % 9) - 4;
                f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>((red ? 81 : 41) + grain);
                // YUV420P has one chroma sample for each 2x2 block of pixels, so only even
                // positions write it. Together with the luma, 81/90/240 is red and 41/240/110 is
                // blue.
                if (x % 2 == 0 && y % 2 == 0) {
                    f->data[1][(y / 2) * f->linesize[1] + x / 2] = red ? 90 : 240;
                    f->data[2][(y / 2) * f->linesize[2] + x / 2] = red ? 240 : 110;
                }
            }
        }
        f->pts = i;
        ok = drain(m.fmt, video, f);
    }
    av_frame_free(&f);
    ok = ok && drain(m.fmt, video, nullptr);
    // The sound is encoded only after the whole picture track has been flushed; ordering the
    // packets of both by time is left to av_interleaved_write_frame.
    if (ok && clip.withAudio) ok = writeAudio(m.fmt, audio, clip.seconds, 440, 0.5);
    ok = ok && av_write_trailer(m.fmt) == 0;
    EXPECT_TRUE(ok) << "writing " << path;
    return ok;
}

bool makeTone(const std::string& path, const ToneClip& clip) {
    Muxer m;
    if (avformat_alloc_output_context2(&m.fmt, nullptr, nullptr, path.c_str()) < 0) {
        ADD_FAILURE() << "no muxer for " << path;
        return false;
    }
    std::string ext = std::filesystem::path(path).extension().string();
    // The extension picks the codec here and the container above, so the two have to agree. The
    // comparison is case-sensitive, and any other extension gets 16-bit PCM, as fits .wav.
    AVCodecID id = ext == ".mp3" ? AV_CODEC_ID_MP3 : ext == ".aac" ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S16LE;
    Track t;
    if (!openAudioTrack(m.fmt, t, id, clip.sampleRate, clip.channels)) {
        ADD_FAILURE() << "no encoder for " << path;
        return false;
    }
    if (avio_open(&m.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(m.fmt, nullptr) < 0) {
        ADD_FAILURE() << "cannot write " << path;
        return false;
    }
    // The trailer is written only after all audio went through, as it completes the file from what
    // was muxed.
    bool ok = writeAudio(m.fmt, t, clip.seconds, clip.frequency, clip.amplitude) && av_write_trailer(m.fmt) == 0;
    EXPECT_TRUE(ok) << "writing " << path;
    return ok;
}

// Cuts the tail off in place, as an interrupted download would look: 1000 bytes with 0.25 leave
// the first 250. A movie made with fastStart keeps its index if the cut falls behind it. A missing
// file throws.
void truncateFile(const std::string& path, double keepFraction) {
    auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size * keepFraction));
}

}  // namespace kvtest
