/*
 * Builds the paging viewer from a list of local paths or a cloud batch record and keeps its index,
 * count and title button in step with the pager. A path list is filtered in initWithPathList, so
 * viewDidLoad can decide from imageCount whether the grid button is made. The grid pushed by
 * switchToSmallPhotoView works back on this object: it moves the pager through
 * slideImageAlbumToIndex and hands over the new count through setImageCount after deleting.
 */
#include "app/viewers/PhotoViewer.h"

#include "app/base/KQUIManager.h"
#include "app/viewers/PhotoFileViewer.h"
#include "app/viewers/SmallPhotoViewer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

std::shared_ptr<PhotoViewer> PhotoViewer::photoViewerWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) {
    return PhotoFileViewer::initWithBatchRecord(record);
}

std::shared_ptr<PhotoViewer> PhotoViewer::photoViewerWithLocalPathList(const std::vector<std::string>& paths,
                                                                       const std::string& currentPath) {
    auto viewer = ui::makeController<PhotoViewer>();
    viewer->initWithPathList(paths, currentPath);
    return viewer;
}

void PhotoViewer::initWithPathList(const std::vector<std::string>& paths, const std::string& currentPath) {
    std::vector<ConsumerFileEntry> kept;
    int32_t current = -1;
    for (const auto& p : paths) {
        if (!isSupportedImageFormats(p)) continue;
        // The index is taken before the append and so counts kept pictures only: if the first of
        // three paths is filtered out and the third is currentPath, current becomes 1. The test
        // for a negative value lets the first of duplicate paths win.
        if (p == currentPath && current < 0) current = static_cast<int32_t>(kept.size());
        kept.emplace_back(p);
    }
    mConsumerFileInfo = ConsumerFileInfo::initWithList(kept, 0);
    // current is still -1 when currentPath is absent or was filtered out; the viewer then starts
    // at the first picture.
    currentIndex = std::max(0, current);
    imageCount = static_cast<int32_t>(kept.size());
}

void PhotoViewer::viewDidLoad() {
    PhotoConsumer::viewDidLoad();
    if (imageCount > 1) {
        _smallPhotoBtn = ui::Button::buttonWithType(ui::ButtonType::Custom);
        _smallPhotoBtn->setFrame(ui::Rect(270, (m_titleView->bounds().height() - 38) / 2, 38, 38));
        _smallPhotoBtn->setBackgroundImageNamed("all_picture_list_normal.png", ui::Normal);
        _smallPhotoBtn->setBackgroundImageNamed("all_picture_list_hover.png", ui::Highlighted);
        _smallPhotoBtn->addTarget(viewerPtr(), &PhotoViewer::switchToSmallPhotoView, ui::TouchUpInside);
        m_titleView->addSubview(_smallPhotoBtn);
    }
}

void PhotoViewer::viewWillAppear(bool animated) {
    PhotoConsumer::viewWillAppear(animated);
    PhotoConsumer::shouldAutorotateToInterfaceOrientation(interfaceOrientation());
}

void PhotoViewer::rotateOrientationVeritically() {
    PhotoConsumer::rotateOrientationVeritically();
    if (_smallPhotoBtn) _smallPhotoBtn->setFrame(ui::Rect(270, (m_titleView->bounds().height() - 38) / 2, 38, 38));
}

void PhotoViewer::rotateOrientationHorizontally() {
    PhotoConsumer::rotateOrientationHorizontally();
    // The button exists only if there was more than one picture at load.
    if (!_smallPhotoBtn) return;
    const ui::Size title = m_titleView->bounds().size;
    // Keeps the button 12 points off the right edge: in a title 480 wide, x is 480 - 12 - 27 =
    // 441.
    _smallPhotoBtn->setFrame(ui::Rect(title.width - 12 - 27, (title.height - 27) / 2, 27, 27));
}

void PhotoViewer::switchToSmallPhotoView() {
    stopDownloadTask();
    auto grid = SmallPhotoViewer::initWithDelegate(viewerPtr(), getLocalPathList());
    mGrid = grid;
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(grid, true);
}

void PhotoViewer::leavePhotoView() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void PhotoViewer::slideImageAlbumToIndex(int32_t index, bool animated, bool hidden) {
    if (mImageAlbum) mImageAlbum->slideToIndex(index, animated);
    if (m_titleView) m_titleView->setHidden(hidden);
    if (mBottomView) mBottomView->setHidden(hidden);
}

void PhotoViewer::setImageCount(int32_t count) {
    imageCount = count;
    // Keeps the index on a picture: index 4 with a new count of 3 becomes 2, and a count of 0
    // gives index 0. The pager takes this index before it reloads.
    if (currentIndex >= count) currentIndex = std::max(0, count - 1);
    if (mImageAlbum) {
        mImageAlbum->setCurIndex(currentIndex);
        mImageAlbum->reloadImage();
    }
}
