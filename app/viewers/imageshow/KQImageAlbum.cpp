/*
 * Shows a strip of pictures page by page. When scrolling comes to rest, a tiling pass turns the
 * paging area's offset into a range of indexes, makes the pages that range lacks and drops those
 * outside it. Configuring a page asks the delegate for a path, and the page then loads it
 * synchronously at a size taken from its own bounds. Frames must therefore be set before pictures
 * load, and the content size refreshed after the count or the frame changes. Setting
 * lastNeededPageIndex to -1 makes the next pass rebuild its range.
 */
#include "app/viewers/imageshow/KQImageAlbum.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "app/base/CKSystem.h"
#include "common/KVFileUtility.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"

namespace {

// What tells a file from the same file written anew: its size and modification time.
std::optional<std::pair<int64_t, int64_t>> fileStamp(const std::string& path) {
    // The error_code overloads turn a missing or unreadable file into "no stamp" instead of an
    // exception.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    // The time is kept as raw clock ticks. Stamps are compared only for equality, so the clock's
    // unit and epoch do not matter.
    return std::make_pair(int64_t(size), int64_t(time.time_since_epoch().count()));
}

// Used both as the wait before a tiling pass and as the interval at which a postponed pass checks
// again.
constexpr double kTilingDelay = 0.01;
constexpr int kGifFileType = 3;

// The pixels to decode a picture at for a page that shows about `wanted` of them. A JPEG larger
// than that decodes at the smallest of its own reduced sizes (1/8, 1/4, 1/2) that still has them,
// so no slow resampling follows the decode; never above the large-picture budget.
int64_t pixelsForDisplay(const std::string& path, int64_t wanted) {
    auto info = gfx::Image::probeFile(path);
    // Pictures that cannot be probed, are not JPEG or are already small enough keep the plain
    // limit.
    if (!info || info->format != gfx::Image::Format::Jpeg || info->pixels() <= wanted) return wanted;
    // Goes from the smallest size up, so the first hit is the cheapest decode. For a 4000x3000
    // JPEG and 614,400 wanted pixels, 1/8 gives 500x375 = 187,500, too few, and 1/4 gives 1000x750
    // = 750,000, which is taken.
    for (int d : {8, 4, 2, 1}) {
        const int64_t w = (int64_t(info->width) + d - 1) / d, h = (int64_t(info->height) + d - 1) / d;
        // The candidate counts only if reducedSize arrives at exactly the same width and height
        // for that budget. If no divisor agrees, the function falls back to the wanted count.
        if (w * h >= wanted && gfx::Image::reducedSize(info->width, info->height, w * h) == std::pair<int, int>(int(w), int(h)))
            return std::min(w * h, gfx::Image::largeImagePixelBudget());
    }
    return wanted;
}

// A picture decoded for display: no more than maxPixels (see above), and never a full decode of
// a picture over the large-picture budget.
gfx::PicturePtr decodeForDisplay(const std::string& path, int64_t maxPixels) {
    maxPixels = pixelsForDisplay(path, maxPixels);
    return gfx::Picture::fromFile(path, gfx::Image::DecodeOptions{true, maxPixels});
}

}  // namespace

// ---- ShowImageView ----

void ShowImageView::setImageToShow(gfx::PicturePtr picture) {
    mImageToShow = std::move(picture);
    setNeedsDisplay();
}

// Fits by the tighter side. In a 320x480 view, a 640x480 picture takes the full width and becomes
// 320x240 at y 120; a 400x1200 picture takes the full height and becomes 160x480 at x 80. A zero
// or negative side gives an empty rectangle, which draw() checks before painting.
ui::Rect ShowImageView::drawRectFor(ui::Size view, ui::Size picture) {
    const double vw = view.width, vh = view.height, iw = picture.width, ih = picture.height;
    if (iw <= 0 || ih <= 0 || vw <= 0 || vh <= 0) return {};
    // Both sides must be strictly smaller. A picture that equals the view on one side goes through
    // the fitting code below.
    if (ih < vh && iw < vw) return {(vw - iw) / 2, (vh - ih) / 2, iw, ih};
    if (vh / vw > ih / iw) {
        const double h = vw * ih / iw;
        return {0, (vh - h) / 2, vw, h};
    }
    const double w = vh * iw / ih;
    return {(vw - w) / 2, 0, w, vh};
}

void ShowImageView::draw(gfx::Canvas& canvas, ui::Rect rect) {
    ui::View::draw(canvas, rect);
    if (!mImageToShow) return;
    const ui::Rect r = drawRectFor(bounds().size, mImageToShow->size());
    if (r.width() <= 0) return;
    // ScaleToFill does not distort here, because the rectangle already has the picture's
    // proportions.
    ui::drawPictureInRect(canvas, *mImageToShow, r, ui::ContentMode::ScaleToFill);
}

std::string ShowImageView::pictureForDump() const {
    if (!mImageToShow) return {};
    return std::to_string(mImageToShow->pixelWidth()) + "x" + std::to_string(mImageToShow->pixelHeight());
}

// ---- KQImageAlbumCell ----

KQImageAlbumCell::KQImageAlbumCell(ui::Rect frame) : ui::ScrollView(frame) {}

void KQImageAlbumCell::didCreate() {
    ui::ScrollView::didCreate();
    showsHorizontalScrollIndicator = false;
    showsVerticalScrollIndicator = false;
    bouncesZoom = true;
    decelerationRate = 0.99;
    minimumZoomScale = 0.5;
    maximumZoomScale = 2.0;
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // The page is its own scroll delegate, so zoom callbacks arrive here first and are passed on
    // to imageDelegate. This cannot move to the constructor: shared_from_this needs a shared_ptr
    // that already owns the object.
    setDelegate(std::static_pointer_cast<KQImageAlbumCell>(shared_from_this()));
}

int64_t KQImageAlbumCell::displayPixelBudget() const {
    const ui::Size s = bounds().size;
    // Rounding up and the floor of 1 keep the budget positive for a page with no size yet. A
    // 320x480 page gives 640x960 = 614,400 pixels.
    const int64_t w = std::max<int64_t>(1, int64_t(std::ceil(s.width * 2)));
    const int64_t h = std::max<int64_t>(1, int64_t(std::ceil(s.height * 2)));
    return std::min(w * h, gfx::Image::largeImagePixelBudget());
}

void KQImageAlbumCell::displayImagePath(const std::optional<std::string>& path, ui::Size size) {
    // The overlay goes even when the picture below is kept, so an owner has to add it again after
    // a page is reconfigured.
    removeCustomView();
    imageSize = size;
    // A page given the path it shows keeps its picture while the file is the one it loaded; a
    // file that has changed since (a download that has landed there) is loaded again.
    if (imagePath && path && *imagePath == *path && mLoadedFile && mLoadedFile == fileStamp(*path)) return;
    // Reached for another path, a changed file, or a file that had no stamp at the last load. A
    // missing file is thus tried again on each call, while one that exists but does not decode
    // waits until its stamp changes.
    imagePath = path ? std::make_shared<const std::string>(*path) : nullptr;
    doLoadImage();
}

void KQImageAlbumCell::addCustomView(const std::shared_ptr<ui::View>& view) {
    if (!view) return;
    // A page holds one overlay at a time; a different one is detached before the new one is
    // recorded.
    if (customView && customView != view) customView->removeFromSuperview();
    customView = view;
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(view);
    bringSubviewToFront(view);
}

void KQImageAlbumCell::removeCustomView() {
    if (!customView) return;
    customView->removeFromSuperview();
    customView.reset();
}

void KQImageAlbumCell::clearImageView() {
    if (imageView) {
        imageView->removeFromSuperview();
        imageView.reset();
    }
    if (placeholderView) {
        placeholderView->removeFromSuperview();
        placeholderView.reset();
    }
}

// Leaves customView, imagePath and mLoadedFile alone. After a clear, displayImagePath with the
// same unchanged file returns early, so updateImage() is the call that brings the picture back.
void KQImageAlbumCell::clearContents() {
    clearImageView();
    if (webView) {
        webView->removeFromSuperview();
        webView.reset();
    }
}

void KQImageAlbumCell::doLoadImage() {
    if (!imagePath) return;
    clearContents();
    // Zoom is reset before the new picture view takes its frame from the bounds, so the last
    // picture's zoom does not carry over.
    setZoomScale(1.0);
    const std::string path = *imagePath;
    // Stamped before the decode: if the file is replaced while it is being read, the recorded
    // stamp is the old one and the next displayImagePath loads it again.
    mLoadedFile = fileStamp(path);
    if (KVFileUtility::detectFileType(path) == kGifFileType) {
        setupFileWithWebView(path);
        return;
    }
    const bool exists = core::files::isRegularFile(path);
    auto picture = exists ? decodeForDisplay(path, displayPixelBudget()) : nullptr;
    // Everything on the page goes; the overlay stays recorded.
    for (auto v : std::vector<ui::ViewPtr>(subviews())) v->removeFromSuperview();
    // A missing file leaves the page empty; the placeholder is kept for a file that is there but
    // does not decode.
    if (!picture) {
        // A file that does not decode stays where it is (it may be a picture this build cannot
        // read, or the user's only copy); the page says so with a placeholder.
        if (exists) {
            KV_LOG("picture does not decode: %s", core::files::lastPathComponent(path).c_str());
            showPlaceholder();
        }
        return;
    }
    imageView = ShowImageView::create(bounds());
    imageView->setContentMode(picture->size().width > bounds().width() || picture->size().height > bounds().height()
                                  ? ui::ContentMode::AspectFit
                                  : ui::ContentMode::Center);
    imageView->setImageToShow(picture);
    originCenter = imageView->center();
    imageView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(imageView);
    // The content starts as large as the page, so there is nothing to scroll until the picture is
    // zoomed in.
    setContentSize(imageView->frame().size);
}

void KQImageAlbumCell::showPlaceholder() {
    placeholderView = ui::ImageView::create();
    placeholderView->setImageNamed(kPlaceholderPicture);
    // The 100x100 fallback gives the view a usable frame when the named picture cannot be found.
    ui::Size s = placeholderView->image() ? placeholderView->image()->size() : ui::Size{100, 100};
    const ui::Size b = bounds().size;
    placeholderView->setFrame({std::floor((b.width - s.width) / 2), std::floor((b.height - s.height) / 2), s.width, s.height});
    placeholderView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                         ui::FlexibleBottomMargin);
    addSubview(placeholderView);
}

// A GIF page shows the file's first frame in a view sized to it, centred on the page.
void KQImageAlbumCell::setupFileWithWebView(const std::string& path) {
    if (!core::files::exists(path)) return;
    // doLoadImage has already cleared the page, but this method is public and a direct call needs
    // the same clean start.
    clearContents();
    // The decode runs synchronously between the begin and end calls. The return for a missing file
    // comes before the first of them, so the delegate sees them in pairs.
    if (auto d = imageDelegate.lock()) d->beginDecodeGif();
    auto picture = decodeForDisplay(path, displayPixelBudget());
    const ui::Size b = bounds().size;
    // Stays in use when nothing decodes: a 100x100 box in the middle of a 320x480 page, as (320 -
    // 100) / 2 = 110 and (480 - 100) / 2 = 190.
    ui::Rect frame{110, 190, 100, 100};
    if (picture) {
        const double w = std::floor(picture->size().width);
        double h = std::floor(picture->size().height);
        // Only the frame's height is capped; AspectFit keeps the proportions inside it. A 200x600
        // picture on a 320x480 page gets a 200x480 frame at x 60 and is drawn 160 wide.
        if (h > b.height) h = std::floor(b.height);
        frame = {(b.width - w) / 2, (b.height - h) / 2, w, h};
    }
    webView = ui::ImageView::create(frame);
    webView->setContentMode(ui::ContentMode::AspectFit);
    webView->setImage(picture);
    webView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(webView);
    if (auto d = imageDelegate.lock()) d->endDecodeGif();
}

// Lays the picture view out for a w by h picture, measured against the view's present frame, which
// must have non-zero sides because the scale is later a divisor. The scale is capped at 1, so a
// small picture is not enlarged.
void KQImageAlbumCell::adjustImageViewWithImageSize(double w, double h) {
    if (w <= 0 || h <= 0) return;
    ui::View* picture = imageView.get();
    if (!picture) return;
    showsVerticalScrollIndicator = false;
    const double sx = picture->frame().width() / w, sy = picture->frame().height() / h;
    // A picture at least twice as tall as wide is fitted to the width alone and scrolls
    // vertically. With a 320x480 frame, a 400x1600 picture gets scale 0.8 and becomes 320x1280.
    if (h / w >= 2.0) {
        showsVerticalScrollIndicator = true;
        imageScale = std::min(sx, 1.0);
    } else {
        // Other pictures must fit both ways: 1600x1200 in a 320x480 frame gives min(0.2, 0.4) =
        // 0.2, so 320x240.
        imageScale = std::min({sx, sy, 1.0});
    }
    // Zoom reaches at least 5, and more when covering the frame needs it: a 4000x400 picture in
    // 320x480 has scale 0.08 and sy 1.2, so 1.2 / 0.08 = 15.
    maximumZoomScale = std::max(std::max(sx, sy) / imageScale, 5.0);
    minimumZoomScale = 1.0;
    picture->setFrame({0, 0, w * imageScale, h * imageScale});
    setContentSize({w * imageScale, h * imageScale});
}

void KQImageAlbumCell::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    if (!imageView) return;
    const ui::Size b = bounds().size;
    ui::Rect f = imageView->frame();
    // Each axis is centred while the picture is smaller than the page and pinned to 0 once it is
    // larger, so that scrolling can reach its edges. On a 320x480 page, a picture zoomed out to
    // 160x240 sits at (80, 120).
    f.origin.x = b.width > f.width() ? (b.width - f.width()) / 2 : 0;
    f.origin.y = b.height > f.height() ? (b.height - f.height()) / 2 : 0;
    imageView->setFrame(f);
}

void KQImageAlbumCell::scrollViewWillBeginZooming(ui::ScrollView&, ui::View*) {
    if (auto d = imageDelegate.lock()) d->imageCellWillBeginZooming(*this);
}

void KQImageAlbumCell::scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) {
    imageScale *= scale;
    if (auto d = imageDelegate.lock()) d->imageCellDidEndZooming(*this);
}

// ---- KQImageAlbum ----

std::shared_ptr<KQImageAlbum> KQImageAlbum::initWithAlbumFrame(ui::Rect frame) {
    auto album = ui::makeController<KQImageAlbum>();
    // The frame has to be set before view() is called, because loadView builds the view from it.
    // setAlbumSize in turn needs the paging area that loadView creates.
    album->viewFrame = frame;
    album->view();
    // With no delegate set yet, count() is 0 and the strip has no length. After setting the
    // delegate, the owner needs reloadImage or refreshContentSize to give it one.
    album->setAlbumSize(frame.size);
    album->slideOrientation = 1;
    return album;
}

KQImageAlbum::~KQImageAlbum() {
    // Drops tiling passes still waiting; they were posted with this object as their key.
    core::RunLoop::main().cancel(this);
    if (listLoadingView) listLoadingView->removeFromSuperview();
    recycledPages.clear();
    visiblePages.clear();
}

void KQImageAlbum::loadView() {
    auto v = ui::View::create(viewFrame);
    pagingScrollView = ui::ScrollView::create(v->bounds());
    pagingScrollView->pagingEnabled = true;
    pagingScrollView->showsHorizontalScrollIndicator = false;
    pagingScrollView->showsVerticalScrollIndicator = false;
    v->addSubview(pagingScrollView);
    lastNeededPageIndex = -1;
    setView(v);
}

void KQImageAlbum::viewDidLoad() {
    pagingScrollView->setDelegate(selfPtr());
    curIndex = 0;
    isFullScreen = false;
    responsTapAction = true;
    currentScale = 1.0;
    bgColor = ui::Color::black();
    view()->setBackgroundColor(bgColor);
    pagingScrollView->setBackgroundColor(bgColor);
    orientationKeeper = 3;
    hadRotated = false;
    // Negative thresholds keep the pull past the last page switched off until refreshContentSize
    // works out real ones.
    requestPrepareViewOffset = -1;
    requestLoadingViewOffset = -1;
    recycledPages.clear();
    visiblePages.clear();
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // Lets the tap work alongside the scroll and zoom gestures without taking their touches away.
    tap->recognizesSimultaneously = true;
    tap->cancelsTouchesInView = false;
    tap->addTarget(selfPtr(), &KQImageAlbum::handleTap);
    view()->addGestureRecognizer(tap);
}

int32_t KQImageAlbum::count() {
    auto d = delegate.lock();
    return d ? std::max(0, d->imageTotalCount()) : 0;
}

// The paging area sticks out 10 points at both ends of the sliding axis, sideways for orientation
// 1 and vertically for 2, and frameForPageAtIndex insets each page by the same 10. For a 320-wide
// album, a paging step is 340 and page 1 starts at 350; at offset 340 it shows at 350 - 340 - 10 =
// 0, exactly filling the album, with 20 points between neighbours. Change both methods together.
ui::Rect KQImageAlbum::pagingFrame(ui::Point o, ui::Size s) const {
    if (slideOrientation == 1) return {o.x - 10, o.y, s.width + 20, s.height};
    if (slideOrientation == 2) return {o.x, o.y - 10, s.width, s.height + 20};
    return {o.x, o.y, s.width, s.height};
}

ui::Rect KQImageAlbum::frameForPageAtIndex(int32_t i) const {
    const ui::Rect b = pagingScrollView->bounds();
    const double W = b.width(), H = b.height();
    if (slideOrientation == 1) return {W * i + 10, b.y(), W - 20, H};
    return {b.x(), H * i + 10, W, H - 20};
}

void KQImageAlbum::setBackgroundColor(const ui::Color& color) {
    if (color == bgColor) return;
    bgColor = color;
    pagingScrollView->setBackgroundColor(color);
    view()->setBackgroundColor(color);
    for (auto& p : visiblePages) p->setBackgroundColor(color);
    for (auto& p : recycledPages) p->setBackgroundColor(color);
}

void KQImageAlbum::setAlbumSize(ui::Size size) {
    const ui::Point origin = view()->frame().origin;
    // The paging frame comes first, since refreshContentSize multiplies its bounds by the picture
    // count.
    pagingScrollView->setFrame(pagingFrame({0, 0}, size));
    refreshContentSize();
    view()->setFrame({origin.x, origin.y, size.width, size.height});
}

void KQImageAlbum::refreshContentSize() {
    const ui::Rect b = pagingScrollView->bounds();
    const int32_t n = count();
    if (slideOrientation == 1) pagingScrollView->setContentSize({b.width() * n, b.height()});
    else pagingScrollView->setContentSize({b.width(), b.height() * n});
    // The strip rests on its last page at content width minus frame width. The first view is asked
    // for 20 points beyond that, the loading view 120 beyond: three 340-wide pages give 700 and
    // 800. With no pictures both values are negative, which turns the feature off.
    requestPrepareViewOffset = pagingScrollView->contentSize().width - pagingScrollView->frame().width() + 20;
    requestLoadingViewOffset = requestPrepareViewOffset + 100;
}

void KQImageAlbum::setOrientationKeeper(int32_t orientation) {
    orientationKeeper = orientation;
    for (auto& p : recycledPages) p->orientationKeeper = orientation;
    for (auto& p : visiblePages) p->orientationKeeper = orientation;
}

std::shared_ptr<KQImageAlbumCell> KQImageAlbum::newPage() {
    auto page = KQImageAlbumCell::initWithFrame({0, 0, imageSize.width, imageSize.height});
    page->isForDocPreview = false;
    page->imageDelegate = std::static_pointer_cast<KQImageAlbumCellDelegate>(selfPtr());
    ++mPagesMade;
    return page;
}

void KQImageAlbum::configurePage(KQImageAlbumCell& page, int32_t i) {
    page.index = uint32_t(i);
    // Must come before displayImagePath, because the decode budget and the new picture view's
    // frame both come from the page's bounds.
    page.setFrame(frameForPageAtIndex(i));
    auto path = imagePathAtIndex(i);
    auto d = delegate.lock();
    if (d) d->imageWillLoad(*this, path);
    page.displayImagePath(path, imageSize);
    page.setContentOffset({0, 0}, false);
    if (d) d->imageDidLoad(*this, path, page.isSuccessLoadImage() ? 0 : -1);
}

void KQImageAlbum::tilePages() {
    if (!isViewLoaded()) return;
    const ui::Rect b = pagingScrollView->bounds();
    const int32_t n = count();
    int32_t first = 0, last = -1;
    if (slideOrientation == 1) {
        const double W = b.width();
        if (W > 0) {
            first = int32_t(std::floor(b.x() / W));
            // Subtracting 1 keeps a page at rest from counting its neighbour. With W 340, offset
            // 340 gives 679 / 340, so only page 1; offset 500 gives 500 / 340 and 839 / 340, so
            // pages 1 and 2.
            last = int32_t(std::floor((b.maxX() - 1) / W));
        }
    } else {
        const double H = b.height();
        if (H > 0) {
            first = int32_t(std::floor(b.y() / H));
            last = int32_t(std::floor((b.maxY() - 1) / H));
        }
    }
    // Pulling past either end gives indexes outside the strip. With no pictures, last becomes -1
    // and the loop below makes nothing.
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    if (first != firstNeededPageIndex || last != lastNeededPageIndex) {
        firstNeededPageIndex = first;
        lastNeededPageIndex = last;
        for (int32_t i = first; i <= last; ++i) {
            const bool shown = std::any_of(visiblePages.begin(), visiblePages.end(),
                                           [i](const auto& p) { return p->index == uint32_t(i); });
            if (!shown) {
                std::shared_ptr<KQImageAlbumCell> page;
                if (!recycledPages.empty()) {
                    page = *recycledPages.begin();
                    recycledPages.erase(recycledPages.begin());
                } else {
                    page = newPage();
                }
                page->setBackgroundColor(bgColor);
                page->orientationKeeper = orientationKeeper;
                configurePage(*page, i);
                pagingScrollView->addSubview(page);
                // The page joins the set after configurePage, so a delegate that looks it up by
                // index during imageWillLoad or imageDidLoad does not find it yet.
                visiblePages.insert(page);
            }
            // Ends as the last index of the range, which at rest is the one page on screen.
            curIndex = i;
        }
        {
            std::lock_guard<std::mutex> lock(mLock);
            // Pages that leave are only collected here; erasing them from visiblePages inside its
            // own loop would invalidate the iterator.
            for (const auto& p : visiblePages) {
                if (p->index < uint32_t(first) || p->index > uint32_t(last)) {
                    recycledPages.insert(p);
                    p->removeFromSuperview();
                }
            }
        }
        for (const auto& p : recycledPages) visiblePages.erase(p);
        // Lets go of the album's hold on the pages that left, and their decoded pictures with
        // them.
        recycledPages.clear();
    }
    // Sent on every pass, even when the range is unchanged, so a delegate can hear the same index
    // more than once.
    if (auto d = delegate.lock()) d->imageDidSlide(*this, currentImagePath(), curIndex);
}

void KQImageAlbum::scheduleTiling() {
    // The weak pointer keeps a waiting pass from prolonging the album's life. Several passes may
    // be queued; a later one that finds the same range makes no pages.
    std::weak_ptr<KQImageAlbum> weak = selfPtr();
    core::RunLoop::main().postDelayed(kTilingDelay, this, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // No page is made while the paging area still moves: the pass waits for it to rest.
        if (self->pagingScrollView->isDecelerating() || self->pagingScrollView->isDragging()) {
            self->scheduleTiling();
            return;
        }
        self->tilePages();
    });
}

void KQImageAlbum::updateImageAtIndex(int32_t index) {
    if (!visiblePages.empty()) {
        // Works on a copy because configurePage calls the delegate, which may call back into the
        // album and change the set. A page whose file is unchanged keeps its picture.
        for (const auto& p : std::vector<std::shared_ptr<KQImageAlbumCell>>(visiblePages.begin(), visiblePages.end()))
            if (p->index == uint32_t(index)) configurePage(*p, index);
        return;
    }
    auto page = newPage();
    configurePage(*page, index);
    pagingScrollView->addSubview(page);
    visiblePages.insert(page);
}

void KQImageAlbum::reloadImage() {
    currentScale = 1.0;
    for (auto& p : visiblePages) p->removeFromSuperview();
    visiblePages.clear();
    recycledPages.clear();
    for (auto v : std::vector<ui::ViewPtr>(pagingScrollView->subviews())) v->removeFromSuperview();
    listLoadingView.reset();
    isLoading = false;
    // Without this, a range equal to the last one would count as done and the emptied strip would
    // get no pages.
    lastNeededPageIndex = -1;
    // The count may have changed (a picture deleted): the strip is as long as the pictures are.
    refreshContentSize();
    // The pass is only posted here, so the slide below has set the offset by the time it runs. An
    // index given to setCurIndex beforehand thus decides which page opens.
    scheduleTiling();
    slideToIndex(curIndex, false);
}

void KQImageAlbum::slideToIndex(int32_t index, bool animated) {
    if (index < 0 || index >= count()) return;
    curIndex = index;
    const ui::Rect b = pagingScrollView->bounds();
    const ui::Point target = slideOrientation == 1 ? ui::Point{b.width() * index, 0} : ui::Point{0, b.height() * index};
    const ui::Point now = pagingScrollView->contentOffset();
    // An offset within 10 points of the target counts as being there already. In a 340-wide paging
    // area, index 2 has its target at 680.
    if (std::fabs(target.x - now.x) > 10 || std::fabs(target.y - now.y) > 10)
        pagingScrollView->setContentOffset(target, animated);
}

void KQImageAlbum::slideToNextWithAnimation(bool animated) {
    if (curIndex + 1 >= count()) return;
    slideToIndex(curIndex + 1, animated);
}

void KQImageAlbum::slideToPrevWithAnimation(bool animated) {
    if (curIndex <= 0) return;
    slideToIndex(curIndex - 1, animated);
}

// Gives null for an index that has no page at the moment, which is the usual case for pictures off
// screen.
std::shared_ptr<KQImageAlbumCell> KQImageAlbum::imageCellAtIndex(int32_t index) const {
    for (const auto& p : visiblePages)
        if (p->index == uint32_t(index)) return p;
    for (const auto& p : recycledPages)
        if (p->index == uint32_t(index)) return p;
    return nullptr;
}

std::optional<std::string> KQImageAlbum::imagePathAtIndex(int32_t index) {
    auto d = delegate.lock();
    return d ? d->imageLocalPathAtIndex(index) : std::nullopt;
}

bool KQImageAlbum::isCurrentImageExist() {
    auto p = currentImagePath();
    return p && KVFileUtility::isFileExist(*p);
}

// Includes the current zoom, as it reads the view's frame. The size is zero when the page is not
// made or has no ShowImageView, as with a GIF.
ui::Size KQImageAlbum::currentImageSize() const {
    auto page = imageCellAtIndex(curIndex);
    return page && page->imageView ? page->imageView->frame().size : ui::Size{};
}

ui::Size KQImageAlbum::contentSize() const { return pagingScrollView->contentSize(); }

void KQImageAlbum::addViewAboveImageAtIndex(const std::shared_ptr<ui::View>& v, int32_t index) {
    if (index >= count()) return;
    // With no page for the index the view is not remembered, so it will not appear when that page
    // is made later.
    if (auto page = imageCellAtIndex(index)) page->addCustomView(v);
}

void KQImageAlbum::addViewAboveImageAtPath(const std::shared_ptr<ui::View>& v, const std::string& path) {
    const int32_t n = count();
    for (int32_t i = 0; i < n; ++i) {
        // A picture without a path matches nothing, and when a path occurs twice the first index
        // wins.
        if (imagePathAtIndex(i) == path) {
            addViewAboveImageAtIndex(v, i);
            return;
        }
    }
}

void KQImageAlbum::removeCustomViewAtIndex(int32_t index) {
    if (index >= count()) return;
    if (auto page = imageCellAtIndex(index)) page->removeCustomView();
}

void KQImageAlbum::removeCustomViewAtPath(const std::string& path) {
    const int32_t n = count();
    for (int32_t i = 0; i < n; ++i) {
        if (imagePathAtIndex(i) == path) {
            removeCustomViewAtIndex(i);
            return;
        }
    }
}

void KQImageAlbum::enterFullScreenWithFrame(ui::Rect frame) {
    if (frame == view()->frame()) return;
    // Recorded once, so that a second call while already in full screen, as on a rotation, does
    // not replace the embedded frame with a full-screen one.
    if (originalFrame.width() <= 0) originalFrame = view()->frame();
    currentScale = 1.0;
    setAlbumSize(frame.size);
    // setAlbumSize keeps the old origin, so the whole frame is set after it. The reload follows
    // both, so pages are built for the new size.
    view()->setFrame(frame);
    isFullScreen = true;
    reloadImage();
    if (auto d = delegate.lock()) d->albumEnterToFullScreen(*this);
}

void KQImageAlbum::exitFullScreen() {
    if (!isFullScreen) return;
    removeListLoadingView();
    currentScale = 1.0;
    if (auto d = delegate.lock()) d->albumWillExitFromeFullScreen(*this);
    if (!CKSystem::isDeviceOnLandscape() && hadRotated) {
        orientationKeeper = orientationKeeper == 4 ? 4 : 3;
        ui::Device::current().setOrientation(orientationKeeper);
    }
    // Restored first because setAlbumSize keeps whatever origin the view has at that moment.
    view()->setFrame(originalFrame);
    setAlbumSize(originalFrame.size);
    isFullScreen = false;
    // Pages made for the full-screen size are dropped; new ones take their frames and decode
    // budgets from the embedded size.
    visiblePages.clear();
    recycledPages.clear();
    for (auto v : std::vector<ui::ViewPtr>(pagingScrollView->subviews())) v->removeFromSuperview();
    lastNeededPageIndex = -1;
    tilePages();
    slideToIndex(curIndex, false);
    if (auto d = delegate.lock()) d->albumDidExitFromeFullScreen(*this);
}

void KQImageAlbum::setScrollenabled(bool enabled) { pagingScrollView->scrollEnabled = enabled; }

void KQImageAlbum::setPagingScrollViewAutoresizeable(bool resizes) {
    pagingScrollView->setAutoresizingMask(resizes ? ui::FlexibleWidth | ui::FlexibleHeight : ui::AutoresizingNone);
}

void KQImageAlbum::cellDidEndZooming(KQImageAlbumCell& cell) {
    cellImageViewSize = cell.imageView ? cell.imageView->frame().size : ui::Size{};
    currentScale = cell.zoomScale();
}

bool KQImageAlbum::shouldAutorotateToInterfaceOrientation(int) {
    // On an iPad the album turns only while in full screen; on other devices it always may.
    if (CKSystem::isIpadDevice() && !isFullScreen) return false;
    return true;
}

void KQImageAlbum::willRotateToInterfaceOrientation(int orientation, double) {
    orientationKeeper = orientation;
    // Remembered so that exitFullScreen knows an orientation may have to be put back.
    hadRotated = true;
    if (ui::isLandscapeOrientation(orientation)) enterFullScreenWithFrame({0, 0, 480, 320});
    else enterFullScreenWithFrame({0, 0, 320, 480});
}

void KQImageAlbum::didRotateFromInterfaceOrientation(int) {
    if (auto d = delegate.lock()) d->imageDidrotate(*this, orientationKeeper);
}

void KQImageAlbum::didReceiveMemoryWarning() {
    for (auto& p : visiblePages) p->albumDidReceiveMemoryWarning();
}

void KQImageAlbum::scrollViewDidScroll(ui::ScrollView& sv) {
    auto d = delegate.lock();
    if (d) d->imageIsScrolling(*this);
    // Also skips the rest when there are too few pictures for a positive threshold.
    if (!(requestLoadingViewOffset > 0) || !d) return;
    const double x = sv.contentOffset().x;
    if (!listLoadingView && x >= requestPrepareViewOffset) {
        if (auto v = d->imageMissingPagePrepareView(*this)) {
            listLoadingView = v;
            v->setFrame({sv.contentSize().width, 0, v->frame().width(), v->frame().height()});
            sv.addSubview(v);
        }
    }
    // Replaces the first view, so a delegate that supplies no prepare view does not get as far as
    // the request. isLoading holds back further requests until reloadImage or exitFullScreen
    // resets it.
    if (!isLoading && listLoadingView && x >= requestLoadingViewOffset) {
        if (auto v = d->imageMissingPageLoadingeView(*this)) {
            // Has to precede the next line, because removeListLoadingView sets isLoading back to
            // false.
            removeListLoadingView();
            isLoading = true;
            listLoadingView = v;
            v->setFrame({sv.contentSize().width, 0, v->frame().width(), v->frame().height()});
            sv.addSubview(v);
            // Comes last, so a delegate that answers at once by calling reloadImage finds the
            // loading state complete and can clear it.
            d->imageMissingPageRequest(*this);
        }
    }
}

void KQImageAlbum::removeListLoadingView() {
    if (listLoadingView) listLoadingView->removeFromSuperview();
    listLoadingView.reset();
    isLoading = false;
}

void KQImageAlbum::scrollViewWillBeginDragging(ui::ScrollView& sv) { offset = sv.contentOffset(); }

void KQImageAlbum::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) {
    // A drag let go exactly on a page never decelerates; it is at rest now.
    if (!willDecelerate) scheduleTiling();
}

// Posted at the start of the glide; the pass keeps postponing itself until the strip stands still.
void KQImageAlbum::scrollViewWillBeginDecelerating(ui::ScrollView&) { scheduleTiling(); }

void KQImageAlbum::scrollViewDidEndDecelerating(ui::ScrollView& sv) {
    int32_t i = curIndex;
    const double x = sv.contentOffset().x;
    // Compares with the offset saved when the drag began; more than 100 points means one step.
    // From 340 to 680 the difference is 340, so the next index is reported. This only informs the
    // delegate, with the path at curIndex; curIndex itself is moved by the tiling pass.
    if (x - offset.x > 100) {
        if (i < count() - 1) ++i;
    } else if (i > 0 && offset.x - x > 100) {
        --i;
    }
    if (i != curIndex)
        if (auto d = delegate.lock()) d->imageWillSlide(*this, currentImagePath(), i);
}

void KQImageAlbum::imageCellDidEndZooming(KQImageAlbumCell& cell) {
    // Taps are ignored from the start of a zoom until this point, so a pinch is not also reported
    // as a tap.
    responsTapAction = true;
    cellDidEndZooming(cell);
}

void KQImageAlbum::beginDecodeGif() {
    if (auto d = delegate.lock()) d->beginDecodeGif();
}

void KQImageAlbum::endDecodeGif() {
    if (auto d = delegate.lock()) d->endDecodeGif();
}

void KQImageAlbum::handleTap(ui::GestureRecognizer& tap) {
    if (!responsTapAction) return;
    // In full screen, taps in the top 40 points of the view are not reported.
    if (isFullScreen && tap.locationInView(view().get()).y < 40) return;
    if (auto d = delegate.lock()) d->tapImageAlbum(*this);
}
