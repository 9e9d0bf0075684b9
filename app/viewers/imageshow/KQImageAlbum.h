#pragma once
// KQImageAlbum: the paging picture view embedded by the picture viewer (and the timeline's photo
// viewers). The owner (the delegate) supplies the number of pictures and the local path of each;
// the album makes pages only for the range on screen (one at rest, two while a swipe shows the
// neighbour), releases a page as soon as it leaves the range, and reports what comes, what has
// come, taps, and pulls past the last page.
//
// KQImageAlbumCell is one page: a zooming scroll area (0.5x to 2x) whose zoomed view is the
// page's ShowImageView. A page decodes its picture for what it can show: at most the pixels of
// the page at the largest zoom, and never more than the large-picture budget, so paging through
// camera-sized pictures never holds a full decode. A GIF shows its first frame in a picture view
// sized to it. A file that does not decode stays on disk and its page shows a placeholder.
// Main thread only.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class KQImageAlbum;
class KQImageAlbumCell;

class KQImageAlbumDelegate {
public:
    virtual ~KQImageAlbumDelegate() = default;
    virtual int32_t imageTotalCount() = 0;
    virtual std::optional<std::string> imageLocalPathAtIndex(int32_t index) = 0;
    virtual void imageIsScrolling(KQImageAlbum&) {}
    virtual void imageWillLoad(KQImageAlbum&, const std::optional<std::string>& path) {}
    virtual void imageDidLoad(KQImageAlbum&, const std::optional<std::string>& path, int32_t errorCode) {}
    virtual void imageWillSlide(KQImageAlbum&, const std::optional<std::string>& path, int32_t index) {}
    virtual void imageDidSlide(KQImageAlbum&, const std::optional<std::string>& path, int32_t index) {}
    virtual void albumEnterToFullScreen(KQImageAlbum&) {}
    virtual void albumWillExitFromeFullScreen(KQImageAlbum&) {}
    virtual void albumDidExitFromeFullScreen(KQImageAlbum&) {}
    virtual void tapImageAlbum(KQImageAlbum&) {}
    virtual void imageDidrotate(KQImageAlbum&, int32_t toInterfaceOrientation) {}
    // The views shown past the last page; a delegate without them answers nullptr.
    virtual std::shared_ptr<ui::View> imageMissingPagePrepareView(KQImageAlbum&) { return nullptr; }
    virtual std::shared_ptr<ui::View> imageMissingPageLoadingeView(KQImageAlbum&) { return nullptr; }
    virtual void imageMissingPageRequest(KQImageAlbum&) {}
    virtual void beginDecodeGif() {}
    virtual void endDecodeGif() {}
};

class KQImageAlbumCellDelegate {
public:
    virtual ~KQImageAlbumCellDelegate() = default;
    virtual void imageCellWillBeginZooming(KQImageAlbumCell&) {}
    virtual void imageCellDidEndZooming(KQImageAlbumCell&) {}
    virtual void beginDecodeGif() {}
    virtual void endDecodeGif() {}
};

// Draws one picture: at its own size in the middle when it is smaller than the view both ways,
// else scaled to fit with its proportions kept.
class ShowImageView : public ui::View {
public:
    explicit ShowImageView(ui::Rect frame = ui::Rect()) : ui::View(frame) {}
    static std::shared_ptr<ShowImageView> create(ui::Rect frame) { return ui::make<ShowImageView>(frame); }
    std::string className() const override { return "ShowImageView"; }
    void setImageToShow(gfx::PicturePtr picture);
    const gfx::PicturePtr& imageToShow() const { return mImageToShow; }
    // Where the picture lands in a view of the given size.
    static ui::Rect drawRectFor(ui::Size view, ui::Size picture);
    void draw(gfx::Canvas& canvas, ui::Rect rect) override;
    std::string pictureForDump() const override;

private:
    // The renderer draws the whole tree each frame, so the view keeps what it shows; the page
    // made it no larger than the page can display.
    gfx::PicturePtr mImageToShow;
};

class KQImageAlbumCell : public ui::ScrollView, public ui::ScrollViewDelegate {
public:
    explicit KQImageAlbumCell(ui::Rect frame = ui::Rect());
    static std::shared_ptr<KQImageAlbumCell> initWithFrame(ui::Rect frame) { return ui::make<KQImageAlbumCell>(frame); }
    void didCreate() override;
    std::string className() const override { return "KQImageAlbumCell"; }

    void displayImagePath(const std::optional<std::string>& path, ui::Size size);
    void updateImage() { doLoadImage(); }
    bool isSuccessLoadImage() const { return imageView != nullptr; }
    void addCustomView(const std::shared_ptr<ui::View>& view);
    void removeCustomView();
    void clearImageView();
    void clearContents();
    void setupFileWithWebView(const std::string& path);
    void adjustImageViewWithImageSize(double width, double height);
    // The large-picture path: the page's picture view laid out for a picture of w x h pixels.
    void albumDidReceiveMemoryWarning() {}

    // The most pixels a page decodes for a picture: its own area at the largest zoom on a
    // double-density screen, within the large-picture budget.
    int64_t displayPixelBudget() const;

    void layoutSubviews() override;
    std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override { return imageView; }
    void scrollViewWillBeginZooming(ui::ScrollView&, ui::View*) override;
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) override;

    std::shared_ptr<ShowImageView> imageView;
    double imageScale = 1.0;
    uint32_t index = 0;
    // The path the page shows.
    std::shared_ptr<const std::string> imagePath;
    // Shows a GIF's first frame (the page's picture of a GIF file).
    std::shared_ptr<ui::ImageView> webView;
    // Shown in place of a picture that does not decode.
    std::shared_ptr<ui::ImageView> placeholderView;
    std::shared_ptr<ui::View> customView;
    ui::Size imageSize;
    ui::Point originCenter;
    bool isForDocPreview = false;
    std::weak_ptr<KQImageAlbumCellDelegate> imageDelegate;
    int32_t orientationKeeper = 0;

    static constexpr const char* kPlaceholderPicture = "icon_picture.png";

private:
    void doLoadImage();
    void showPlaceholder();
    // Size and modification time of the file as the page last loaded it; none when it was missing.
    std::optional<std::pair<int64_t, int64_t>> mLoadedFile;
};

class KQImageAlbum : public ui::ViewController, public ui::ScrollViewDelegate, public KQImageAlbumCellDelegate {
public:
    static std::shared_ptr<KQImageAlbum> initWithAlbumFrame(ui::Rect frame);
    ~KQImageAlbum() override;
    std::string className() const override { return "KQImageAlbum"; }
    void loadView() override;
    void viewDidLoad() override;

    void setCurIndex(int32_t index) { curIndex = index; }
    void setImageSize(ui::Size size) { imageSize = size; }
    void setDelegate(const std::shared_ptr<KQImageAlbumDelegate>& d) { delegate = d; }
    void setSlideOrientation(int32_t o) { slideOrientation = o; }
    void setBackgroundColor(const ui::Color& color);
    void setAlbumSize(ui::Size size);
    void setOrientationKeeper(int32_t orientation);
    void reloadImage();
    void updateImageAtIndex(int32_t index);
    void slideToIndex(int32_t index, bool animated);
    void slideToNextWithAnimation(bool animated);
    void slideToPrevWithAnimation(bool animated);
    std::shared_ptr<KQImageAlbumCell> imageCellAtIndex(int32_t index) const;
    std::optional<std::string> imagePathAtIndex(int32_t index);
    std::optional<std::string> currentImagePath() { return imagePathAtIndex(curIndex); }
    bool isCurrentImageExist();
    ui::Size currentImageSize() const;
    ui::Size contentSize() const;
    void addViewAboveImageAtIndex(const std::shared_ptr<ui::View>& view, int32_t index);
    void addViewAboveImageAtPath(const std::shared_ptr<ui::View>& view, const std::string& path);
    void removeCustomViewAtIndex(int32_t index);
    void removeCustomViewAtPath(const std::string& path);
    void enterFullScreenWithFrame(ui::Rect frame);
    void exitFullScreen();
    void setScrollenabled(bool enabled);
    void setPagingScrollViewAutoresizeable(bool resizes);
    void refreshContentSize();
    void cellDidEndZooming(KQImageAlbumCell& cell);

    // The tiling pass: pages for the range on screen, none for the rest.
    void tilePages();

    // Rotation as a screen of its own.
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void willRotateToInterfaceOrientation(int orientation, double duration) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    void didReceiveMemoryWarning() override;

    // ---- scroll delegate of the paging area ----
    void scrollViewDidScroll(ui::ScrollView& sv) override;
    void scrollViewWillBeginDragging(ui::ScrollView& sv) override;
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) override;
    void scrollViewWillBeginDecelerating(ui::ScrollView& sv) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& sv) override;
    // ---- the pages' delegate ----
    void imageCellWillBeginZooming(KQImageAlbumCell&) override { responsTapAction = false; }
    void imageCellDidEndZooming(KQImageAlbumCell& cell) override;
    void beginDecodeGif() override;
    void endDecodeGif() override;

    std::shared_ptr<ui::ScrollView> pagingScrollView;
    std::set<std::shared_ptr<KQImageAlbumCell>> recycledPages;
    std::set<std::shared_ptr<KQImageAlbumCell>> visiblePages;
    int32_t curIndex = 0;
    bool isFullScreen = false;
    std::weak_ptr<KQImageAlbumDelegate> delegate;
    ui::Rect originalFrame;
    ui::Size imageSize;
    int32_t slideOrientation = 1;
    ui::Size cellImageViewSize;
    double currentScale = 1.0;
    ui::Color bgColor = ui::Color::black();
    int32_t orientationKeeper = 3;
    bool isForPPTPreview = false;
    bool responsTapAction = true;
    std::shared_ptr<ui::View> listLoadingView;
    bool isLoading = false;
    double requestPrepareViewOffset = -1;
    double requestLoadingViewOffset = -1;
    ui::Rect viewFrame;
    ui::Point offset;
    bool hadRotated = false;
    int32_t firstNeededPageIndex = 0;
    int32_t lastNeededPageIndex = -1;

    // Pages made since the album was created (a measure for tests and the benchmark).
    size_t pagesMadeForTesting() const { return mPagesMade; }

private:
    std::shared_ptr<KQImageAlbum> selfPtr() { return std::static_pointer_cast<KQImageAlbum>(shared_from_this()); }
    int32_t count();
    ui::Rect pagingFrame(ui::Point origin, ui::Size size) const;
    ui::Rect frameForPageAtIndex(int32_t index) const;
    void configurePage(KQImageAlbumCell& page, int32_t index);
    std::shared_ptr<KQImageAlbumCell> newPage();
    void scheduleTiling();
    void removeListLoadingView();
    void handleTap(ui::GestureRecognizer& tap);
    std::mutex mLock;
    size_t mPagesMade = 0;
};
