#pragma once
// Views that show a picture file that may be far too large to decode whole. The picture is read
// a band of rows at a time on a thread of its own and drawn, scaled, into a smaller bitmap whose
// size the machine sets (getDestImageSizeMB: 30, 60 or 120 MB; one megabyte is 262,144 pixels);
// no band is larger than a third of that. BoxLargeImageView shows the growing bitmap and then a
// zoomable BoxImageScrollView; BoxLargeImageView2 is itself the picture view and tells its
// delegate when the picture is complete.
//
// A view starts its reduction when it joins a superview and cancels it when it leaves; a
// cancelled reduction stops before its next band, shows nothing more and calls no delegate. The
// main thread reads the bitmap only while the reduction waits for it. A running reduction keeps
// its view alive, and lets go of it on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

namespace gfx {
class Surface;
}

// The arithmetic of one reduction (all sizes in pixels; 32-bit float as the views compute it).
struct LargeImageTilePlan {
    float scale = 1;      // destination over source, at most 1
    int destWidth = 0;    // DW
    int destHeight = 0;   // DH
    int tileHeight = 0;   // T: source rows a tile advances
    int remainder = 0;    // R = H mod T
    int tileCount = 0;    // N
    int sourceOverlap = 0;          // O: extra source rows of each tile
    static constexpr int kDestOverlap = 2;
    bool isLarge = false;           // the picture is over the budget
    static LargeImageTilePlan make(int width, int height, int destMB);
};

class BoxImageScrollView : public ui::ScrollView, public ui::ScrollViewDelegate {
public:
    explicit BoxImageScrollView(ui::Rect frame = ui::Rect()) : ui::ScrollView(frame) {}
    static std::shared_ptr<BoxImageScrollView> initWithFrame(ui::Rect frame, gfx::PicturePtr image);
    static std::shared_ptr<BoxImageScrollView> initWithFrame(ui::Rect frame, gfx::PicturePtr image, int32_t type,
                                                             float maximumZoomScale, float minimumZoomScale);
    std::string className() const override { return "BoxImageScrollView"; }
    void layoutSubviews() override;
    std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override { return imageView; }
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) override;
    void didAddSubview(ui::View* v) override;

    std::shared_ptr<ui::ImageView> imageView;
    float imageScale = 1;

private:
    void layoutImage(const gfx::PicturePtr& image);
};

class BoxLargeImageView;
class BoxLargeImageView2;

class BoxLargeImageView2Delegate {
public:
    virtual ~BoxLargeImageView2Delegate() = default;
    virtual void boxLargeImageView(BoxLargeImageView2& view, const gfx::PicturePtr& image) {}
};

// One reduction: its own bitmap, its own cancel flag.
class LargeImageReduction {
public:
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};  // the thread has ended and let go of its view (main thread)
    std::shared_ptr<gfx::Surface> bitmap;  // touched by the main thread only while the worker waits
};

// What both views share: the path, the thread, the bitmap snapshot and the tiling.
class LargeImageReducer {
public:
    virtual ~LargeImageReducer() = default;
    static int getDestImageSizeMB();
    static int getSourceImageTileSizeMB() { return getDestImageSizeMB() / 3; }
    // Tests stand in for another machine (0: this machine again).
    static void setDestImageSizeMBForTesting(int megabytes);

    void beginLoadLargeImage();
    void cancelLoadLargeImage();
    bool isReducing() const;
    std::shared_ptr<LargeImageReduction> downsizeThread() const;

    std::string imagePath;
    gfx::PicturePtr destImage;  // main thread

protected:
    virtual std::shared_ptr<ui::View> viewForReduction() = 0;
    virtual void willBegin() {}
    // Main-thread steps, run while the reduction waits.
    virtual void afterTile(LargeImageReduction& r) = 0;
    virtual void finished(LargeImageReduction& r) = 0;
    // The picture is within the budget: the first view shows it read whole and ends (true), the
    // second copies it at scale 1 through the tiles (false).
    virtual bool takesSmallPictureWhole() const { return false; }
    virtual void loadSourceImage() {}
    void createImageFromContext(LargeImageReduction& r);

private:
    static void downsize(std::shared_ptr<ui::View> keep, LargeImageReducer* self, std::shared_ptr<LargeImageReduction> r);
    bool isCurrent(const std::shared_ptr<LargeImageReduction>& r) const;
    mutable std::mutex mLock;
    std::shared_ptr<LargeImageReduction> mThread;
};

class BoxLargeImageView : public ui::View, public LargeImageReducer {
public:
    explicit BoxLargeImageView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    ~BoxLargeImageView() override;
    static std::shared_ptr<BoxLargeImageView> initWithFrame(ui::Rect frame, const std::string& path);
    static std::shared_ptr<BoxLargeImageView> initWithFrame(ui::Rect frame, const std::string& path, int32_t type,
                                                            float maximumZoomScale, float minimumZoomScale);
    std::string className() const override { return "BoxLargeImageView"; }
    void willMoveToSuperview(ui::View* newSuperview) override;
    void didAddSubview(ui::View* v) override;

    std::shared_ptr<ui::ImageView> progressView;
    std::shared_ptr<BoxImageScrollView> scrollView;
    int32_t showType = 228;
    float maximumZoomScale = 0;
    float minimumZoomScale = 0;

protected:
    std::shared_ptr<ui::View> viewForReduction() override { return shared_from_this(); }
    void willBegin() override;
    void afterTile(LargeImageReduction& r) override;
    void finished(LargeImageReduction& r) override;
};

class BoxLargeImageView2 : public ui::ImageView, public LargeImageReducer {
public:
    explicit BoxLargeImageView2(ui::Rect frame = ui::Rect()) : ui::ImageView(frame) {}
    ~BoxLargeImageView2() override;
    static std::shared_ptr<BoxLargeImageView2> initWithFrame(ui::Rect frame, const std::string& path);
    std::string className() const override { return "BoxLargeImageView2"; }
    void willMoveToSuperview(ui::View* newSuperview) override;

    std::weak_ptr<BoxLargeImageView2Delegate> delegate;

protected:
    std::shared_ptr<ui::View> viewForReduction() override { return shared_from_this(); }
    void afterTile(LargeImageReduction& r) override;
    void finished(LargeImageReduction& r) override;
    bool takesSmallPictureWhole() const override { return true; }
    void loadSourceImage() override;

private:
    void didLoadImage();
};
