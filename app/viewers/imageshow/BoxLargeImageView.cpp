/*
 * Shrinks a picture too big for the device's memory budget and shows it filling in band by band.
 * LargeImageTilePlan does the arithmetic, LargeImageReducer works on a detached thread, and the
 * two views supply the hooks it runs on the main thread. Attaching a view to a superview starts a
 * reduction and detaching cancels it. mThread, guarded by mLock, names the current reduction; the
 * worker checks against it before each hook, so a cancelled run shows nothing more.
 * BoxLargeImageView puts the result in a zooming BoxImageScrollView, while BoxLargeImageView2
 * displays it itself and tells its delegate.
 */
#include "app/viewers/imageshow/BoxLargeImageView.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageRows.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/Surface.h"

namespace {

// A pixel takes 4 bytes, so 1048576 / 4 = 262144 of them fill a megabyte.
constexpr float kPixelsPerMB = 262144.f;
std::atomic<int> gTestingMB{0};

}  // namespace

// ---- the arithmetic ----

LargeImageTilePlan LargeImageTilePlan::make(int width, int height, int destMB) {
    LargeImageTilePlan p;
    if (width <= 0 || height <= 0) return p;
    const float W = float(width), H = float(height);
    // The budget in pixels over the picture's pixels. For 8000 x 6000 and 60 MB this is 15728640 /
    // 48000000 = 0.32768, giving a 2621 x 1966 result. At exactly 1 the picture fits and is not
    // large.
    p.scale = float(destMB) * kPixelsPerMB / (W * H);
    p.isLarge = p.scale < 1.f;
    if (p.scale > 1.f) p.scale = 1.f;
    p.destWidth = std::max(1, int(W * p.scale));
    p.destHeight = std::max(1, int(H * p.scale));
    const int tileMB = destMB / 3;
    // A tile is a band of full-width source rows worth a third of the budget. In the same example
    // 20 MB gives 655 rows, so 6000 rows make 9 full tiles and a remainder of 105, 10 tiles in
    // all.
    p.tileHeight = std::max(1, int(float(tileMB) * kPixelsPerMB / W));
    p.remainder = height % p.tileHeight;
    p.tileCount = height / p.tileHeight + (p.remainder != 0 ? 1 : 0);
    // Two result rows expressed in source rows, rounded down: 6000 * 2 / 1966 gives 6.
    p.sourceOverlap = int(H * (2.f / float(p.destHeight)));
    return p;
}

// ---- BoxImageScrollView ----

std::shared_ptr<BoxImageScrollView> BoxImageScrollView::initWithFrame(ui::Rect frame, gfx::PicturePtr image) {
    auto v = ui::make<BoxImageScrollView>(frame);
    v->showsHorizontalScrollIndicator = false;
    v->showsVerticalScrollIndicator = false;
    v->bouncesZoom = false;
    v->decelerationRate = 0.99;
    v->setDelegate(v);
    if (!image) return v;
    const float W = float(image->size().width), H = float(image->size().height);
    const float FW = float(frame.width()), FH = float(frame.height());
    // Fits the whole picture and never enlarges it: 2000 x 1000 in a 320 x 480 frame gets min(1,
    // 0.16, 0.48) = 0.16.
    v->imageScale = std::min({1.f, FW / W, FH / H});
    // At least 5, or more where filling the frame needs it: a 4000 x 400 picture in 320 x 480
    // starts at 0.08, and 1.2 / 0.08 = 15 lets its height reach 480.
    v->maximumZoomScale = std::max(5.f, std::max(FW / W, FH / H) / v->imageScale);
    v->minimumZoomScale = 0.25;
    v->layoutImage(image);
    return v;
}

std::shared_ptr<BoxImageScrollView> BoxImageScrollView::initWithFrame(ui::Rect frame, gfx::PicturePtr image, int32_t type,
                                                                      float maximumZoomScale, float minimumZoomScale) {
    auto v = ui::make<BoxImageScrollView>(frame);
    v->showsHorizontalScrollIndicator = false;
    v->showsVerticalScrollIndicator = false;
    v->decelerationRate = 0.99;
    v->setDelegate(v);
    if (!image) return v;
    const float W = float(image->size().width), H = float(image->size().height);
    const float FW = float(frame.width()), FH = float(frame.height());
    // 226 fits the width and 227 the height, and both may enlarge a small picture; other types fit
    // the whole picture without enlarging it.
    if (type == 226) v->imageScale = FW / W;
    else if (type == 227) v->imageScale = FH / H;
    else v->imageScale = std::min({1.f, FW / W, FH / H});
    v->maximumZoomScale = maximumZoomScale;
    v->minimumZoomScale = minimumZoomScale;
    v->layoutImage(image);
    return v;
}

void BoxImageScrollView::layoutImage(const gfx::PicturePtr& image) {
    KV_LOG("BoxImageScrollView imageScale: %f", double(imageScale));
    const ui::Size s{image->size().width * imageScale, image->size().height * imageScale};
    imageView = ui::ImageView::create({0, 0, s.width, s.height});
    imageView->setImage(image);
    addSubview(imageView);
    setContentSize(s);
}

void BoxImageScrollView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    if (!imageView) return;
    const ui::Size b = bounds().size;
    ui::Rect f = imageView->frame();
    // Each axis is centred by itself: a picture 160 high in a view of 480 sits at y = 160. A
    // larger one starts at 0, so its edge can be scrolled to.
    f.origin.x = f.width() < b.width ? (b.width - f.width()) / 2 : 0;
    f.origin.y = f.height() < b.height ? (b.height - f.height()) / 2 : 0;
    imageView->setFrame(f);
}

void BoxImageScrollView::scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) {
    imageScale = float(imageScale * scale);
    KV_LOG("BoxImageScrollView zoomed to %f", double(imageScale));
}

void BoxImageScrollView::didAddSubview(ui::View* v) { v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight); }

// ---- the reduction ----

int LargeImageReducer::getDestImageSizeMB() {
    // A testing value other than 0 wins, even after the machine's own value has been worked out;
    // setting 0 brings that back.
    if (int mb = gTestingMB.load()) return mb;
    static const int megabytes = [] {
        utsname u{};
        const std::string machine = uname(&u) == 0 ? u.machine : "";
        KV_LOG("getHardwareType %s", machine.c_str());
        return gfx::Image::destImageSizeMBForMachine(machine);
    }();
    return megabytes;
}

void LargeImageReducer::setDestImageSizeMBForTesting(int megabytes) { gTestingMB = megabytes; }

std::shared_ptr<LargeImageReduction> LargeImageReducer::downsizeThread() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mThread;
}

bool LargeImageReducer::isReducing() const {
    auto t = downsizeThread();
    return t && !t->done;
}

bool LargeImageReducer::isCurrent(const std::shared_ptr<LargeImageReduction>& r) const {
    std::lock_guard<std::mutex> lock(mLock);
    return mThread == r && !r->cancelled;
}

void LargeImageReducer::beginLoadLargeImage() {
    if (imagePath.empty()) return;
    std::shared_ptr<LargeImageReduction> r;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // A live reduction is left to go on. A cancelled or finished one is replaced by a fresh
        // record, so an old worker no longer matches mThread.
        if (mThread && !mThread->cancelled && !mThread->done) return;
        r = std::make_shared<LargeImageReduction>();
        mThread = r;
    }
    willBegin();
    std::thread(&LargeImageReducer::downsize, viewForReduction(), this, r).detach();
}

void LargeImageReducer::cancelLoadLargeImage() {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mThread) return;
    KV_LOG("cancelLoadLargeImage");
    // The worker is not waited for: it ends at its next check, possibly after a whole band.
    // isReducing is false from here on although the thread may still run.
    mThread->cancelled = true;
    mThread.reset();
}

void LargeImageReducer::createImageFromContext(LargeImageReduction& r) {
    destImage = r.bitmap ? gfx::Picture::fromSurface(*r.bitmap) : nullptr;
    if (!destImage) KV_LOG("destImage is nil.");
}

// On its own thread. `keep` holds the view alive until the reduction ends; it is let go of on
// the main thread, and only then is the reduction done, so whoever waits for `done` knows no
// view of it is left in the run loop's queue. Each reduction owns its bitmap, so a cancelled
// one finishing its band never touches a newer one's.
void LargeImageReducer::downsize(std::shared_ptr<ui::View> keep, LargeImageReducer* self,
                                 std::shared_ptr<LargeImageReduction> r) {
    // Every return below has to call this first. Otherwise done would stay false, making
    // beginLoadLargeImage refuse a new start until a cancel, and the last reference to the view
    // could go on this thread.
    auto release = [&keep, &r] {
        r->bitmap.reset();
        core::RunLoop::main().post([view = std::move(keep), r]() mutable {
            view.reset();
            r->done = true;
        });
    };
    const int destMB = getDestImageSizeMB();
    const int64_t budget = int64_t(destMB) * 262144;
    auto reader = gfx::ImageRowReader::open(self->imagePath, budget);
    if (!reader) {
        KV_LOG("input image not found!");
        release();
        return;
    }
    const LargeImageTilePlan plan = LargeImageTilePlan::make(reader->width(), reader->height(), destMB);
    if (!plan.isLarge) {
        KV_LOG("source file isn't a large image");
        if (self->takesSmallPictureWhole()) {
            reader.reset();
            // invoke has to wait for its lambda, which borrows this thread's locals by reference.
            // The check is repeated inside because a cancel may reach the main thread first.
            if (self->isCurrent(r)) core::RunLoop::main().invoke([&] {
                if (self->isCurrent(r)) self->loadSourceImage();
            });
            release();
            return;
        }
    }
    r->bitmap = gfx::Surface::create(plan.destWidth, plan.destHeight);
    if (!r->bitmap) {
        KV_LOG("failed to create the output bitmap context!");
        release();
        return;
    }
    const int W = reader->width(), H = reader->height();
    const int T = plan.tileHeight, O = plan.sourceOverlap;
    const float s = plan.scale;
    const size_t rowBytes = size_t(W) * 4;
    std::vector<uint8_t> band;  // source rows [bandStart, bandEnd)
    int bandStart = 0, bandEnd = 0;
    for (int i = 0; i < plan.tileCount; ++i) {
        if (!self->isCurrent(r)) break;
        KV_LOG("iteration %d of %d", i + 1, plan.tileCount);
        // Neighbouring tiles share O rows. With T = 655 and O = 6, tile 1 takes rows 661 to 1321
        // and tile 2 rows 1316 to 1976.
        const int y0 = std::min(H, O + i * T), y1 = std::min(H, O + i * T + T + O);
        // Rows above the tile go; the rows it needs are read on.
        if (y0 > bandStart) {
            const int drop = std::min(y0, bandEnd) - bandStart;
            if (drop > 0) {
                // The file is read once, front to back, so shared rows must be kept. Going to tile
                // 2, 655 rows drop and the 6 shared ones move to the front.
                std::memmove(band.data(), band.data() + size_t(drop) * rowBytes, size_t(bandEnd - bandStart - drop) * rowBytes);
                bandStart += drop;
            }
            if (bandEnd < y0) {
                std::vector<uint8_t> skip(rowBytes);
                while (bandEnd < y0 && reader->read(skip.data(), 1) == 1) ++bandEnd;
                bandStart = bandEnd;
            }
        }
        if (y1 > bandEnd) {
            band.resize(size_t(y1 - bandStart) * rowBytes);
            // New rows land behind the kept ones. bandEnd moves by what was really read, so a file
            // that ends early gives a shorter tile, and one without rows is passed over.
            bandEnd += reader->read(band.data() + size_t(bandEnd - bandStart) * rowBytes, y1 - bandEnd);
        }
        const int rows = std::min(bandEnd, y1) - y0;
        if (rows > 0) {
            // A tile is drawn slightly past the next one's top so that no seam shows. A last,
            // partial tile is only as high as its own rows.
            float h = float(T) * s + float(LargeImageTilePlan::kDestOverlap);
            if (i == plan.tileCount - 1 && plan.remainder != 0) h = float(rows) * s;
            // The tile's top edge in the bitmap (its rectangle measured from the bottom left
            // puts the picture's top at the bitmap's height).
            const float top = float(i) * float(T) * s;
            auto tile = gfx::Picture::fromRgba(W, rows, band.data() + size_t(y0 - bandStart) * rowBytes);
            if (tile) {
                gfx::Canvas canvas(*r->bitmap);
                canvas.drawPicture(*tile, gfx::Rect(0, top, plan.destWidth, h));
            }
            KV_LOG("destTile:{0, %f, %d, %f}", double(plan.destHeight - top - h), plan.destWidth, double(h));
        }
        // There is no preview after the last tile, as finished follows at once with the whole
        // picture.
        if (i < plan.tileCount - 1 && self->isCurrent(r)) core::RunLoop::main().invoke([&] {
            if (self->isCurrent(r)) self->afterTile(*r);
        });
    }
    KV_LOG("downsize complete.");
    if (!self->isCurrent(r)) {
        KV_LOG("downsizeThread isCancelled");
    } else {
        core::RunLoop::main().invoke([&] {
            if (self->isCurrent(r)) self->finished(*r);
        });
    }
    KV_LOG("pool drain");
    release();
}

// ---- BoxLargeImageView ----

std::shared_ptr<BoxLargeImageView> BoxLargeImageView::initWithFrame(ui::Rect frame, const std::string& path) {
    auto v = ui::make<BoxLargeImageView>(frame);
    v->imagePath = path;
    KV_LOG("image:%s", path.c_str());
    return v;
}

std::shared_ptr<BoxLargeImageView> BoxLargeImageView::initWithFrame(ui::Rect frame, const std::string& path, int32_t type,
                                                                    float maximumZoomScale, float minimumZoomScale) {
    auto v = initWithFrame(frame, path);
    v->showType = type;
    v->maximumZoomScale = maximumZoomScale;
    v->minimumZoomScale = minimumZoomScale;
    return v;
}

BoxLargeImageView::~BoxLargeImageView() {
    KV_LOG("BoxLargeImageView dealloc");
    cancelLoadLargeImage();
}

void BoxLargeImageView::willMoveToSuperview(ui::View* newSuperview) {
    if (newSuperview) beginLoadLargeImage();
    else cancelLoadLargeImage();
}

void BoxLargeImageView::willBegin() {
    if (progressView) return;
    progressView = ui::ImageView::create(bounds());
    addSubview(progressView);
}

void BoxLargeImageView::didAddSubview(ui::View* v) { v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight); }

void BoxLargeImageView::afterTile(LargeImageReduction& r) {
    createImageFromContext(r);
    if (destImage && progressView) progressView->setImage(destImage);
    else KV_LOG("warning:: destImage or progressView missing");
}

void BoxLargeImageView::finished(LargeImageReduction& r) {
    if (progressView) progressView->removeFromSuperview();
    progressView.reset();
    createImageFromContext(r);
    if (!destImage) return;
    // With type 228 and both limits at about 0, the scroll view works out its own zoom range; the
    // other call would take those zeros as the range.
    if (showType == 228 && maximumZoomScale < 0.001f && minimumZoomScale < 0.001f)
        scrollView = BoxImageScrollView::initWithFrame(bounds(), destImage);
    else
        scrollView = BoxImageScrollView::initWithFrame(bounds(), destImage, showType, maximumZoomScale, minimumZoomScale);
    addSubview(scrollView);
}

// ---- BoxLargeImageView2 ----

std::shared_ptr<BoxLargeImageView2> BoxLargeImageView2::initWithFrame(ui::Rect frame, const std::string& path) {
    auto v = ui::make<BoxLargeImageView2>(frame);
    v->imagePath = path;
    return v;
}

BoxLargeImageView2::~BoxLargeImageView2() {
    KV_LOG("BoxLargeImageView2 dealloc");
    cancelLoadLargeImage();
    delegate.reset();
}

void BoxLargeImageView2::willMoveToSuperview(ui::View* newSuperview) {
    KV_LOG("BoxLargeImageView2 willMoveToSuperview:%p", static_cast<void*>(newSuperview));
    if (newSuperview) beginLoadLargeImage();
    else cancelLoadLargeImage();
}

void BoxLargeImageView2::afterTile(LargeImageReduction& r) {
    createImageFromContext(r);
    setImage(destImage);
}

void BoxLargeImageView2::finished(LargeImageReduction& r) {
    createImageFromContext(r);
    setImage(destImage);
    std::weak_ptr<BoxLargeImageView2> weak = std::static_pointer_cast<BoxLargeImageView2>(shared_from_this());
    // Posted rather than called, so the delegate runs after this hook has returned and let the
    // waiting worker go on. A view that goes away meanwhile is skipped.
    core::RunLoop::main().post([weak] {
        if (auto v = weak.lock()) v->didLoadImage();
    });
}

void BoxLargeImageView2::loadSourceImage() {
    destImage = gfx::Picture::fromFile(imagePath);
    setImage(destImage);
    std::weak_ptr<BoxLargeImageView2> weak = std::static_pointer_cast<BoxLargeImageView2>(shared_from_this());
    core::RunLoop::main().post([weak] {
        if (auto v = weak.lock()) v->didLoadImage();
    });
}

// destImage is null here when the reduction gave no picture, so a delegate has to allow for that.
void BoxLargeImageView2::didLoadImage() {
    if (auto d = delegate.lock()) d->boxLargeImageView(*this, destImage);
}
