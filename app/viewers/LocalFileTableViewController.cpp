/*
 * Fills a table with the local paths of one file type and opens or selects them on a tap.
 * getFileList reads the user id and the type, then hands getFileListThread to startListing, with
 * threadRunning barring a second start. The table callbacks look up localFileItemArray and
 * selectedArray by row, and reloadViewData makes the table ask them again. A tap in normal mode
 * runs from didSelectRow through a short delay to clickCellAtIndexPath and
 * goToFileConsumerWithIndex, and ends in openLocalFileWithOtherApp when no viewer takes the file.
 */
#include "app/viewers/LocalFileTableViewController.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/model/FileConsumer.h"
#include "app/viewers/LocalFileNameOrder.h"
#include "app/viewers/LocalFileShadowCell.h"
#include "app/viewers/LocalFileTableViewCell.h"
#include "cloud/protocol/CkFileManager.h"
#include "common/KVFileUtility.h"
#include "lan/LwSpider.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// The received-file categories of the LAN engine.
constexpr int32_t kMusic = 0, kVideo = 1, kPicture = 2, kDocument = 3, kOther = 4;
constexpr int kGifType = 3;

}  // namespace

std::shared_ptr<LocalFileTableViewController> LocalFileTableViewController::initWithViewFrame(ui::Rect frame,
                                                                                            int32_t fileType) {
    return ui::makeController<LocalFileTableViewController>(frame, fileType);
}

void LocalFileTableViewController::viewDidLoad() {
    LocalFileBaseViewController::viewDidLoad();
    const double w = ViewFrame.size.width, h = ViewFrame.size.height;
    // The table is centred, so a page 320 wide puts it at x = 7, and it stops kActionBarHeight
    // short of the page's bottom.
    tableView = ui::TableView::create({(w - 306) / 2, 0, 306, h - kActionBarHeight});
    tableView->setBackgroundColor(ui::Color::clear());
    auto self = selfAs<LocalFileTableViewController>();
    tableView->setDataSource(self);
    tableView->setTableDelegate(self);
    tableView->showsVerticalScrollIndicator = true;
    tableView->separatorStyle = ui::CellSeparatorStyle::None;
    view()->addSubview(tableView);
}

void LocalFileTableViewController::viewDidUnload() {
    LocalFileBaseViewController::viewDidUnload();
    // The other methods that use tableView outside a table callback test it for null, so they do
    // nothing once it is released here.
    tableView.reset();
}

void LocalFileTableViewController::getFileList() {
    // Both viewWillAppear and the explorer's showTab ask for a listing; a request that comes while
    // one is running is dropped, not queued.
    if (threadRunning) return;
    startLoading();
    threadRunning = true;
    const std::string userId = CKSystem::getUserId().value_or("");
    const int32_t type = fileType;
    // Type and user id are captured by value and the function is static, so the listing code reads
    // no member of the page.
    startListing([type, userId](const std::atomic<bool>& stop) { return getFileListThread(type, userId, stop); });
}

LocalFileBaseViewController::Listing LocalFileTableViewController::getFileListThread(int32_t type,
                                                                                   const std::string& userId,
                                                                                   const std::atomic<bool>& stop) {
    // Paths from the cloud copy go in first; received records are gathered whole and add their
    // paths only after the checks further down. A type that matches no case yields an empty
    // listing.
    Listing listing;
    auto cloudCopy = cloud::CkFileManager::manager();
    auto& spider = LwSpider::defaultSpider();
    auto take = [&](const std::vector<LwFileInfoPtr>& records) {
        listing.records.insert(listing.records.end(), records.begin(), records.end());
    };
    switch (type) {
        case kAllFiles:
            listing.paths = cloudCopy->getAllLocalPathListWithUserID(userId);
            take(spider.getAllFileList());
            break;
        case kVideos:
            listing.paths = cloudCopy->getVideoLocalPathListWithUserID(userId);
            take(spider.getFileListForType(kVideo));
            break;
        case kOtherFiles: {
            listing.paths = cloudCopy->getOtherLocalPathListWithUserID(userId);
            take(spider.getFileListForType(kDocument));
            take(spider.getFileListForType(kMusic));
            take(spider.getFileListForType(kOther));
            // The engine files received GIFs under pictures, and the picture page leaves them out,
            // so they are picked out here by detected type.
            for (const auto& record : spider.getFileListForType(kPicture)) {
                if (record && KVFileUtility::detectFileType(record->mLocalPath) == kGifType) listing.records.push_back(record);
            }
            break;
        }
        default:
            return listing;
    }
    // Each record costs a look at the disk: a page that went stops here.
    for (const auto& record : listing.records) {
        if (stop.load(std::memory_order_relaxed)) return {};
        // A record that fails this test stays in listing.records without adding a path, and cloud
        // paths have no record here, so the two vectors do not match index by index.
        if (record && isListable(record->mLocalPath)) listing.paths.push_back(record->mLocalPath);
    }
    // Sorting has to follow the merge, or received files would all stand after the cloud copies.
    LocalFileNameOrder::sort(listing.paths);
    return listing;
}

void LocalFileTableViewController::reloadViewData() {
    if (tableView) tableView->reloadData();
}

int LocalFileTableViewController::numberOfRows(ui::TableView&, int) {
    // Three files give four rows, 0 to 2 for files and 3 for the shadow. The other callbacks
    // recognise the shadow by its row not being below the array size.
    return localFileItemArray.empty() ? 0 : int(localFileItemArray.size()) + 1;
}

double LocalFileTableViewController::heightForRow(ui::TableView&, ui::IndexPath path) {
    return size_t(path.row) < localFileItemArray.size() ? LocalFileTableViewCell::kRowHeight : kShadowRowHeight;
}

std::shared_ptr<ui::TableViewCell> LocalFileTableViewController::cellForRow(ui::TableView& tv, ui::IndexPath path) {
    if (size_t(path.row) >= localFileItemArray.size()) {
        auto shadow = tv.dequeueReusableCell(LocalFileShadowCell::kReuseIdentifier);
        if (!shadow) shadow = LocalFileShadowCell::initWithStyle(ui::TableViewCellStyle::Default, LocalFileShadowCell::kReuseIdentifier);
        return shadow;
    }
    const std::string identifier = "LocalFileTableView_Reuse_Identify_" + std::to_string(fileType);
    auto cell = std::dynamic_pointer_cast<LocalFileTableViewCell>(tv.dequeueReusableCell(identifier));
    if (!cell) cell = LocalFileTableViewCell::initWithReuseIdentifier(identifier, selfAs<LocalFileBaseViewController>());
    // A recycled cell still carries its old index. It is read before configureCellWithIndex
    // receives the new one, to tell that call whether the cell already stood for this row.
    const int32_t shownBefore = cell->getIndex();
    cell->setLocalPath(localFileItemArray[size_t(path.row)]);
    // A row beyond the end of selectedArray counts as not selected, so the two arrays may differ
    // in length.
    const bool selected = size_t(path.row) < selectedArray.size() && selectedArray[size_t(path.row)];
    cell->configureCellWithIndex(path.row, isEditMode || isTransMode, selected, shownBefore == path.row);
    return cell;
}

void LocalFileTableViewController::didSelectRow(ui::TableView& tv, ui::IndexPath path) {
    if (size_t(path.row) >= localFileItemArray.size()) return;
    auto cell = std::dynamic_pointer_cast<LocalFileTableViewCell>(tv.cellForRow(path));
    if (isEditMode || isTransMode) {
        const bool selected = !(size_t(path.row) < selectedArray.size() && selectedArray[size_t(path.row)]);
        if (cell) cell->setSelectStatus(selected);
        updateIsSelected(selected, path.row);
        return;
    }
    if (cell && cell->backgroundView()) {
        auto flash = ui::View::create({{0, 0}, cell->backgroundView()->bounds().size});
        flash->setBackgroundColor(kTapColor);
        cell->backgroundView()->insertSubview(flash, 0);
    }
    std::weak_ptr<LocalFileTableViewController> weak = selfAs<LocalFileTableViewController>();
    // The delay of 0.1 seconds leaves the flash time to show. The page is held weakly, so nothing
    // opens if it is gone by then.
    core::RunLoop::main().postDelayed(0.1, this, [weak, path] {
        if (auto page = weak.lock()) page->clickCellAtIndexPath(path);
    });
}

void LocalFileTableViewController::clickCellAtIndexPath(ui::IndexPath path) {
    goToFileConsumerWithIndex(path.row);
    if (!tableView) return;
    if (auto cell = tableView->cellForRow(path); cell && cell->backgroundView()) {
        // The loop runs over a copy because removing a view changes the list of subviews. It
        // clears everything in the background view, the flash included.
        for (const auto& v : std::vector<ui::ViewPtr>(cell->backgroundView()->subviews())) v->removeFromSuperview();
    }
}

void LocalFileTableViewController::goToFileConsumerWithIndex(int32_t index) {
    const auto path = getLocalPathAtIndex(index);
    if (!path) return;
    // Filled only when the tapped file is itself a picture: in a list of picture, video, picture
    // the viewer gets two paths for a picture and an empty list for the video.
    std::vector<std::string> pictures;
    if (FileConsumer::isSupportedImageFormats(*path)) {
        for (const auto& p : localFileItemArray) {
            if (FileConsumer::isSupportedImageFormats(p)) pictures.push_back(p);
        }
    }
    if (auto viewer = FileConsumer::fileConsumerWithFileName("", *path, pictures)) {
        if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(viewer, true);
        return;
    }
    openLocalFileWithOtherApp(*path);
}

void LocalFileTableViewController::openLocalFileWithOtherApp(const std::string& path) {
    if (path.empty()) return;
    // Held in a member so that the controller outlives this call while its menu is open.
    mDocInteractionController = ui::DocumentInteractionController::interactionControllerWithURL(path);
    mDocInteractionController->setDelegate(selfAs<LocalFileTableViewController>());
    auto window = KQUIManager::applicationWindow();
    // A false result means the menu was not presented, and the sheet tells the user so instead.
    if (!mDocInteractionController->presentOpenInMenuFromRect({0, 0, 0, 0}, window.get(), true)) {
        auto sheet = ui::ActionSheet::create(FileConsumer::kNoApplicationTitle,
                                             selfAs<LocalFileTableViewController>(), "确定");
        sheet->showInView(window.get());
    }
}

void LocalFileTableViewController::resetScrollViewHeight(double height) {
    if (!tableView) return;
    ui::Rect r = tableView->frame();
    r.size.height = height;
    tableView->setFrame(r);
}
