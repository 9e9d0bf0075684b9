// Playing a movie's pictures: a 10 s 640 x 480 H.264 movie (made here with FFmpeg's x264
// encoder) decoded frame by frame and each frame drawn into a 640 x 480 surface, the way the
// movie view draws, against FFmpeg's own decode loop on the same file (same decoder threads).
// Prints frames per second of both and their ratio (goal: at least 0.8). The movie is long
// enough (1800 frames by default) that one loop lasts about a second, and the two loops run in
// interleaved rounds, each starting first in turn, so that a shared machine's load hits both.
//   build/bench/bench_movie_frames [seconds=60] [rounds=7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Surface.h"
#include "platform/media/VideoFrameRenderer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Encodes the test movie: opens an x264 encoder and a muxer chosen from the path's extension,
// draws each picture into one reused frame, and passes it through `drain` to the file. Returns
// false when a checked setup step fails, which main takes as having no movie to measure.
bool makeMovie(const std::string& path, int seconds) {
    const int w = 640, h = 480, fps = 30;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return false;
    AVStream* st = avformat_new_stream(fmt, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = w;
    enc->height = h;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // Timestamps count frames: with a base of 1/30 s, pts 30 is one second in.
    enc->time_base = {1, fps};
    enc->framerate = {fps, 1};
    // At most 60 frames, two seconds, between keyframes.
    enc->gop_size = 2 * fps;
    enc->bit_rate = 2'000'000;
    // Must be set before avcodec_open2: containers such as MP4 keep the H.264 parameter sets in
    // the file header, so the encoder has to hand them over as extradata, which is then copied to
    // the stream.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", "veryfast", 0);
    if (avcodec_open2(enc, codec, &opts) < 0) return false;
    av_dict_free(&opts);
    avcodec_parameters_from_context(st->codecpar, enc);
    // Only a hint, since avformat_write_header may replace it with a base of the muxer's own
    // choosing.
    st->time_base = enc->time_base;
    if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(fmt, nullptr) < 0) return false;
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 0);
    AVPacket* pkt = av_packet_alloc();
    // Sends one picture and writes out whatever packets are ready, possibly none, because the
    // encoder holds pictures back for lookahead and reordering. A null picture starts the final
    // flush.
    auto drain = [&](AVFrame* in) {
        avcodec_send_frame(enc, in);
        while (avcodec_receive_packet(enc, pkt) == 0) {
            // Set before the rescale, so that 1 means one frame in the encoder's time base.
            if (pkt->duration == 0) pkt->duration = 1;
            // Uses the stream's base as it stands after the header was written. If the muxer chose
            // 1/15360, pts 3 in 1/30 becomes 1536.
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            av_interleaved_write_frame(fmt, pkt);
        }
    };
    for (int i = 0; i < seconds * fps; ++i) {
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a private one before its pixels are overwritten.
        av_frame_make_writable(f);
        // Moving gradients and a noisy band: real work for the decoder.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(x + y + i * 3 + ((x * y + i) % 7) * 5);
        // In YUV420P both colour planes are half as wide and half as high, 320 x 240 here. Rows
        // are stepped by linesize because they may be padded beyond the visible width.
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                // The cast wraps modulo 256, so the gradient keeps moving: at y = 0, i = 200 the
                // sum -72 is stored as 184.
                f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(128 + y - i);
                f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(64 + x + i * 2);
            }
        f->pts = i;
        drain(f);
    }
    // Without this flush the pictures still inside the encoder would be missing from the file. It
    // has to come before the trailer, which completes the file.
    drain(nullptr);
    av_write_trailer(fmt);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
    avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return true;
}

// FFmpeg's own loop: read, send, receive, nothing else.
int ffmpegLoop(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* dec = nullptr;
    int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
    AVCodecContext* c = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(c, fmt->streams[stream]->codecpar);
    // 0 lets FFmpeg choose the number of threads from the machine's cores.
    c->thread_count = 0;
    avcodec_open2(c, dec, nullptr);
    AVPacket* p = av_packet_alloc();
    AVFrame* fr = av_frame_alloc();
    int frames = 0;
    while (av_read_frame(fmt, p) >= 0) {
        // Frames are received until none is ready after every packet, so the decoder has room for
        // the next one sent here.
        if (p->stream_index == stream) avcodec_send_packet(c, p);
        av_packet_unref(p);
        while (avcodec_receive_frame(c, fr) == 0) ++frames;
    }
    // A null packet drains the decoder; with reordering or frame threads the last pictures come
    // out only now, and the count would otherwise fall short.
    avcodec_send_packet(c, nullptr);
    while (avcodec_receive_frame(c, fr) == 0) ++frames;
    av_frame_free(&fr);
    av_packet_free(&p);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
    return frames;
}

// Counterpart of ffmpegLoop: opening the file is inside the measured time on both sides. A failed
// open returns 0 frames, which shows up as a count mismatch in main.
int ourLoop(const std::string& path) {
    media::VideoFrameRenderer renderer;
    if (!renderer.open(path)) return 0;
    auto surface = gfx::Surface::create(640, 480);
    gfx::Canvas canvas(*surface);
    int frames = 0;
    while (renderer.showNextFrame()) {
        // The target rectangle has the movie's own size, so aspect-fit neither scales nor leaves
        // bars.
        renderer.drawFrame(canvas, gfx::Rect(0, 0, 640, 480), media::MovieScalingMode::AspectFit, false);
        ++frames;
    }
    return frames;
}

// Times one complete run, setup and teardown included, and stores its frame count through
// `frames`. 1800 frames in 1.2 s give 1500 frames/s.
template <class F>
double framesPerSecond(F&& run, int* frames) {
    auto t0 = Clock::now();
    *frames = run();
    return *frames / std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes a copy, so sorting leaves the caller's round order alone. An even count averages the
// middle two: {4, 1, 3, 2} gives 2.5. The list must not be empty, which main ensures by running at
// least one round.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::string path = (std::filesystem::temp_directory_path() / "kv_bench_movie_640x480.mp4").string();
    if (!makeMovie(path, seconds)) {
        std::fprintf(stderr, "cannot make the movie (no x264 encoder?)\n");
        return 1;
    }
    // Set after encoding, so the decoders' informational messages stay out of the timed loops.
    av_log_set_level(AV_LOG_ERROR);
    int rawFrames = 0, ourFrames = 0;
    std::vector<double> raw, ours, ratios;
    for (int i = 0; i < rounds; ++i) {
        double r = 0, o = 0;
        if (i % 2 == 0) {
            r = framesPerSecond([&] { return ffmpegLoop(path); }, &rawFrames);
            o = framesPerSecond([&] { return ourLoop(path); }, &ourFrames);
        } else {
            o = framesPerSecond([&] { return ourLoop(path); }, &ourFrames);
            r = framesPerSecond([&] { return ffmpegLoop(path); }, &rawFrames);
        }
        raw.push_back(r);
        ours.push_back(o);
        // Each ratio pairs two runs made back to back, so a slow spell on the machine largely
        // cancels out. The median of these can differ from the ratio of the two medians.
        ratios.push_back(o / r);
    }
    // Any value keeps the file, even "0", as only the variable's presence is tested.
    if (!std::getenv("KV_KEEP_MOVIE")) std::filesystem::remove(path);
    std::printf("movie of %d frames, %d interleaved rounds, medians\n", rawFrames, rounds);
    std::printf("frames: ffmpeg %d, ours %d\n", rawFrames, ourFrames);
    std::printf("ffmpeg's own decode loop: %.1f frames/s\n", median(raw));
    std::printf("the movie view's decode + convert + draw: %.1f frames/s\n", median(ours));
    std::printf("ratio ours / ffmpeg: %.2f (median of the rounds' ratios; goal >= 0.8)\n", median(ratios));
    // Exit status 2 means the two loops counted different numbers of frames, so their speeds are
    // not comparable. Missing the speed goal does not change the status.
    return rawFrames == ourFrames ? 0 : 2;
}
