/*
 * Shows a viewer's pictures as a scrolling grid and lets the user pick some to send or delete.
 * _pathList and _selectedArray run in parallel, so whatever shortens one must shorten the other.
 * Scrolling leads to recycleViews, which attaches tiles for the indices near the visible part and
 * pools those that left it; the tiles ask this object for path and selection and report taps back.
 * Deleting goes through the weakly held viewer, which removes each file and is then given the new
 * count. Leaving pops either the grid alone or the grid and the viewer together.
 */
#include "app/viewers/SmallPhotoViewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/base/DottedLine.h"
#include "app/base/KQUIManager.h"
#include "app/model/SendTargetPickers.h"
#include "app/model/UploadInfo.h"
#include "app/viewers/PhotoViewer.h"
#include "app/viewers/SmallPhotoCell.h"
#include "lan/LwSpider.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

constexpr int kPictureCategory = 2;
constexpr double kTile = SmallPhotoCell::kSide;

std::shared_ptr<ui::Button> imageButton(const ui::Rect& frame, const char* normal, const char* hover, bool background) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setFrame(frame);
    if (background) {
        b->setBackgroundImageNamed(normal, ui::Normal);
        b->setBackgroundImageNamed(hover, ui::Highlighted);
    } else {
        b->setImageNamed(normal, ui::Normal);
        b->setImageNamed(hover, ui::Highlighted);
    }
    return b;
}

std::string countTitle(int n, int blanks) { return std::to_string(n) + std::string(static_cast<size_t>(blanks), ' '); }

}  // namespace

std::shared_ptr<SmallPhotoViewer> SmallPhotoViewer::initWithDelegate(const std::shared_ptr<PhotoViewer>& viewer,
                                                                     const std::vector<std::string>& paths) {
    auto grid = ui::makeController<SmallPhotoViewer>();
    grid->_consumerDelegate = viewer;
    grid->_pathList = paths;
    // One flag for each path, all off. The loops over _pathList read this array without a bounds
    // check, so the two sizes must stay equal.
    grid->_selectedArray.assign(paths.size(), false);
    grid->_preloadCount = kPreloadRows;
    return grid;
}

// ---- building ----

void SmallPhotoViewer::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    setTitleLayerTitle(kTitle);
    auto me = self();
    loadBottomView();

    _switchBtn = imageButton(ui::Rect(270, (44 - 38) / 2.0, 38, 38), "huge_view_normal.png", "huge_view_hover.png", true);
    _switchBtn->addTarget(me, &SmallPhotoViewer::switchToPhotoView, ui::TouchUpInside);
    titleLayerView->addSubview(_switchBtn);
    // Takes the same corner of the title bar as _switchBtn; the mode methods show one and hide the
    // other.
    _exitBtn = imageButton(ui::Rect(261, 1, 56, 42), "button_exit_normal.png", "button_exit_hover.png", true);
    _exitBtn->addTarget(me, &SmallPhotoViewer::normalModeButtonClick, ui::TouchUpInside);
    _exitBtn->setHidden(true);
    titleLayerView->addSubview(_exitBtn);
    auto back = imageButton(ui::Rect(6, (44 - 37) / 2.0, 50, 37), "setting_back_normal.png", "setting_back_hover.png", true);
    back->titleLabel()->setFont(ui::Font::system(14));
    back->addTarget(me, &SmallPhotoViewer::backBtnClick, ui::TouchUpInside);
    titleLayerView->addSubview(back);

    _scrollView = ui::ScrollView::create(ui::Rect(7, 0, 306, contentLayerViewSize.height - 50));
    _scrollView->setDelegate(me);
    _scrollView->scrollEnabled = true;
    _scrollView->showsVerticalScrollIndicator = true;
    _scrollView->setBackgroundColor(ui::Color::clear());
    contentLayerView->addSubview(_scrollView);
    _backgroundImageView = ui::ImageView::create(ui::Rect());
    _backgroundImageView->setImageNamed("local_content_background.png");
    _scrollView->insertSubview(_backgroundImageView, 0);
    _shadowImageView = ui::ImageView::create(ui::Rect());
    _shadowImageView->setImageNamed("local_content_shadow.png");
    _scrollView->addSubview(_shadowImageView);
    // The column lines lie half a point before the tile edges at 76, 152 and 228. Their shared tag
    // lets drawDottedLineWithMaxIndex stretch them and tell them from row lines, whose tag is the
    // row number.
    for (double x : {75.5, 151.5, 227.5}) {
        auto line = DottedLine::initWithFrame(ui::Rect(x, 3, 1, 76), 1);
        line->setBackgroundColor(ui::Color::clear());
        line->setTag(kVerticalLineTag);
        _scrollView->addSubview(line);
    }
    // Must come after the scroll view, its background and its shadow are made, because the content
    // size step uses the two images without a null check.
    reloadViewData();
    _shouldRefreshTimeLine = false;
}

void SmallPhotoViewer::loadBottomView() {
    auto me = self();
    _bottomView = ui::ImageView::create(ui::Rect(0, view()->bounds().height() - 47, 320, 47));
    _bottomView->setImageNamed("fp_bottom_bg.png");
    _bottomView->setUserInteractionEnabled(true);
    view()->addSubview(_bottomView);
    view()->bringSubviewToFront(_bottomView);

    _tranModeBtn = imageButton(ui::Rect(65, 8.5, 30, 30), "fp_bottom_transfer_btn.png", "fp_bottom_transfer_btn.png", false);
    _tranModeBtn->addTarget(me, &SmallPhotoViewer::tranModeBtnClick, ui::TouchUpInside);
    _bottomView->addSubview(_tranModeBtn);
    _delModeBtn = imageButton(ui::Rect(225, 8.5, 30, 30), "fp_bottom_delete_btn.png", "fp_bottom_delete_btn.png", false);
    _delModeBtn->addTarget(me, &SmallPhotoViewer::delModeBtnClick, ui::TouchUpInside);
    _bottomView->addSubview(_delModeBtn);
    // Shares its frame with _deleteBtn below; each edit mode shows one of them and hides the
    // other.
    _tranferBtn = imageButton(ui::Rect(4, 4, 244, 39), "local_transfer_normal.png", "local_transfer_hover.png", true);
    _tranferBtn->titleLabel()->setFont(ui::Font::system(14));
    _tranferBtn->setTitle(countTitle(0, 6), ui::Normal);
    _tranferBtn->addTarget(me, &SmallPhotoViewer::transferBtnClick, ui::TouchUpInside);
    _tranferBtn->setHidden(true);
    _bottomView->addSubview(_tranferBtn);
    _deleteBtn = imageButton(ui::Rect(4, 4, 244, 39), "local_delete_normal.png", "local_delete_hover.png", true);
    _deleteBtn->titleLabel()->setFont(ui::Font::system(14));
    _deleteBtn->setTitle(countTitle(0, 6), ui::Normal);
    _deleteBtn->addTarget(me, &SmallPhotoViewer::deleteBtnClick, ui::TouchUpInside);
    _deleteBtn->setHidden(true);
    _bottomView->addSubview(_deleteBtn);
    _selectAllBtn = imageButton(ui::Rect(253, 4, 63, 39), "local_all_select_normal.png", "local_all_select_hover.png", true);
    _selectAllBtn->setTag(0);
    _selectAllBtn->addTarget(me, &SmallPhotoViewer::selecAllBtnClick, ui::TouchUpInside);
    _selectAllBtn->setHidden(true);
    _bottomView->addSubview(_selectAllBtn);
    _isEditMode = false;
}

void SmallPhotoViewer::viewWillAppear(bool animated) {
    TwoLayerViewController::viewWillAppear(animated);
    // The grid is portrait only: a screen that is shown and taken away at once makes the
    // interface turn back to portrait.
    if (interfaceOrientation() != 1) {
        auto blank = ui::makeController<ui::ViewController>();
        presentModalViewController(blank, false);
        dismissModalViewControllerAnimated(false);
    }
}

// ---- the tile window ----

bool SmallPhotoViewer::isVisibleAtIndex(int i) const {
    if (!_scrollView) return false;
    const ui::Rect f = SmallPhotoCell::frameAtIndex(i);
    const double offset = _scrollView->contentOffset().y;
    const double height = _scrollView->bounds().height();
    // The window reaches _preloadCount rows past both edges, so tiles are ready before they scroll
    // in. With a count of 1, an offset of 152 and a height of 300, tiles whose top lies from 0 to
    // 528 pass, which is rows 0 to 6.
    const double margin = _preloadCount * kTile;
    if (f.y() + kTile < offset - margin) return false;
    if (f.y() > offset + height + margin) return false;
    return true;
}

void SmallPhotoViewer::recycleViews() {
    const int count = getListCount();
    // The indices in the window lie in whole rows between these two (a jump may skip past every
    // attached tile, so the window is looked for, not walked into).
    const double offset = _scrollView ? _scrollView->contentOffset().y : 0;
    const double height = _scrollView ? _scrollView->bounds().height() : 0;
    const double margin = _preloadCount * kTile;
    const int columns = SmallPhotoCell::kColumns;
    // Both bounds are rounded outward by at least a row, and isVisibleAtIndex makes the exact
    // choice. With one preload row, offset 152 and height 300, lo is 0 and hi is 32, or the last
    // index if that is smaller. An empty list gives hi = -1, so no loop attaches a tile.
    const int lo = std::max(0, static_cast<int>(std::floor((offset - margin) / kTile)) - 1) * columns;
    const int hi = std::min(count - 1, (static_cast<int>(std::floor((offset + height + margin) / kTile)) + 2) * columns);
    // _visibleArray is kept in rising index order, so its ends are the lowest and highest attached
    // tiles. The first loop walks down and inserts at the front, the second walks up and appends;
    // changing either direction would break that order.
    if (!_visibleArray.empty()) {
        for (int i = std::min(_visibleArray.front()->getIndex() - 1, hi); i >= lo; --i)
            if (isVisibleAtIndex(i)) attachCellAtIndex(i, false);
        for (int i = std::max(_visibleArray.back()->getIndex() + 1, lo); i <= hi; ++i)
            if (isVisibleAtIndex(i)) attachCellAtIndex(i, true);
    } else {
        for (int i = lo; i <= hi; ++i)
            if (isVisibleAtIndex(i)) attachCellAtIndex(i, true);
    }
    // Runs after attaching, so tiles pooled here serve the next call, not this one. The test
    // against count also retires tiles whose index lies past the end of a shortened list.
    for (auto it = _visibleArray.begin(); it != _visibleArray.end();) {
        if ((*it)->getIndex() < count && isVisibleAtIndex((*it)->getIndex())) {
            ++it;
            continue;
        }
        (*it)->removeFromSuperview();
        _reuseArray.push_back(*it);
        it = _visibleArray.erase(it);
    }
    resetScrollViewContentSize();
}

void SmallPhotoViewer::attachCellAtIndex(int i, bool fromBack) {
    std::shared_ptr<SmallPhotoCell> cell;
    if (!_reuseArray.empty()) {
        cell = _reuseArray.back();
        _reuseArray.pop_back();
        cell->setIndex(i);
    } else {
        cell = SmallPhotoCell::initWithIndex(i, self());
    }
    if (fromBack) _visibleArray.push_back(cell);
    else _visibleArray.insert(_visibleArray.begin(), cell);
    _scrollView->addSubview(cell);
    // Comes last because it looks up the path by the tile's index; for a reused tile it also
    // replaces the old picture and drops a retry meant for the old path.
    cell->configureCellWithSelectedStatus(isSelectedAtIndex(i));
}

void SmallPhotoViewer::reloadViewData() {
    // These tiles are detached without going to the pool. With the array empty, recycleViews goes
    // through the whole window and configures each tile from the current paths and flags.
    for (auto& cell : _visibleArray) cell->removeFromSuperview();
    _visibleArray.clear();
    recycleViews();
}

void SmallPhotoViewer::resetScrollViewContentSize() {
    if (!_scrollView) return;
    const int count = getListCount();
    // Rounds up so that a partly filled row counts: 9 pictures give (9 + 3) / 4 = 3 rows.
    const int rows = (count + SmallPhotoCell::kColumns - 1) / SmallPhotoCell::kColumns;
    double h = rows * kTile;
    _backgroundImageView->setFrame(ui::Rect(0, 0, 306, h));
    _shadowImageView->setFrame(ui::Rect(0, h, 306, 9));
    const double viewHeight = view()->bounds().height();
    // A short grid gets a content height above the view's so that it can still scroll: two rows
    // are 152 points, and in a 460-point view h becomes 461. The background and shadow were placed
    // before this, so they keep the true height of the rows.
    if (h > 0 && h < viewHeight) h = viewHeight + 1;
    _scrollView->setContentSize(ui::Size{306, h + 9});
    drawDottedLineWithMaxIndex(rows - 1);
}

// n is the number of gaps between rows, one less than the rows. An empty grid passes -1 and
// returns here with its lines untouched, which is why dropPictures removes them itself.
void SmallPhotoViewer::drawDottedLineWithMaxIndex(int n) {
    if (n < 0 || !_scrollView) return;
    const double width = _scrollView->bounds().width();
    std::vector<bool> present(static_cast<size_t>(n), false);
    // Walks a copy of the subview list, because removeFromSuperview changes the original during
    // the loop.
    for (auto& sub : std::vector<ui::ViewPtr>(_scrollView->subviews())) {
        auto line = std::dynamic_pointer_cast<DottedLine>(sub);
        if (!line) continue;
        if (line->tag() == kVerticalLineTag) {
            const ui::Rect f = line->frame();
            // Starting at y = 3, the line ends at the bottom of the last row: for 3 rows n is 2,
            // the height is 225 and the end is 228.
            line->setFrame(ui::Rect(f.x(), f.y(), f.width(), n * kTile + 73));
            line->setNeedsDisplay();
        } else if (line->tag() >= n) {
            line->removeFromSuperview();
        } else if (line->tag() >= 0) {
            present[static_cast<size_t>(line->tag())] = true;
        }
    }
    // Adds only the row lines not found above, so repeated calls while scrolling do not pile up
    // duplicates.
    for (int k = 0; k < n; ++k) {
        if (present[static_cast<size_t>(k)]) continue;
        auto line = DottedLine::initWithFrame(ui::Rect(0, k * kTile + 75.5, width, 1), 0);
        line->setBackgroundColor(ui::Color::clear());
        line->setTag(k);
        _scrollView->addSubview(line);
    }
}

void SmallPhotoViewer::scrollViewDidScroll(ui::ScrollView&) { recycleViews(); }

// ---- selection ----

bool SmallPhotoViewer::fileExistsAt(const std::string& path) { return LwFileManager::isFileExist(path); }

void SmallPhotoViewer::showNotice(const std::string& message) {
    KVAlertView::initWithTitle("", message, {}, "知道了", std::nullopt)->show();
}

bool SmallPhotoViewer::isSelectedAtIndex(int i) const {
    // An index outside the array reads as not selected.
    return i >= 0 && i < static_cast<int>(_selectedArray.size()) && _selectedArray[static_cast<size_t>(i)];
}

bool SmallPhotoViewer::tryToSetSelect(bool selected, int i) {
    const auto path = getLocalPathAtIndex(i);
    // Checked for deselecting as well as selecting. An index outside the list has no path and is
    // refused with the same notice as a file that is not on the device.
    if (!path || !fileExistsAt(*path)) {
        showNotice(kNotLocalMessage);
        return false;
    }
    _selectedArray[static_cast<size_t>(i)] = selected;
    updateButtonsUI();
    return true;
}

bool SmallPhotoViewer::resetSelectedArray(bool selected) {
    // Clearing cannot fail, so the file check and the notice below concern selecting all only.
    if (!selected) {
        std::fill(_selectedArray.begin(), _selectedArray.end(), false);
        return true;
    }
    for (size_t i = 0; i < _pathList.size(); ++i)
        if (!_selectedArray[i] && fileExistsAt(_pathList[i])) _selectedArray[i] = true;
    // Pictures without a local file are skipped silently; the call fails only if nothing at all is
    // selected afterwards. Flags set earlier count too.
    if (getSelectedCount() > 0) return true;
    showNotice(kNoneLocalMessage);
    return false;
}

int SmallPhotoViewer::getSelectedCount() const {
    return static_cast<int>(std::count(_selectedArray.begin(), _selectedArray.end(), true));
}

std::vector<std::string> SmallPhotoViewer::getSelectedPathList() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < _pathList.size(); ++i)
        if (_selectedArray[i]) out.push_back(_pathList[i]);
    return out;
}

std::optional<std::string> SmallPhotoViewer::getLocalPathAtIndex(int i) const {
    if (i < 0 || i >= getListCount()) return std::nullopt;
    return _pathList[static_cast<size_t>(i)];
}

// Compares the exact path string and returns the first match, or null if the spider's picture list
// has none.
std::shared_ptr<LwFileInfo> SmallPhotoViewer::getSpiderFileWithLocalPath(const std::string& path) {
    for (const auto& f : LwSpider::defaultSpider().getFileListForType(kPictureCategory))
        if (f && f->mLocalPath == path) return f;
    return nullptr;
}

// ---- modes ----

void SmallPhotoViewer::updateButtonsUI() {
    const int n = getSelectedCount();
    if (_deleteBtn) _deleteBtn->setTitle(countTitle(n, 6), ui::Normal);
    if (_tranferBtn) _tranferBtn->setTitle(countTitle(n, 5), ui::Normal);
}

void SmallPhotoViewer::tranModeBtnClick() {
    // Both edit modes set this same flag; only the button left visible tells sending from
    // deleting, so tiles behave alike in either.
    _isEditMode = true;
    _tranModeBtn->setHidden(true);
    _delModeBtn->setHidden(true);
    _deleteBtn->setHidden(true);
    _switchBtn->setHidden(true);
    _tranferBtn->setHidden(false);
    _selectAllBtn->setHidden(false);
    _exitBtn->setHidden(false);
}

void SmallPhotoViewer::delModeBtnClick() {
    _isEditMode = true;
    _tranModeBtn->setHidden(true);
    _delModeBtn->setHidden(true);
    _tranferBtn->setHidden(true);
    _switchBtn->setHidden(true);
    _deleteBtn->setHidden(false);
    _selectAllBtn->setHidden(false);
    _exitBtn->setHidden(false);
}

void SmallPhotoViewer::setSelectAllState(bool offersClear) {
    _selectAllBtn->setBackgroundImageNamed(offersClear ? "local_all_unselect_normal.png" : "local_all_select_normal.png",
                                           ui::Normal);
    _selectAllBtn->setBackgroundImageNamed(offersClear ? "local_all_unselect_hover.png" : "local_all_select_hover.png",
                                           ui::Highlighted);
    // The tag is the state selecAllBtnClick reads: 1 means the next press clears, 0 means it
    // selects all. It must change together with the images.
    _selectAllBtn->setTag(offersClear ? 1 : 0);
}

void SmallPhotoViewer::normalModeButtonClick() {
    _isEditMode = false;
    _tranferBtn->setHidden(true);
    _deleteBtn->setHidden(true);
    _selectAllBtn->setHidden(true);
    _exitBtn->setHidden(true);
    _tranModeBtn->setHidden(false);
    _delModeBtn->setHidden(false);
    _switchBtn->setHidden(false);
    // The flags are cleared before the reload at the end, so the tiles come back without ticks.
    resetSelectedArray(false);
    setSelectAllState(false);
    _tranferBtn->setTitle(countTitle(0, 6), ui::Normal);
    _deleteBtn->setTitle(countTitle(0, 6), ui::Normal);
    reloadViewData();
}

void SmallPhotoViewer::selecAllBtnClick() {
    if (_selectAllBtn->tag() != 0) {
        resetSelectedArray(false);
        setSelectAllState(false);
    } else if (resetSelectedArray(true)) {
        setSelectAllState(true);
    }
    reloadViewData();
    updateButtonsUI();
}

void SmallPhotoViewer::transferBtnClick() {
    if (getSelectedCount() == 0) {
        showNotice(kNothingSelectedMessage);
        return;
    }
    auto request = std::make_shared<SendFilesDictionary>();
    request->localFileList = getSelectedPathList();
    SendTargetPickers::pushPicker(KQUIManager::mainNavigationController(), request);
}

void SmallPhotoViewer::deleteBtnClick() {
    const int n = getSelectedCount();
    if (n == 0) {
        showNotice(kNothingSelectedMessage);
        return;
    }
    // In UTF-8 the fixed text takes 27 bytes, and an int adds at most 11 characters and the
    // terminator 1, so 64 bytes are enough. A longer text would be cut by snprintf.
    char message[64];
    std::snprintf(message, sizeof message, "确定要删除这%d项吗？", n);
    auto alert = KVAlertView::initWithTitle("删除提示", std::string(message),
                                            std::static_pointer_cast<KVAlertViewDelegate>(self()), "取消", "确定");
    alert->setTag(kDeleteAlertTag);
    alert->show();
}

void SmallPhotoViewer::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    // The tag ties the answer to the delete question; cancelling leaves the selection as it is.
    if (alertView.tag() == kDeleteAlertTag && buttonIndex == KVAlertView::kConfirmIndex) didDeleteSelectedFile();
}

void SmallPhotoViewer::didDeleteSelectedFile() {
    auto viewer = _consumerDelegate.lock();
    // The index moves on only past a picture that stays, since an erase brings the next one to the
    // same place: with A, B, C and the first two selected, A and then B are removed at 0 and C
    // ends there. The viewer is given these shifted indices, so its own list has to shrink in
    // step.
    for (size_t i = 0; i < _pathList.size();) {
        if (!_selectedArray[i]) {
            ++i;
            continue;
        }
        // A picture the viewer could not remove stays, selected, and the walk goes on past it.
        if (!viewer || !viewer->deleteFileAtIndex(static_cast<int32_t>(i))) {
            ++i;
            continue;
        }
        _pathList.erase(_pathList.begin() + static_cast<long>(i));
        _selectedArray.erase(_selectedArray.begin() + static_cast<long>(i));
    }
    // Set before the empty case, because backBtnClick reads it to decide whether to post the
    // timeline refresh.
    _shouldRefreshTimeLine = true;
    if (_pathList.empty()) {
        backBtnClick();
        return;
    }
    resetSelectedArray(false);
    // Given once after all removals, so the viewer clamps its index and reloads against the final
    // count.
    if (viewer) viewer->setImageCount(getListCount());
    updateButtonsUI();
    reloadViewData();
}

void SmallPhotoViewer::dropPictures() {
    // The lists are emptied first, so the tile reload inside normalModeButtonClick finds nothing
    // to attach. Before the view is loaded this is all that is needed, as the buttons and scroll
    // view do not exist yet.
    _pathList.clear();
    _selectedArray.clear();
    if (!isViewLoaded()) return;
    if (_isEditMode) normalModeButtonClick();
    // The lines between rows go with the rows.
    for (auto& sub : std::vector<ui::ViewPtr>(_scrollView->subviews()))
        if (std::dynamic_pointer_cast<DottedLine>(sub)) sub->removeFromSuperview();
    resetScrollViewContentSize();
    updateButtonsUI();
    reloadViewData();
}

// ---- leaving ----

void SmallPhotoViewer::noteSlideToIndex(int i) {
    if (auto viewer = _consumerDelegate.lock()) {
        // The viewer hears of the slide before its pager moves. The move is not animated and hides
        // the viewer's bars; the grid is popped afterwards, revealing the chosen picture.
        if (viewer->mImageAlbum) viewer->imageWillSlide(*viewer->mImageAlbum, std::nullopt, i);
        viewer->slideImageAlbumToIndex(i, false, true);
    }
    switchToPhotoView();
}

// Pops the grid alone and returns to the viewer beneath, unlike backBtnClick, which leaves both.
void SmallPhotoViewer::switchToPhotoView() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void SmallPhotoViewer::backBtnClick() {
    if (_shouldRefreshTimeLine) {
        core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
        // Announced once: the viewer leaving with the grid has nothing more to tell.
        if (auto viewer = _consumerDelegate.lock()) viewer->_shouldRefreshTimeLine = false;
    }
    if (auto nav = KQUIManager::mainNavigationController()) {
        // The first pop takes the grid away without animation and the second takes the viewer with
        // one, so the user sees a single step back.
        nav->popViewControllerAnimated(false);
        nav->popViewControllerAnimated(true);
    }
}
