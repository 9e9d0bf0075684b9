#pragma once
// KQGifDecode: turns an animated GIF file into the pictures of its animation. The file is split
// into frames, each frame rebuilt as a small GIF file of its own and decoded by the platform's
// picture decoder, and the frames composited onto one canvas as their disposal methods ask. The
// finished pictures and the total duration (seconds; a delay of 0 counts as a tenth) go to the
// observer on the main thread, at most once per run.
//
// getAnimationForGifAtUrl() starts the work on a thread the decoder owns; stopDecode() (main
// thread) forgets the observer and cancels the thread, which stops at its next checkpoint, so a
// stopped decoder delivers nothing. The decoder is made and dropped on the main thread: its
// destructor cancels and joins the thread (the thread never keeps the decoder alive, and a
// delivery still queued for the main loop then reaches nobody). getGifFrames() and
// setGIF_frames() work on the calling thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/viewers/imageshow/AnimatedGifFrame.h"
#include "platform/foundation/Bytes.h"
#include "platform/graphics/Picture.h"

class GifDecodeDelegate {
public:
    virtual ~GifDecodeDelegate() = default;
    // The composited pictures, one per decodable frame, and the total duration in seconds.
    virtual void GifFrameArrayRet(const std::vector<gfx::PicturePtr>& frames, double delay) {
        (void)frames;
        (void)delay;
    }
};

class KQGifDecode : public std::enable_shared_from_this<KQGifDecode> {
public:
    using FramePtr = std::shared_ptr<AnimatedGifFrame>;

    static std::shared_ptr<KQGifDecode> create() { return std::make_shared<KQGifDecode>(); }
    KQGifDecode() = default;
    ~KQGifDecode();
    KQGifDecode(const KQGifDecode&) = delete;
    KQGifDecode& operator=(const KQGifDecode&) = delete;

    // path is a local file path. A run already going is cancelled first.
    void getAnimationForGifAtUrl(const std::string& path, std::weak_ptr<GifDecodeDelegate> observer);
    void stopDecode();

    void getGIFFileWithFilePath(const std::string& path);
    // This decoder when frames were found and composited; nullptr otherwise.
    KQGifDecode* getGIFData(const core::Bytes& bytes);
    static bool isGifImage(const core::Bytes& bytes);
    static std::optional<std::vector<FramePtr>> getGifFrames(const core::Bytes& bytes);

    std::optional<core::Bytes> getFrameAsDataAtIndex(size_t index) const;
    gfx::PicturePtr getFrameAsImageAtIndex(size_t index) const;
    void setGIF_frames(std::vector<FramePtr> frames);
    const std::vector<FramePtr>& GIF_frames() const { return mGIF_frames; }

    std::weak_ptr<GifDecodeDelegate> delegate() const { return mDelegate; }
    void setDelegate(std::weak_ptr<GifDecodeDelegate> d);

    // Results of the last compositing (read them after the delivery, or after getGIFData).
    const std::vector<gfx::PicturePtr>& overlayArray() const { return mOverlayArray; }
    double total() const { return mTotal; }
    bool isRunning() const { return mThread.joinable(); }

    // One run of the decoding thread (its cancel flag and its hand-over to the main loop).
    struct Run;

private:

    void MyThreadMethod(const std::string& path);
    void decodeGIF(const core::Bytes& bytes);
    void GIFReadExtensions();
    void GIFReadDescriptor();
    bool GIFGetBytes(size_t n);
    bool GIFSkipBytes(size_t n);
    void loadImageData();
    void getGifArrayCallBack();
    bool cancelled() const;
    void joinThread();

    const core::Bytes* mGIF_pointer = nullptr;
    core::Bytes mGIF_buffer;
    core::Bytes mGIF_screen;
    core::Bytes mGIF_global;
    std::vector<FramePtr> mGIF_frames;
    int32_t mGIF_sorted = 0;
    int32_t mGIF_colorS = 0;
    int32_t mGIF_colorC = 0;
    int32_t mGIF_colorF = 0;
    size_t mDataPointer = 0;
    std::weak_ptr<GifDecodeDelegate> mDelegate;   // main thread only
    std::atomic<bool> mHasDelegate{false};
    std::thread mThread;                           // gifDeocodeThread
    std::shared_ptr<Run> mRun;                     // the run of mThread: its cancel flag and delivery
    std::vector<gfx::PicturePtr> mOverlayArray;
    double mTotal = 0;
};
