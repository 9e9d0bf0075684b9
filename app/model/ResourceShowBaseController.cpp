/*
 * Turns the reader's groups into sections of selectable entries and maps those entries onto rows
 * of four tiles. Each section keeps its full entry list beside mSectionNumber, the count currently
 * shown: folding sets that number to 0 and leaves the list and its marks intact. Row counts and
 * index lookups use the number, while header texts and tile filling use the list. Changes to marks
 * or folding reach the screen through reloadData, which builds the rows again from this state.
 */
#include "app/model/ResourceShowBaseController.h"

#include "app/base/DottedLine.h"
#include "app/base/KQUIManager.h"
#include "app/model/AlbumBackupCoverView.h"
#include "app/model/LocalBackupCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

ResourceShowBaseController::~ResourceShowBaseController() {
    if (mTableView) {
        mTableView->setDataSource(nullptr);
        mTableView->setTableDelegate(nullptr);
    }
    // The cover may lie on another controller's view, which would keep it on screen after this
    // controller is gone.
    if (mAlbumBackupCoverView) mAlbumBackupCoverView->removeFromSuperview();
}

void ResourceShowBaseController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    configTitleLayer();
    // A view that loads a second time gets a new table, so the old one is taken off first.
    if (mTableView) mTableView->removeFromSuperview();
    auto me = std::static_pointer_cast<ResourceShowBaseController>(shared_from_this());
    mTableView = ui::TableView::create(contentLayerView->bounds(), ui::TableViewStyle::Plain);
    mTableView->separatorStyle = ui::CellSeparatorStyle::None;
    mTableView->setBackgroundColor(ui::Color::clear());
    mTableView->rowHeight = kRowHeight;
    mTableView->setDataSource(me);
    mTableView->setTableDelegate(me);
    contentLayerView->addSubview(mTableView);
}

void ResourceShowBaseController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mBrokenFileList.clear();
}

// The entries are new but the photo items inside them are the reader's own objects, so upload
// status carries over while marks start afresh. Section headers go with the old sections and are
// made again when the table asks for them.
void ResourceShowBaseController::arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) {
    mFiltItemList.clear();
    for (auto& group : groups) {
        if (!group) continue;
        auto section = std::make_shared<TableViewSectionItem>();
        section->mSectionName = group->mGroupName;
        section->mSectionNumber = static_cast<int32_t>(group->mIamgeList.size());
        for (auto& item : group->mIamgeList) {
            auto entry = EdeitFileItem::init();
            entry->mFileItem = item;
            section->mSectionList.push_back(entry);
        }
        mFiltItemList.push_back(section);
    }
    if (mTableView) mTableView->reloadData();
}

int ResourceShowBaseController::filtItemListCount() const {
    int n = 0;
    for (auto& s : mFiltItemList) n += s->mSectionNumber;
    return n;
}

void ResourceShowBaseController::updateHeaderViewFileCount() {
    for (auto& s : mFiltItemList) {
        auto header = s->mSectionHeaderView;
        // Headers are made on demand, so a section that has not been displayed yet has none;
        // viewForHeader gives it the current count later.
        if (!header || header->subviews().empty()) continue;
        if (auto label = std::dynamic_pointer_cast<ui::Label>(header->subviews().front()))
            label->setText(s->mSectionName + " (" + std::to_string(s->mSectionList.size()) + ")");
    }
}

// Finds the section for an index that runs through the shown entries of all sections. With shown
// counts 3, 0 (folded) and 5, index 4 leaves 1 after the first section, passes the folded one and
// gives section 2. An index past the end gives the number of sections, which is no valid section.
int32_t ResourceShowBaseController::getSectionWithLocalIndex(int32_t index) const {
    int32_t section = 0;
    for (auto& s : mFiltItemList) {
        if (index < s->mSectionNumber) return section;
        index -= s->mSectionNumber;
        ++section;
    }
    return section;
}

// The companion of getSectionWithLocalIndex: in the same example index 4 gives position 1 within
// section 2.
int32_t ResourceShowBaseController::getSectionIndexWithLocalIndex(int32_t index) const {
    for (auto& s : mFiltItemList) {
        if (index < s->mSectionNumber) return index;
        index -= s->mSectionNumber;
    }
    return index;
}

int32_t ResourceShowBaseController::getRowCountWithSection(int32_t section) const {
    if (section < 0 || section >= static_cast<int32_t>(mFiltItemList.size())) return 0;
    int32_t n = mFiltItemList[static_cast<size_t>(section)]->mSectionNumber;
    // The take-photo tile uses one place, so 8 photos fill 9 places and need (9 + 3) / 4 = 3 rows
    // instead of 2. A folded or empty section gets no extra place and so has 0 rows.
    if (mMode == 1 && section == 0 && n > 0) ++n;
    return (n + kTilesPerRow - 1) / kTilesPerRow;
}

int ResourceShowBaseController::numberOfSections(ui::TableView&) { return static_cast<int>(mFiltItemList.size()); }

int ResourceShowBaseController::numberOfRows(ui::TableView&, int section) { return getRowCountWithSection(section); }

ui::ViewPtr ResourceShowBaseController::viewForHeader(ui::TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(mFiltItemList.size())) return nullptr;
    auto& item = mFiltItemList[static_cast<size_t>(section)];
    if (!item->mSectionHeaderView) {
        item->mSectionHeaderView = TabelViewSectionHeaderView::init();
        item->mSectionHeaderView->makeUI();
        item->mSectionHeaderView->mDelegate = std::static_pointer_cast<ResourceShowBaseController>(shared_from_this());
    }
    auto& header = item->mSectionHeaderView;
    header->mLabel->setText(item->mSectionName + " (" + std::to_string(item->mSectionList.size()) + ")");
    // The header reports taps with this number, so it is set again each time the header is handed
    // out.
    header->mSection = section;
    return header;
}

void ResourceShowBaseController::TabelViewSectionHeaderViewClick(int32_t section, bool retractSection) {
    if (section < 0 || section >= static_cast<int32_t>(mFiltItemList.size())) return;
    auto& item = mFiltItemList[static_cast<size_t>(section)];
    const bool last = section == static_cast<int32_t>(mFiltItemList.size()) - 1;
    // A folded section shows its separator line unless it is the last one; an open section hides
    // it.
    if (retractSection) {
        item->mSectionNumber = 0;
        if (item->mSectionHeaderView) item->mSectionHeaderView->mSeparateLine->setHidden(last);
    } else {
        item->mSectionNumber = static_cast<int32_t>(item->mSectionList.size());
        if (item->mSectionHeaderView) item->mSectionHeaderView->mSeparateLine->setHidden(true);
    }
    if (mTableView) mTableView->reloadData();
}

std::shared_ptr<LocalBackupCell> ResourceShowBaseController::fillRow(ui::TableView& tv, ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<LocalBackupCell>(tv.dequeueReusableCell(LocalBackupCell::kIdentifier));
    if (cell) {
        cell->clearEntries();
    } else {
        cell = ui::make<LocalBackupCell>();
        // The mode must be in place before makeUI, which passes it on to the tiles.
        cell->mViewControlerModel = mMode;
        cell->makeUI();
    }
    // An unknown section gives a row without entries, which callers can still use because its
    // tiles exist.
    if (path.section < 0 || path.section >= static_cast<int>(mFiltItemList.size())) return cell;
    const auto& list = mFiltItemList[static_cast<size_t>(path.section)]->mSectionList;
    // Positions outside the list give null, so the last row may be partly empty.
    auto entryAt = [&list](int k) { return k >= 0 && k < static_cast<int>(list.size()) ? list[size_t(k)] : nullptr; };
    const bool takePhotoFirst = mMode == 1 && path.section == 0;
    if (takePhotoFirst && path.row == 0 && !list.empty()) {
        auto& camera = cell->mTiles[0];
        camera->setEntry(nullptr);
        camera->mImageView->setImageNamed("takepic_tosend.png");
        camera->mImageView->setTag(kCameraTileTag);
        for (int i = 1; i < kTilesPerRow; ++i) cell->mFileInfos[size_t(i)] = entryAt(i - 1);
    } else {
        // The take-photo tile shifts later rows back by one. In mode 1 row 0 shows entries 0 to 2,
        // row 1 starts at 4 * 1 - 1 = 3 and row 2 at 7; without that tile row 2 starts at 8.
        const int k = takePhotoFirst && path.row > 0 ? 4 * path.row - 1 : 4 * path.row;
        for (int i = 0; i < kTilesPerRow; ++i) cell->mFileInfos[size_t(i)] = entryAt(k + i);
    }
    for (size_t i = 0; i < size_t(kTilesPerRow); ++i) {
        // Places without an entry are skipped, which also leaves the take-photo tile as it was set
        // up above.
        if (!cell->mFileInfos[i]) continue;
        cell->mTiles[i]->setEntry(cell->mFileInfos[i]);
    }
    return cell;
}

std::shared_ptr<ui::TableViewCell> ResourceShowBaseController::cellForRow(ui::TableView& tv, ui::IndexPath path) {
    auto cell = fillRow(tv, path);
    for (size_t i = 0; i < size_t(kTilesPerRow); ++i)
        if (cell->mFileInfos[i]) cell->mTiles[i]->getThumail();
    // Runs after fillRow because it reads mFileInfos to link the photos to their tiles and choose
    // the overlays.
    cell->updateCellInfo();
    cell->contentView()->setBackgroundColor(ui::Color::clear());
    cell->setBackgroundColor(ui::Color::clear());
    cell->selectionStyle = ui::CellSelectionStyle::None;
    return cell;
}

void ResourceShowBaseController::tileTapped(const EdeitFileItemPtr& entry) {
    // A temporary tile receives the tap, so this works for entries whose row is not on screen. The
    // result is kept in the entry, and the reload below shows it on the visible tiles.
    auto tile = UIImageViewAdditions::initWithFrame(ui::Rect(0, 0, 76, 76), entry, mMode);
    if (!entry) tile->mImageView->setTag(kCameraTileTag);
    ui::TapGestureRecognizer tap;
    tap.setState(ui::GestureRecognizer::State::Ended);
    tile->OnImageViewTaped(tap);
    if (mTableView) mTableView->reloadData();
}

// The delegate and the observer registration are in place before the spinner starts, so the cover
// can follow the batch and report its end. If there is no top controller, the cover goes onto this
// screen's own view.
void ResourceShowBaseController::presentCover(const std::shared_ptr<AlbumBackupCoverView>& cover) {
    mAlbumBackupCoverView = cover;
    cover->mDelegate = std::static_pointer_cast<ResourceShowBaseController>(shared_from_this());
    auto nav = KQUIManager::mainNavigationController();
    auto top = nav ? nav->topViewController() : nullptr;
    auto host = top ? top->view() : view();
    host->addSubview(cover);
    LocalAlbumManager::instance()->addObserver(cover);
    cover->beginWaitting();
}

void ResourceShowBaseController::showCoverView() {
    // A stored cover means one is already up; hideCoverView clears the pointer and so lets the
    // next batch show a new one.
    if (mAlbumBackupCoverView) return;
    presentCover(AlbumBackupCoverView::initWithFrame(ui::Rect(0, 0, 320, 460)));
}

void ResourceShowBaseController::hideCoverView() {
    if (!mAlbumBackupCoverView) return;
    // Observers are matched by address, so the cover is unregistered while the pointer still holds
    // it. These steps end the registration and the links but do not take the view off its
    // superview.
    LocalAlbumManager::instance()->removeObserver(mAlbumBackupCoverView.get());
    mAlbumBackupCoverView->mDelegate.reset();
    mAlbumBackupCoverView.reset();
}
