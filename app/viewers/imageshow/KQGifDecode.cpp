/*
 * Reads a GIF with one shared cursor and buffer, then draws its frames in turn onto one canvas and
 * takes a picture after each. A threaded run and a direct getGIFData call take the same path:
 * decodeGIF fills mGIF_frames, loadImageData composites them into mOverlayArray, and
 * getGifArrayCallBack hands the result over. Cancelling goes through Run, which the worker polls
 * between steps and which also wakes it from its wait for the main loop. The parsing and
 * compositing fields have no lock, so only one thread at a time may work on a decoder.
 */
#include "app/viewers/imageshow/KQGifDecode.h"

#include <condition_variable>
#include <mutex>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"

// One run of the decoding thread: its cancel flag, and the hand-over of its delivery to the main
// loop, which the thread waits for unless the run is cancelled meanwhile.
struct KQGifDecode::Run {
    std::atomic<bool> cancelled{false};
    std::weak_ptr<KQGifDecode> owner;
    std::mutex mutex;
    std::condition_variable cv;
    bool delivered = false;

    void cancel() {
        {
            // The flag is atomic, yet it is set under the mutex: a waiter that has just tested its
            // condition and is about to sleep would otherwise miss the notify and stay asleep.
            std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        cv.notify_all();
    }
};

namespace {
// The run of the decoding thread this code runs on; null on every other thread, where nothing
// is ever cancelled.
thread_local std::shared_ptr<KQGifDecode::Run> tRun;

void deliver(const std::weak_ptr<GifDecodeDelegate>& delegate, const std::vector<gfx::PicturePtr>& pictures,
             double total) {
    if (auto d = delegate.lock()) d->GifFrameArrayRet(pictures, total);
}
}  // namespace

// Cancel must come before join. The worker may be waiting for the main loop, which cannot turn
// while this thread blocks in join; only the cancel lets it go.
KQGifDecode::~KQGifDecode() {
    if (mRun) mRun->cancel();
    joinThread();
}

void KQGifDecode::joinThread() {
    if (mThread.joinable()) mThread.join();
}

bool KQGifDecode::cancelled() const { return tRun && tRun->cancelled.load(); }

void KQGifDecode::setDelegate(std::weak_ptr<GifDecodeDelegate> d) {
    mDelegate = std::move(d);
    // A worker may read this flag without touching mDelegate, which belongs to the main thread. It
    // records the state at the time of setting, so it stays true if the observer dies later.
    mHasDelegate = !mDelegate.expired();
}

void KQGifDecode::getAnimationForGifAtUrl(const std::string& path, std::weak_ptr<GifDecodeDelegate> observer) {
    // A second start replaces the first run: it is cancelled (so it delivers nothing) and joined
    // before the new thread touches the same fields.
    if (mRun) mRun->cancel();
    // Assigning to a std::thread that is still joinable terminates the program, so the old thread
    // has to be joined before mThread is replaced.
    joinThread();
    setDelegate(std::move(observer));
    auto run = std::make_shared<Run>();
    // Needs a decoder owned by a shared_ptr, as create() gives; otherwise the weak pointer is
    // empty and the delivery finds no owner.
    run->owner = weak_from_this();
    mRun = run;
    // The thread uses a plain this, which holds because the destructor joins it before the fields
    // go away. Setting tRun first is what makes cancelled() work in everything called below.
    mThread = std::thread([this, run, path] {
        tRun = run;
        MyThreadMethod(path);
        tRun.reset();
    });
}

// Returns without joining, so the thread may still be winding down and isRunning() stays true
// until the next start joins it.
void KQGifDecode::stopDecode() {
    setDelegate({});
    if (mRun) mRun->cancel();
}

void KQGifDecode::MyThreadMethod(const std::string& path) { getGIFFileWithFilePath(path); }

void KQGifDecode::getGIFFileWithFilePath(const std::string& path) {
    auto bytes = core::files::readFile(path);
    if (!bytes) {
        KV_LOG("KQGifDecode: cannot read %s", path.c_str());
        return;
    }
    getGIFData(*bytes);
}

bool KQGifDecode::isGifImage(const core::Bytes& bytes) {
    // Only the first four bytes are compared, so both GIF87a and GIF89a pass.
    return bytes.size() >= 4 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == '8';
}

KQGifDecode* KQGifDecode::getGIFData(const core::Bytes& bytes) {
    if (bytes.size() < 4 || !isGifImage(bytes)) return nullptr;
    decodeGIF(bytes);
    if (mGIF_frames.empty() || cancelled()) return nullptr;
    loadImageData();
    return this;
}

// Uses a temporary decoder without an observer, so off the main thread the hand-over returns at
// once. The result is nullopt when the signature is wrong or no graphic control extension was
// found, since only those create frames.
std::optional<std::vector<KQGifDecode::FramePtr>> KQGifDecode::getGifFrames(const core::Bytes& bytes) {
    auto decoder = create();
    if (!decoder->getGIFData(bytes)) return std::nullopt;
    return decoder->mGIF_frames;
}

// ------------------------------------------------------------------------------------ reading

bool KQGifDecode::GIFGetBytes(size_t n) {
    mGIF_buffer.clear();
    // The cursor never passes the end, so the subtraction cannot wrap. On failure the cursor stays
    // put and the buffer is left empty; on success the next read overwrites the buffer, so callers
    // copy what they need to keep.
    if (!mGIF_pointer || mGIF_pointer->size() - mDataPointer < n) return false;
    mGIF_buffer.assign(mGIF_pointer->begin() + long(mDataPointer), mGIF_pointer->begin() + long(mDataPointer + n));
    mDataPointer += n;
    return true;
}

bool KQGifDecode::GIFSkipBytes(size_t n) {
    if (!mGIF_pointer || mGIF_pointer->size() - mDataPointer < n) return false;
    mDataPointer += n;
    return true;
}

void KQGifDecode::decodeGIF(const core::Bytes& bytes) {
    // The bytes are borrowed, not copied: the caller keeps them alive during the parse, and the
    // pointer is cleared at the end.
    mGIF_pointer = &bytes;
    mGIF_buffer.clear();
    mGIF_screen.clear();
    mGIF_global.clear();
    mGIF_frames.clear();
    mDataPointer = 0;

    GIFSkipBytes(6);
    if (GIFGetBytes(7)) {
        mGIF_screen = mGIF_buffer;
        const uint8_t packed = mGIF_screen[4];
        mGIF_colorF = (packed & 0x80) ? 1 : 0;
        mGIF_sorted = (packed & 0x08) ? 1 : 0;
        mGIF_colorC = packed & 0x07;
        // The size field is an exponent: 7 gives 2 << 7 = 256 colours, so the table read next
        // takes 768 bytes.
        mGIF_colorS = 2 << mGIF_colorC;
        if (mGIF_colorF == 1 && GIFGetBytes(size_t(mGIF_colorS) * 3)) mGIF_global = mGIF_buffer;

        // Bytes that start no known block are passed over one at a time, and running out of data
        // ends the loop just as the trailer 0x3B does.
        while (!cancelled() && GIFGetBytes(1)) {
            const uint8_t block = mGIF_buffer[0];
            if (block == 0x3B) break;
            if (block == 0x2C) {
                GIFReadDescriptor();
            } else if (block == 0x21) {
                GIFReadExtensions();
            }
        }
    }
    mGIF_buffer.clear();
    mGIF_screen.clear();
    mGIF_global.clear();
    mGIF_pointer = nullptr;
}

void KQGifDecode::GIFReadExtensions() {
    uint8_t prev = 0;
    while (!cancelled() && GIFGetBytes(1)) {
        const uint8_t cur = mGIF_buffer[0];
        if (cur == 0x00) return;
        // The label 0xF9 followed by the block length 4 marks a graphic control extension. The
        // five bytes read next are its four data bytes and the closing zero.
        if (cur == 0x04 && prev == 0xF9) {
            // A graphic control extension opens a frame; one cut short by the end of the file
            // makes none.
            if (!GIFGetBytes(5)) return;
            auto frame = std::make_shared<AnimatedGifFrame>();
            // Bits 2 to 4 hold the disposal method: a packed byte of 0x09 gives 2. The delay is
            // little-endian in hundredths of a second, so 0x0A 0x00 is 10, a tenth of a second.
            frame->disposalMethod = (mGIF_buffer[0] >> 2) & 7;
            frame->delay = double(uint16_t(mGIF_buffer[1] | (mGIF_buffer[2] << 8)));
            frame->header = {0x21, 0xF9, 0x04};
            frame->header.insert(frame->header.end(), mGIF_buffer.begin(), mGIF_buffer.end());
            mGIF_frames.push_back(std::move(frame));
            return;
        }
        prev = cur;
    }
}

void KQGifDecode::GIFReadDescriptor() {
    if (cancelled()) return;
    if (!GIFGetBytes(9)) return;
    const core::Bytes descriptor = mGIF_buffer;
    auto le16 = [&](size_t at) { return double(uint16_t(descriptor[at] | (descriptor[at + 1] << 8))); };
    // An image before any control extension belongs to no frame: it is read past, not kept.
    FramePtr frame = mGIF_frames.empty() ? nullptr : mGIF_frames.back();
    if (frame) frame->area = gfx::Rect(le16(0), le16(2), le16(4), le16(6));

    const uint8_t packed = descriptor[8];
    mGIF_colorF = (packed & 0x80) ? 1 : 0;
    int32_t sizeField = mGIF_colorC;
    int32_t sorted = mGIF_sorted;
    if (mGIF_colorF) {
        sizeField = packed & 0x07;
        sorted = (packed & 0x20) ? 1 : 0;
    }

    core::Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    if (mGIF_screen.size() == 7) {
        // The rebuilt file has only a global colour table, so the screen descriptor must announce
        // whichever table follows. With a stored byte of 0xF0 and a local table of size field 3,
        // unsorted, it becomes 0x80 | 0x70 | 3 = 0xF3.
        mGIF_screen[4] = uint8_t((sorted ? 0x88 : 0x80) | (mGIF_screen[4] & 0x70) | sizeField);
        out.insert(out.end(), mGIF_screen.begin(), mGIF_screen.end());
    }
    if (mGIF_colorF) {
        if (GIFGetBytes(size_t(2 << sizeField) * 3)) out.insert(out.end(), mGIF_buffer.begin(), mGIF_buffer.end());
    } else {
        out.insert(out.end(), mGIF_global.begin(), mGIF_global.end());
    }
    if (frame) out.insert(out.end(), frame->header.begin(), frame->header.end());
    out.push_back(0x2C);
    out.insert(out.end(), descriptor.begin(), descriptor.begin() + 8);
    // Only the interlace bit survives. The local-table bit has to go because that table now sits
    // in the global position.
    out.push_back(uint8_t(packed & 0x40));
    if (GIFGetBytes(1)) out.push_back(mGIF_buffer[0]);  // LZW minimum code size

    for (;;) {
        if (cancelled()) return;  // the frame keeps the data it had
        if (!GIFGetBytes(1)) break;
        const uint8_t blockSize = mGIF_buffer[0];
        out.push_back(blockSize);
        if (blockSize == 0) break;
        // Data that ends early stops the copy, but the trailer is still added and the frame keeps
        // the blocks read so far.
        if (!GIFGetBytes(blockSize)) break;
        out.insert(out.end(), mGIF_buffer.begin(), mGIF_buffer.end());
    }
    out.push_back(0x3B);
    if (frame) frame->data = std::move(out);
}

// -------------------------------------------------------------------------------- compositing

namespace {
// Straight RGBA source-over limited to clip: GIF pixels are either fully transparent (the
// canvas shows through) or opaque.
void drawOver(gfx::Image& canvas, const gfx::Image& picture, const gfx::Rect& clip) {
    const int x0 = std::max(0, int(clip.minX())), y0 = std::max(0, int(clip.minY()));
    const int x1 = std::min(canvas.width(), int(clip.maxX())), y1 = std::min(canvas.height(), int(clip.maxY()));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint8_t* s = picture.rgba() + (size_t(y) * size_t(picture.width()) + size_t(x)) * 4;
            uint8_t* d = canvas.rgba() + (size_t(y) * size_t(canvas.width()) + size_t(x)) * 4;
            const unsigned a = s[3];
            if (a == 0) continue;
            if (a == 255) {
                std::copy(s, s + 4, d);
                continue;
            }
            const unsigned da = d[3];
            // Colours are weighted by alpha and divided by the resulting alpha. For example, 200
            // at alpha 128 over an opaque 100 gives outA = 128 + 127 = 255 and (25600 + 12700) /
            // 255 = 150.
            const unsigned outA = a + da * (255 - a) / 255;
            for (int c = 0; c < 3; ++c)
                d[c] = uint8_t(outA ? (s[c] * a + d[c] * da * (255 - a) / 255) / outA : 0);
            d[3] = uint8_t(outA);
        }
    }
}

void clearArea(gfx::Image& canvas, const gfx::Rect& area) {
    const int x0 = std::max(0, int(area.minX())), y0 = std::max(0, int(area.minY()));
    const int x1 = std::min(canvas.width(), int(area.maxX())), y1 = std::min(canvas.height(), int(area.maxY()));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) canvas.setPixel(x, y, 0);
}
}  // namespace

void KQGifDecode::loadImageData() {
    if (cancelled()) return;
    std::vector<std::pair<FramePtr, gfx::Image>> decoded;
    for (const auto& frame : mGIF_frames) {
        if (auto image = gfx::Image::decode(frame->data); image && !image->isNull())
            decoded.emplace_back(frame, std::move(*image));
    }
    // When nothing decodes, the earlier overlay pictures and total stay as they were and no
    // delivery is made.
    if (decoded.empty()) return;

    mOverlayArray.clear();
    // The first decodable picture sets the canvas size for the whole animation.
    const int W = decoded.front().second.width(), H = decoded.front().second.height();
    gfx::Image canvas(W, H);
    const gfx::Rect whole(0, 0, W, H);
    for (auto& [frame, picture] : decoded) {
        if (cancelled()) return;
        // The frame's area in canvas pixels; pictures of another size are drawn stretched over
        // the whole canvas, as every frame is.
        const gfx::Rect area = frame->area;
        gfx::Image previous;
        // Method 3 restores what was there before this frame, so the copy has to be taken before
        // drawing.
        if (frame->disposalMethod == 3) previous = canvas;
        const bool limited = frame->disposalMethod >= 1 && frame->disposalMethod <= 3;
        if (picture.width() != W || picture.height() != H) picture = picture.scaled(W, H);
        drawOver(canvas, picture, limited ? area : whole);
        // Written back into the shared frame before the sum below, so delays of 0, 5 and 10 add up
        // to 25, a total of 0.25 seconds.
        if (frame->delay <= 0) frame->delay = 10;
        // The picture is taken before disposal, which only prepares the canvas for the next frame.
        mOverlayArray.push_back(gfx::Picture::fromImage(canvas));
        if (frame->disposalMethod == 2) {
            clearArea(canvas, area);
        } else if (frame->disposalMethod == 3) {
            canvas = previous;
        }
    }

    double sum = 0;
    for (const auto& frame : mGIF_frames) {
        if (cancelled()) return;
        sum += frame->delay;
    }
    mTotal = sum / 100.0;
    getGifArrayCallBack();
}

void KQGifDecode::getGifArrayCallBack() {
    auto& main = core::RunLoop::main();
    // On the main thread the delivery is a direct call; posting and then waiting would block the
    // very loop that has to run the task.
    if (main.isCurrent()) {
        deliver(mDelegate, mOverlayArray, mTotal);
        return;
    }
    if (!tRun && !mHasDelegate) return;  // nobody could hear it: do not wait for the main loop
    auto run = tRun ? tRun : std::make_shared<Run>();
    if (!tRun) run->owner = weak_from_this();
    // The task holds its own copies of the picture list and total, and reads mDelegate only once
    // it runs on the main thread, so an observer changed in the meantime is respected.
    main.post([run, pictures = mOverlayArray, total = mTotal] {
        if (!run->cancelled) {
            if (auto self = run->owner.lock()) deliver(self->mDelegate, pictures, total);
        }
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->delivered = true;
        }
        run->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(run->mutex);
    // Outside a decoding thread the Run is a private one that nothing cancels, so this wait lasts
    // until the main loop has run the task.
    run->cv.wait(lock, [&] { return run->delivered || run->cancelled.load(); });
}

// -------------------------------------------------------------------------------- frame access

std::optional<core::Bytes> KQGifDecode::getFrameAsDataAtIndex(size_t index) const {
    if (index >= mGIF_frames.size()) return std::nullopt;
    return mGIF_frames[index]->data;
}

gfx::PicturePtr KQGifDecode::getFrameAsImageAtIndex(size_t index) const {
    auto data = getFrameAsDataAtIndex(index);
    return data ? gfx::Picture::fromData(*data) : nullptr;
}

// Composites and delivers at once on the calling thread, so the frames must already hold their
// data and no run may be using the decoder.
void KQGifDecode::setGIF_frames(std::vector<FramePtr> frames) {
    mGIF_frames = std::move(frames);
    loadImageData();
}
