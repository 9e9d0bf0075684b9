/*
 * Keeps a list of local paths with a parallel array of selection flags, and deletes, uploads or
 * sends the flagged entries. Index i means the same entry in both arrays, so code that changes the
 * length of one must change the other. startListing gathers paths on a background thread and posts
 * them to the main run loop, where getFileListThreadFinish replaces paths, records and flags
 * together. Edit mode (delete) and transfer mode (send) show an action bar at the bottom; normal
 * mode shortens the view so that the bar is clipped.
 */
#include "app/viewers/LocalFileBaseViewController.h"

#include <ctime>
#include <filesystem>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/model/SendTargetPickers.h"
#include "app/model/UploadInfo.h"
#include "app/model/UploadManager.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/tools/Util.h"
#include "common/KVFileUtility.h"
#include "common/kv_common.h"
#include "lan/LwSpider.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// Adds a slash only where the folder lacks one: "/a" and "/a/" joined with "b.jpg" both give
// "/a/b.jpg". An empty folder gives "/b.jpg".
std::string joinCloudPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The peer id followed by the local time as fourteen digits, year first and down to the second;
// the buffer has room to spare for them and the terminator.
std::string uploadBatchId() {
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y%m%d%H%M%S", &local);
    return cloud::Util::getPeerId() + when;
}

}  // namespace

LocalFileBaseViewController::LocalFileBaseViewController(ui::Rect viewFrame) : ViewFrame(viewFrame) {}

// The join waits until the listing work returns, so work that is slow to look at its stop flag
// holds up the destruction of the page.
LocalFileBaseViewController::~LocalFileBaseViewController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    stopListingThread();
}

// Negative and past-the-end indexes give nullopt: with three entries, 0 to 2 return a path.
std::optional<std::string> LocalFileBaseViewController::getLocalPathAtIndex(int32_t index) const {
    if (index < 0 || size_t(index) >= localFileItemArray.size()) return std::nullopt;
    return localFileItemArray[size_t(index)];
}

void LocalFileBaseViewController::loadView() { setView(ui::View::create(ViewFrame)); }

void LocalFileBaseViewController::viewDidLoad() {
    const double h = ViewFrame.size.height;
    // Clipping is what hides the action bar. The bar starts at h - kActionBarHeight, exactly where
    // the shortened view ends, and would be drawn below the view without it.
    view()->setClipsToBounds(true);
    auto self = selfAs<LocalFileBaseViewController>();

    bottomView = ui::View::create({0, h - kActionBarHeight, 320, kActionBarHeight});
    bottomView->setBackgroundColor(ui::Color::gray());
    // Buttons start hidden. applyMode reveals the select button and one of the delete and send
    // buttons, which share the same frame.
    auto barButton = [&](ui::Rect frame, const std::string& normal, const std::string& hover) {
        auto b = ui::Button::create(frame);
        b->setBackgroundImageNamed(normal, ui::Normal);
        b->setBackgroundImageNamed(hover, ui::Highlighted);
        b->setHidden(true);
        bottomView->addSubview(b);
        return b;
    };
    delBtn = barButton({4, 4, 244, 39}, "local_delete_normal", "local_delete_hover");
    delBtn->setTitle("0      ", ui::Normal);
    delBtn->titleLabel()->setFont(ui::Font::system(14));
    delBtn->addTarget(self, &LocalFileBaseViewController::deleteBtnClick, ui::TouchUpInside);
    sentBtn = barButton({4, 4, 244, 39}, "local_transfer_normal", "local_transfer_hover");
    sentBtn->setTitle("0      ", ui::Normal);
    sentBtn->titleLabel()->setFont(ui::Font::system(14));
    sentBtn->addTarget(self, &LocalFileBaseViewController::sentSelectedFile, ui::TouchUpInside);
    selectBtn = barButton({253, 4, 63, 39}, "local_all_select_normal", "local_all_select_hover");
    // The tag holds the toggle state: 0 means the next press selects all, 1 that it clears all.
    selectBtn->setTag(0);
    selectBtn->addTarget(self, &LocalFileBaseViewController::selectButtonClick, ui::TouchUpInside);
    view()->addSubview(bottomView);

    // Built but not attached: startLoading adds it to the view and stopLoading takes it out.
    loadingView = ui::ImageView::create({60, (h - 100) / 2, 200, 100});
    loadingView->setBackgroundColor(ui::Color::clear());
    activityView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::Gray);
    activityView->setFrame({87, 25, 25, 25});
    activityView->startAnimating();
    loadingView->addSubview(activityView);
    auto label = ui::Label::create({0, 50, 200, 50});
    label->setText(kLoadingText);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::system(12));
    label->setBackgroundColor(ui::Color::clear());
    loadingView->addSubview(label);

    // The action bar lies below the visible part until a mode shows it.
    ui::Rect frame = ViewFrame;
    frame.size.height = h - kActionBarHeight;
    view()->setFrame(frame);

    // A weak reference, so the registration does not keep the page alive.
    std::weak_ptr<LocalFileBaseViewController> weak = self;
    core::NotificationCenter::defaultCenter().addObserver(kDeleteLocalImageNotification, [weak](const core::Notification&) {
        if (auto page = weak.lock()) page->getFileList();
    }, this);

    // A mode chosen before the view existed was stored as a flag only, and is applied now that the
    // buttons exist. With neither flag set, switchToNormalMode returns at once and the shortened
    // frame set above stays.
    if (isEditMode) switchToEditMode();
    else if (isTransMode) switchToTransferMode();
    else switchToNormalMode();
}

void LocalFileBaseViewController::viewDidUnload() {
    // The entries go with the selection; the next listing fills both again.
    localFileItemArray.clear();
    selectedArray.clear();
    bottomView.reset();
    delBtn.reset();
    sentBtn.reset();
    selectBtn.reset();
    loadingView.reset();
    activityView.reset();
    // viewDidLoad registers again, so an observer kept here would be doubled after the next load.
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

// Finds the spider's record for a path, or null for a file it has none for. didDeleteSelectedFiles
// uses the answer to choose how to remove the file.
LwFileInfoPtr LocalFileBaseViewController::isMemberOfSpidePath(const std::string& path) const {
    for (const auto& record : mItemFromSpider) {
        if (record && record->mLocalPath == path) return record;
    }
    return nullptr;
}

// ---- delete ----

void LocalFileBaseViewController::showNothingSelectedAlert() {
    KVAlertView::initWithTitle("", kNothingSelected, {}, "知道了", std::nullopt)->show();
}

void LocalFileBaseViewController::deleteBtnClick() {
    const int32_t n = getSelectCount();
    if (n == 0) {
        showNothingSelectedAlert();
        return;
    }
    auto alert = KVAlertView::initWithTitle("删除提示", "确定要删除这" + std::to_string(n) + "项吗？",
                                            selfAs<LocalFileBaseViewController>(), "取消", "确定");
    // The tag lets the click handler tell this question from other alerts that report to the same
    // delegate.
    alert->setTag(kDeleteAlertTag);
    alert->show();
}

void LocalFileBaseViewController::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    if (alertView.tag() == kDeleteAlertTag && buttonIndex == KVAlertView::kConfirmIndex) didDeleteSelectedFiles();
}

// True for an absolute path with a real last component whose parent folder, once resolved, is
// Documents/Kalverno or lies below it. "Documents/Kalverno/a/../b.mp4" passes;
// "Documents/Kalverno/../x" fails, because its parent resolves to Documents. A failure to resolve
// either side counts as no.
bool LocalFileBaseViewController::isDeletablePath(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path p(path);
    const fs::path name = p.filename();
    // A path ending in a slash has an empty last component and is refused here.
    if (!p.is_absolute() || name.empty() || name == "." || name == "..") return false;
    // The folder the entry lies in, resolved; the entry itself is not followed (a link is
    // removed as a link).
    const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) return false;
    // The root is resolved as well: a link on the way to Documents would otherwise make the two
    // sides differ for a file that does lie inside.
    const fs::path root = fs::weakly_canonical(fs::path(core::AppHome::documents()) / "Kalverno", ec);
    if (ec) return false;
    auto r = root.begin();
    auto f = folder.begin();
    // Compares whole components, not text, so a folder "Kalverno2" does not pass for one inside
    // "Kalverno". If the folder runs out first, it lies above the root.
    for (; r != root.end(); ++r, ++f) {
        if (f == folder.end() || *r != *f) return false;
    }
    return true;
}

void LocalFileBaseViewController::didDeleteSelectedFiles() {
    bool failed = false;
    // The index moves on only past entries that stay, because erasing one shifts the next into its
    // place. With a, b, c listed and a, b selected, both are erased at i = 0 and c is then stepped
    // over.
    for (size_t i = 0; i < localFileItemArray.size() && i < selectedArray.size();) {
        if (!selectedArray[i]) {
            ++i;
            continue;
        }
        const std::string path = localFileItemArray[i];
        bool removed = false;
        if (isDeletablePath(path)) {
            if (auto record = isMemberOfSpidePath(path)) {
                removed = LwSpider::defaultSpider().removeLocalFile(*record);
            } else {
                std::error_code ec;
                // symlink_status does not follow links, so a link to a folder can be removed,
                // while a real folder is refused, even an empty one that remove would delete.
                // remove also returns false for a file that is not there, which leaves the entry
                // listed as failed.
                removed = !std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)) &&
                          std::filesystem::remove(path, ec) && !ec;
            }
        }
        if (!removed) {
            // Kept, still selected: nothing is lost silently.
            failed = true;
            ++i;
            continue;
        }
        localFileItemArray.erase(localFileItemArray.begin() + long(i));
        selectedArray.erase(selectedArray.begin() + long(i));
    }
    // Flags still set after the loop belong to entries that could not be removed, so the bar now
    // shows their number.
    updateButtonsUI();
    if (selectBtn && localFileItemArray.empty()) selectBtn->setEnabled(false);
    reloadViewData();
    if (failed) KVAlertView::initWithTitle("", kDeleteFailed, {}, "知道了", std::nullopt)->show();
}

// ---- upload and send ----

std::vector<std::shared_ptr<UploadInfo>> LocalFileBaseViewController::uploadInfoListWithLocalPathList(
    const std::vector<std::string>& paths) const {
    std::vector<std::shared_ptr<UploadInfo>> infos;
    // Taken once before the loop, so that all files of one call share the id even if the clock
    // moves on to the next second meanwhile.
    const std::string batch = uploadBatchId();
    const std::string userId = CKSystem::getUserId().value_or("");
    for (const auto& path : paths) {
        auto info = UploadInfo::create();
        info->mLocalPath = path;
        std::string folder;
        // Images are tested first, then videos; whatever is neither goes to the audio folder.
        if (KVFileUtility::isImageFile(path)) folder = cloud::CkFileManager::getImageCloudPath();
        else if (KVFileUtility::isVedioFile(path)) folder = cloud::CkFileManager::getVideoCloudPath();
        else folder = cloud::CkFileManager::getAudioCloudPath();
        info->mCloudPath = joinCloudPath(folder, core::files::lastPathComponent(path));
        info->mBatchID = batch;
        info->isRecordFile = false;
        const int64_t size = core::files::fileSize(path);
        // The size is signed and can fail to be positive; a negative one cast directly would
        // become a huge unsigned number.
        info->mFileSize = size > 0 ? uint64_t(size) : 0;
        // A path that yields no cid still gets its entry, with an empty string here.
        info->mCid = kv_common::getCidWithFilePath(path).value_or("");
        info->mUserID = userId;
        infos.push_back(info);
    }
    return infos;
}

// Unlike sentSelectedFile it raises no alert for an empty selection; it then just clears the flags
// and reloads.
void LocalFileBaseViewController::uploadSelectedFile() {
    auto infos = uploadInfoListWithLocalPathList(getSelectedList());
    if (!infos.empty()) {
        UploadManager::defautManger()->uploadFileWithInfo(infos);
    }
    resetSelectedArray(false);
    reloadViewData();
}

void LocalFileBaseViewController::sentSelectedFile() {
    if (getSelectCount() == 0) {
        showNothingSelectedAlert();
        return;
    }
    auto request = std::make_shared<SendFilesDictionary>();
    request->localFileList = getSelectedList();
    SendTargetPickers::pushPicker(KQUIManager::mainNavigationController(), request);
    // The request already holds its own copy of the paths, so clearing the flags does not affect
    // it.
    for (size_t i = 0; i < selectedArray.size(); ++i) selectedArray[i] = false;
    updateButtonsUI();
    reloadViewData();
}

// ---- selection ----

void LocalFileBaseViewController::showSelectAllPictures(bool allSelected) {
    // Picture and tag change together, because selectButtonClick goes by the tag while the user
    // goes by the picture.
    if (!selectBtn) return;
    const std::string kind = allSelected ? "local_all_unselect" : "local_all_select";
    selectBtn->setBackgroundImageNamed(kind + "_normal", ui::Normal);
    selectBtn->setBackgroundImageNamed(kind + "_hover", ui::Highlighted);
    selectBtn->setTag(allSelected ? 1 : 0);
}

// Goes by the tag, not by the count. If all were selected and the user has since unticked one row,
// the tag is still 1, and a press clears the rest instead of ticking that row again.
void LocalFileBaseViewController::selectButtonClick() {
    if (!selectBtn) return;
    const bool selectAll = selectBtn->tag() != 1;
    for (size_t i = 0; i < selectedArray.size(); ++i) selectedArray[i] = selectAll;
    showSelectAllPictures(selectAll);
    reloadViewData();
    updateButtonsUI();
}

// Adds the view on each call because stopLoading removes it. Before the view is loaded it does
// nothing.
void LocalFileBaseViewController::startLoading() {
    if (!loadingView || !isViewLoaded()) return;
    view()->addSubview(loadingView);
    view()->bringSubviewToFront(loadingView);
    loadingView->setHidden(false);
}

void LocalFileBaseViewController::stopLoading() {
    if (loadingView) loadingView->removeFromSuperview();
}

// Reads no files: it brings the bar and the rows in line with the list already held. Every entry
// ends up selected, with the button's tag set to match, so the next press clears them.
void LocalFileBaseViewController::getFileList() {
    if (selectBtn) selectBtn->setEnabled(!localFileItemArray.empty());
    resetSelectedArray(true);
    showSelectAllPictures(true);
    updateButtonsUI();
    reloadViewData();
    stopLoading();
}

// ---- modes ----

void LocalFileBaseViewController::applyMode(bool edit) {
    if (edit) isEditMode = true;
    else isTransMode = true;
    if (!isViewLoaded()) return;
    sentBtn->setHidden(edit);
    delBtn->setHidden(!edit);
    selectBtn->setHidden(false);
    // The full frame brings the bar's strip back inside the clipped view.
    view()->setFrame(ViewFrame);
    selectBtn->setEnabled(!localFileItemArray.empty());
    resetSelectedArray(true);
    showSelectAllPictures(true);
    updateButtonsUI();
    reloadViewData();
}

void LocalFileBaseViewController::switchToEditMode() { applyMode(true); }

void LocalFileBaseViewController::switchToTransferMode() { applyMode(false); }

void LocalFileBaseViewController::switchToNormalMode() {
    if (!isEditMode && !isTransMode) return;
    isEditMode = false;
    isTransMode = false;
    if (!isViewLoaded()) {
        for (size_t i = 0; i < selectedArray.size(); ++i) selectedArray[i] = false;
        return;
    }
    // The buttons are not hidden again; the shorter frame cuts off the whole bar.
    ui::Rect frame = ViewFrame;
    frame.size.height -= kActionBarHeight;
    view()->setFrame(frame);
    // Both ways end with nothing selected. With the tag at 1 the button's picture has to turn back
    // too, which selectButtonClick does along with the flags.
    if (selectBtn && selectBtn->tag() == 1) selectButtonClick();
    else resetSelectedArray(false);
    reloadViewData();
}

// Refreshes the counts but not the select button; a caller that wants its picture and tag to match
// calls showSelectAllPictures as well.
void LocalFileBaseViewController::resetSelectedArray(bool selected) {
    for (size_t i = 0; i < selectedArray.size(); ++i) selectedArray[i] = selected;
    updateButtonsUI();
}

int32_t LocalFileBaseViewController::getSelectCount() const {
    int32_t n = 0;
    for (bool b : selectedArray) n += b ? 1 : 0;
    return n;
}

std::vector<std::string> LocalFileBaseViewController::getSelectedList() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < localFileItemArray.size() && i < selectedArray.size(); ++i) {
        if (selectedArray[i]) out.push_back(localFileItemArray[i]);
    }
    return out;
}

// Sets both titles whichever button is showing, so a change of mode does not reveal an old count.
void LocalFileBaseViewController::updateButtonsUI() {
    const std::string n = std::to_string(getSelectCount());
    if (delBtn) delBtn->setTitle(n + "      ", ui::Normal);
    if (sentBtn) sentBtn->setTitle(n + "     ", ui::Normal);
}

// An index outside the array is ignored. The select button keeps its tag, even if this change
// makes all entries selected or none.
void LocalFileBaseViewController::updateIsSelected(bool selected, int32_t index) {
    if (index < 0 || size_t(index) >= selectedArray.size()) return;
    selectedArray[size_t(index)] = selected;
    updateButtonsUI();
}

// ---- listing ----

bool LocalFileBaseViewController::isListable(const std::string& path) {
    // Folders, missing files and empty files are left out; a size of 0 fails the last test.
    return !path.empty() && core::files::isRegularFile(path) && core::files::fileSize(path) > 0;
}

// Raises the flag before joining, so that work which checks it can end early. On return no listing
// thread is running, which startListing relies on: assigning to a std::thread that is still
// joinable would end the program.
void LocalFileBaseViewController::stopListingThread() {
    if (mListingStop) mListingStop->store(true);
    if (mListingThread.joinable()) mListingThread.join();
}

// Runs work on its own thread, giving it just the stop flag. The base destructor joins after a
// subclass's members are gone, so work should carry copies of what it needs.
void LocalFileBaseViewController::startListing(std::function<Listing(const std::atomic<bool>& stop)> work) {
    // threadRunning was clear, so an earlier thread has delivered and is ending.
    stopListingThread();
    std::weak_ptr<LocalFileBaseViewController> weak = selfAs<LocalFileBaseViewController>();
    mListingStop = std::make_shared<std::atomic<bool>>(false);
    mListingThread = std::thread([weak, stop = mListingStop, work = std::move(work)] {
        Listing listing = work(*stop);
        // A stopped run drops its result and posts nothing.
        if (stop->load()) return;
        // The page is locked on the main loop, not on the worker. If the worker held the last
        // reference, the destructor would run there and the thread would try to join itself. A
        // page destroyed meanwhile just discards the listing.
        core::RunLoop::main().post([weak, listing = std::move(listing)]() mutable {
            if (auto page = weak.lock()) page->getFileListThreadFinish(std::move(listing));
        });
    });
}

void LocalFileBaseViewController::getFileListThreadFinish(Listing listing) {
    localFileItemArray = std::move(listing.paths);
    mItemFromSpider = std::move(listing.records);
    // What counts here is the length, which must equal that of the paths; getFileList sets the
    // values below.
    selectedArray.assign(localFileItemArray.size(), false);
    threadRunning = false;
    // The qualified name picks this class's version even where a subclass has its own. One that
    // starts a listing would otherwise be entered again from each finish.
    LocalFileBaseViewController::getFileList();
}
