/*
 * Shows pictures in a scrolling grid four tiles wide and makes tiles only for the rows near the
 * visible window. A listing ends up in localFileItemArray, and reloadViewData then rebuilds the
 * tiles through recycleViews. That method moves tiles between _visibleArray, which is kept in
 * rising index order without gaps, and _reuseArray, which holds detached ones. It finishes by
 * fitting the content size, background, shadow and dotted lines to the number of rows.
 */
#include "app/viewers/LocalPictureViewController.h"

#include <algorithm>
#include <cmath>

#include "app/base/CKSystem.h"
#include "app/base/DottedLine.h"
#include "app/base/KQUIManager.h"
#include "app/model/FileConsumer.h"
#include "app/viewers/LocalPictureCell.h"
#include "cloud/protocol/CkFileManager.h"
#include "common/KVFileUtility.h"
#include "lan/LwSpider.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace {
constexpr double kSide = LocalPictureCell::kSide;
constexpr double kShadowHeight = 9.5;
constexpr double kGridWidth = 306;
constexpr int32_t kPictureCategory = 2;
constexpr int kGifType = 3;
}  // namespace

std::shared_ptr<LocalPictureViewController> LocalPictureViewController::initWithViewFrame(ui::Rect frame) {
    return ui::makeController<LocalPictureViewController>(frame);
}

void LocalPictureViewController::viewDidLoad() {
    LocalFileBaseViewController::viewDidLoad();
    const double h = ViewFrame.size.height;
    _scrollView = ui::ScrollView::create({7, 0, kGridWidth, h - kActionBarHeight});
    _scrollView->setBackgroundColor(ui::Color::clear());
    _scrollView->scrollEnabled = true;
    _scrollView->showsVerticalScrollIndicator = true;
    _scrollView->setDelegate(selfAs<LocalPictureViewController>());
    view()->addSubview(_scrollView);
    // Each one-point line straddles a column edge at 76, 152 or 228. The height given here is
    // provisional, as drawDottedLineWithMaxIndex sets it to fit the rows.
    for (double x : {75.5, 151.5, 227.5}) {
        auto line = DottedLine::initWithFrame({x, 4, 1, kSide}, 1);
        line->setBackgroundColor(ui::Color::clear());
        line->setTag(kDottedLineTag);
        _scrollView->addSubview(line);
    }
    _backgroundImageView = ui::ImageView::create();
    _backgroundImageView->setImageNamed("local_content_background");
    _scrollView->insertSubview(_backgroundImageView, 0);
    // Not attached yet; resetScrollViewContentSize adds it once there is a picture and takes it
    // away when the list is empty.
    _shadowImageView = ui::ImageView::create();
    _shadowImageView->setImageNamed("local_content_shadow");
}

void LocalPictureViewController::viewDidUnload() {
    LocalFileBaseViewController::viewDidUnload();
    _scrollView.reset();
    // The tiles belong to the released scroll view, so both arrays are emptied with it.
    _visibleArray.clear();
    _reuseArray.clear();
    _backgroundImageView.reset();
    _shadowImageView.reset();
}

void LocalPictureViewController::getFileList() {
    // A request made during a running listing is dropped.
    if (threadRunning) return;
    startLoading();
    threadRunning = true;
    const std::string userId = CKSystem::getUserId().value_or("");
    // The user id is copied into the task and the listing function is static, so the work does not
    // depend on page members.
    startListing([userId](const std::atomic<bool>& stop) { return getFileListThread(userId, stop); });
}

LocalFileBaseViewController::Listing LocalPictureViewController::getFileListThread(const std::string& userId,
                                                                                 const std::atomic<bool>& stop) {
    Listing listing;
    // Cloud paths come first and received ones follow in the engine's order; unlike the table
    // page, nothing is sorted here.
    listing.paths = cloud::CkFileManager::manager()->getImageLocalPathListWithUserID(userId);
    listing.records = LwSpider::defaultSpider().getFileListForType(kPictureCategory);
    // Each record costs a look at the disk and at the file's head: a page that went stops here.
    for (const auto& record : listing.records) {
        if (stop.load(std::memory_order_relaxed)) return {};
        // This test comes before the type detection, so a file that is not listable is not opened
        // for it.
        if (!record || !isListable(record->mLocalPath)) continue;
        // Received GIFs belong to the page of other files, which picks them out by the same type.
        if (KVFileUtility::detectFileType(record->mLocalPath) == kGifType) continue;
        listing.paths.push_back(record->mLocalPath);
    }
    return listing;
}

void LocalPictureViewController::reloadViewData() {
    // recycleViews leaves tiles that are still in view untouched, so after a change of list or
    // selection they would show old content. Dropping them all first forces each one to be filled
    // anew.
    for (auto& cell : _visibleArray) cell->removeFromSuperview();
    _visibleArray.clear();
    recycleViews();
}

bool LocalPictureViewController::isVisibleAtIndex(int32_t index) const {
    if (!_scrollView) return false;
    const double y = double(index / 4) * kSide;
    const double o = _scrollView->contentOffset().y;
    const double height = _scrollView->frame().size.height;
    const double m = double(_preloadCount) * kSide;
    // A tile that just touches the window counts as visible. With offset 200, height 300 and no
    // preload, rows with y from 124 to 500 pass: rows 2 (152) to 6 (456).
    return !(y + kSide < o - m || y > o + height + m);
}

// The index must lie inside localFileItemArray. The caller picks the end of _visibleArray that
// keeps the indices rising.
void LocalPictureViewController::attachCellAtIndex(int32_t index, bool fromBack) {
    std::shared_ptr<LocalPictureCell> cell;
    if (!_reuseArray.empty()) {
        cell = _reuseArray.back();
        _reuseArray.pop_back();
        cell->setIndex(index);
    } else {
        cell = LocalPictureCell::initWithIndex(index, selfAs<LocalFileBaseViewController>());
    }
    if (fromBack) _visibleArray.push_back(cell);
    else _visibleArray.insert(_visibleArray.begin(), cell);
    _scrollView->addSubview(cell);
    // The path has to be set before makeUIWithEditMode, which looks up the thumbnail by it.
    cell->setLocalPath(localFileItemArray[size_t(index)]);
    const bool selected = size_t(index) < selectedArray.size() && selectedArray[size_t(index)];
    cell->makeUIWithEditMode(isEditMode || isTransMode, selected);
}

void LocalPictureViewController::recycleViews() {
    if (!_scrollView) return;
    const int32_t count = int32_t(localFileItemArray.size());
    // Tiles that left the window go back for reuse first, so that after a jump of any length
    // the tiles still shown are one run of indices, and what is missing lies before or after it.
    for (auto it = _visibleArray.begin(); it != _visibleArray.end();) {
        // The index is checked against the count as well, because the list may have become shorter
        // since the tile was made.
        if ((*it)->getIndex() < count && isVisibleAtIndex((*it)->getIndex())) {
            ++it;
            continue;
        }
        (*it)->removeFromSuperview();
        _reuseArray.push_back(*it);
        it = _visibleArray.erase(it);
    }
    // The first row that can show, from the offset (the preload margin included).
    const double top = _scrollView->contentOffset().y - double(_preloadCount) * kSide;
    // Starts one row early because a row whose lower edge is exactly at the top still counts as
    // visible. At offset 400 without preload, floor(5.26) - 1 = 4 gives index 16, and the loop
    // below moves on to 20. A negative offset is held at row 0.
    int32_t first = std::max(0, int32_t(std::floor(top / kSide)) - 1) * 4;
    while (first < count && !isVisibleAtIndex(first)) ++first;
    if (_visibleArray.empty()) {
        for (int32_t i = first; i < count && isVisibleAtIndex(i); ++i) attachCellAtIndex(i, true);
    } else {
        // Going down from the first tile and inserting at the front keeps the order rising.
        for (int32_t i = _visibleArray.front()->getIndex() - 1; i >= first && isVisibleAtIndex(i); --i)
            attachCellAtIndex(i, false);
        for (int32_t i = _visibleArray.back()->getIndex() + 1; i < count && isVisibleAtIndex(i); ++i)
            attachCellAtIndex(i, true);
    }
    resetScrollViewContentSize();
}

void LocalPictureViewController::resetScrollViewContentSize() {
    if (!_scrollView) return;
    const int32_t n = int32_t(localFileItemArray.size());
    // Rounds up to whole rows: 9 pictures give 12 / 4 = 3 rows, and none give 0.
    const int32_t rows = (n + 3) / 4;
    double d = 0;
    if (n > 0) {
        _scrollView->addSubview(_shadowImageView);
        d = rows * kSide;
    } else {
        _shadowImageView->removeFromSuperview();
    }
    // The background and shadow take the true height of the rows, so they are placed before d is
    // raised below.
    _backgroundImageView->setFrame({0, 0, kGridWidth, d});
    _shadowImageView->setFrame({0, d, kGridWidth, kShadowHeight});
    const double pageHeight = view()->frame().size.height;
    // A short grid is made taller than the page so that it can still be scrolled. Three rows are
    // 228 high; on a page of 387 the content becomes 388 + 9.5 = 397.5.
    if (d > 0 && d < pageHeight) d = pageHeight + 1;
    _scrollView->setContentSize({kGridWidth, d + kShadowHeight});
    // Lines run between rows, so three rows need two of them; an empty grid passes -1.
    drawDottedLineWithMaxIndex(rows - 1);
}

void LocalPictureViewController::drawDottedLineWithMaxIndex(int32_t maxIndex) {
    // The column lines start at y = 4, so for three rows 2 * 76 + 72 = 224 ends them at 228, the
    // bottom of the grid. For an empty grid the sum is -4 and is held at 0.
    const double lineHeight = std::max(0.0, maxIndex * kSide + 72);
    std::vector<int> have;
    // A copy is walked because lines are removed on the way. Row lines carry their row number as
    // tag, so kDottedLineTag must not equal a row number in use.
    for (const auto& v : std::vector<ui::ViewPtr>(_scrollView->subviews())) {
        if (!std::dynamic_pointer_cast<DottedLine>(v)) continue;
        if (v->tag() == kDottedLineTag) {
            ui::Rect r = v->frame();
            r.size.height = lineHeight;
            v->setFrame(r);
            v->setNeedsDisplay();
        } else if (v->tag() < 0 || v->tag() >= maxIndex) {
            v->removeFromSuperview();  // a row line no longer wanted
        } else {
            have.push_back(v->tag());
        }
    }
    for (int u = 0; u < maxIndex; ++u) {
        if (std::find(have.begin(), have.end(), u) != have.end()) continue;
        auto line = DottedLine::initWithFrame({0, (u + 1) * kSide - 0.5, _scrollView->frame().size.width, 1}, 0);
        line->setBackgroundColor(ui::Color::clear());
        line->setTag(u);
        _scrollView->addSubview(line);
    }
}

void LocalPictureViewController::resetScrollViewHeight(double height) {
    if (!_scrollView) return;
    ui::Rect r = _scrollView->frame();
    r.size.height = height;
    _scrollView->setFrame(r);
}

void LocalPictureViewController::goToFileConsumerWithIndex(int32_t index) {
    const auto path = getLocalPathAtIndex(index);
    if (!path || !FileConsumer::isSupportedImageFormats(*path)) return;
    // The viewer gets the page's whole list without filtering, while the table page first picks
    // the pictures out of its mixed list.
    auto viewer = FileConsumer::fileConsumerWithFileName("", *path, localFileItemArray);
    auto nav = KQUIManager::mainNavigationController();
    if (viewer && nav) nav->pushViewController(viewer, true);
}
