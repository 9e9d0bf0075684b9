/*
 * Shows the transfers with one device from a snapshot of its task list and turns taps into
 * opening, downloading, sending or deleting files. The snapshot in groupary and the check marks in
 * mSelMarkArray share section and row indexes, and editSelectList holds the chosen records by
 * pointer, so the three must change together. analysisTaskList reads the list again and brings the
 * marks in line, which is why it comes before a table reload. A repeating timer runs that pair,
 * and sends, a finished task or a change of device run it at once. Downloads, alert buttons and
 * cell check boxes report back through the delegate methods.
 */
#include "app/transfer/TransferDevInteractionViewController.h"

#include <ctime>
#include <filesystem>

#include "app/base/KQUIManager.h"
#include "app/model/FileConsumer.h"
#include "app/model/KVUsageReport.h"
#include "app/transfer/TransferHooks.h"
#include "app/transfer/TransferRelay.h"
#include "app/transfer/TransferSendListDevViewPlugController.h"
#include "cloud/protocol/CkHosts.h"
#include "common/kv_common.h"
#include "lan/LwSpider.h"
#include "lan/task/LwTaskCodes.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// Matches records across two reads of the task list. A new read can bring new record objects, so
// pointers do not carry over and task id, name and local path together serve as the identity.
bool sameFile(const LwFileInfo& a, const LwFileInfo& b) {
    return a.mTaskId == b.mTaskId && a.mName == b.mName && a.mLocalPath == b.mLocalPath;
}

// The host of an http(s) URL, lower-cased; "" for any other URL.
std::string httpHost(const std::string& url) {
    // Peels the URL from the outside in. After the scheme, "user@box:8080/a" becomes
    // "user@box:8080", then "box:8080", then "box".
    std::string rest;
    if (url.rfind("http://", 0) == 0) rest = url.substr(7);
    else if (url.rfind("https://", 0) == 0) rest = url.substr(8);
    else return {};
    // The authority is cut off before the search for '@', so an '@' in the path or query cannot be
    // taken for the end of the user part.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    // A bracketed IPv6 literal has colons of its own, so it is kept whole, brackets included,
    // before the port cut below. Without a closing bracket, find gives npos, npos + 1 wraps to 0
    // and the result is "", which callers treat as no host.
    if (!rest.empty() && rest[0] == '[') return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

// A place among the received files: under the folder of its own kind, named without "." or
// ".." steps (a stored row names it; the row is only trusted that far).
bool isReceivedFilePath(const std::string& path) {
    // A NUL inside the string would end the path early in C file calls, so the place checked here
    // and the place written could differ.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const std::string home = LwFileManager().getSpiderHomePathForType(LwFileManager::categoryOfFile(path));
    // The home folder depends on the file's own category. The size test also turns down the folder
    // itself, since a path must name something beyond the prefix.
    if (home.empty() || path.size() <= home.size() || path.compare(0, home.size(), home) != 0) return false;
    // The comparison is purely textual and never touches the disk, so it works for a file that is
    // still to be downloaded. A path such as "/a/b/../c" normalizes to "/a/c", differs from its
    // input and is refused.
    return std::filesystem::path(path).lexically_normal().string() == path;
}

}  // namespace

// The static lives in the function, so all instances share it and can change it through the
// returned reference.
bool& TransferDevInteractionViewController::playbackAlertShowing() {
    static bool flag = false;
    return flag;
}

// The device has to be set before the task list is read, since the lookup goes by its peer id. The
// marks start unchecked here; viewDidLoad reads the list again and checks them.
std::shared_ptr<TransferDevInteractionViewController> TransferDevInteractionViewController::initWithDevice(
    std::shared_ptr<LwDevice> device) {
    auto c = ui::makeController<TransferDevInteractionViewController>();
    c->mTargetDevice = std::move(device);
    c->groupary = LwSpider::defaultSpider().getTaskListForDevice(c->getRealDeviceWithPeerId(c->mTargetDevice));
    c->rebuildMarks(false);
    return c;
}

// Undoes what outlives the object: the timer, the observers and the delayed main-loop work
// registered under this pointer. The last line turns the idle timer back on for the whole
// application, not just for this screen.
TransferDevInteractionViewController::~TransferDevInteractionViewController() {
    if (timer) timer->invalidate();
    core::NotificationCenter::defaultCenter().removeObserver(this);
    core::RunLoop::main().cancel(this);
    ui::Application::shared().idleTimerDisabled = false;
}

// Swaps a device object for the engine's listed one with the same peer id, so calls to the engine
// use the entry it holds now. A device that is not in the list comes back unchanged, and null
// stays null, so callers must still allow for null.
std::shared_ptr<LwDevice> TransferDevInteractionViewController::getRealDeviceWithPeerId(
    const std::shared_ptr<LwDevice>& device) const {
    if (!device) return nullptr;
    const std::string id = device->getPeerId();
    for (const auto& d : LwSpider::defaultSpider().getDeviceList()) {
        if (d->getPeerId() == id) return d;
    }
    return device;
}

void TransferDevInteractionViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    // selfPtr relies on shared_from_this, so the controller must already be owned by a shared_ptr,
    // as initWithDevice arranges.
    auto self = selfPtr();
    setTitleLayerTitle(mTargetDevice ? mTargetDevice->getDeviceName() : "");
    const double titleH = titleLayerViewSize.height, contentH = contentLayerViewSize.height;

    backBtn = ui::Button::create({6, (titleH - 37) / 2, 50, 37});
    backBtn->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    backBtn->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    backBtn->addTarget(self, &TransferDevInteractionViewController::backbtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(backBtn);

    editBtn = ui::Button::create({264, (titleH - 42) / 2, 56, 42});
    editBtn->setBackgroundImageNamed("delete_button_normal.png", ui::Normal);
    editBtn->setBackgroundImageNamed("delete_button_hover.png", ui::Highlighted);
    editBtn->addTarget(self, &TransferDevInteractionViewController::editBtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(editBtn);

    // Fills groupary and the marks before the table exists, so its data source has rows to answer
    // with from the first query.
    analysisTaskList();

    // The table stops 48 above the bottom of the content layer, which leaves room for the 47-high
    // bar and a gap of 1. The send button sits 3.5 below the top of that bar.
    tableView = ui::TableView::create({0, 0, 320, contentH - 48});
    tableView->separatorStyle = ui::CellSeparatorStyle::None;
    tableView->setBackgroundColor(ui::Color::clear());
    tableView->setAutoresizingMask(ui::FlexibleHeight);
    tableView->rowHeight = 58;
    tableView->sectionHeaderHeight = 30;
    tableView->setTableDelegate(self);
    tableView->setDataSource(self);
    contentLayerView->addSubview(tableView);

    auto bar = ui::ImageView::create({0, contentH - 47, 320, 47});
    bar->setImageNamed("transfer_list_btn_bg.png");
    bar->setUserInteractionEnabled(true);
    contentLayerView->addSubview(bar);
    sendBtn = ui::Button::create({6.75, contentH - 47 + 3.5, 306.5, 41});
    sendBtn->setBackgroundImageNamed("transfer_list_btn.png", ui::Normal);
    sendBtn->setBackgroundImageNamed("transfer_list_btn_hover.png", ui::Highlighted);
    sendBtn->setTitle("发送文件", ui::Normal);
    sendBtn->setTitleColor(ui::Color::whiteColor(), ui::Normal);
    sendBtn->addTarget(self, &TransferDevInteractionViewController::sendFileAction, ui::TouchUpInside);
    contentLayerView->addSubview(sendBtn);

    bigButton = ui::Button::create({0, 0, 320, 287});
    bigButton->setHidden(true);
    view()->addSubview(bigButton);

    startRefresh();
    auto& nc = core::NotificationCenter::defaultCenter();
    // The observers capture a weak pointer, so the notification center does not keep this
    // controller alive. The raw pointer passed as the last argument is just the key that
    // removeObserver uses.
    std::weak_ptr<TransferDevInteractionViewController> weak = self;
    nc.addObserver(ui::kDidEnterBackgroundNotification, [weak](const core::Notification&) {
        if (auto c = weak.lock()) c->saveTaskToDatabase();
    }, this);
    nc.addObserver(media::kMoviePlayerPlaybackDidFinishNotification, [weak](const core::Notification& n) {
        if (auto c = weak.lock()) c->observePlaybackFinished(n);
    }, this);
    nc.addObserver(kTransferFinishUpdateUiNotification, [weak](const core::Notification& n) {
        if (!n.object.has_value()) return;
        // Posted on the engine's threads: only the hop to the main loop happens here.
        core::RunLoop::main().post([weak] {
            if (auto c = weak.lock()) c->reloadForTaskEnd();
        });
    }, this);
}

// The observers go together with the view because viewDidLoad registers them again; leaving them
// would make each notification act twice after a reload. Other methods test tableView for null,
// since they can run while there is no view.
void TransferDevInteractionViewController::viewDidUnload() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    tableView.reset();
    TwoLayerViewController::viewDidUnload();
}

void TransferDevInteractionViewController::viewWillAppear(bool animated) {
    TwoLayerViewController::viewWillAppear(animated);
    // In edit mode the refresh stays off when the screen returns; leaving edit mode starts it
    // again.
    if (!isEditing) startRefresh();
}

void TransferDevInteractionViewController::viewWillDisappear(bool animated) {
    TwoLayerViewController::viewWillDisappear(animated);
    stopRefresh();
}

// Points the existing screen at another device. It also works before the view is loaded, as the
// table is touched only if it exists.
void TransferDevInteractionViewController::updataViewByDevice(std::shared_ptr<LwDevice> device) {
    mTargetDevice = std::move(device);
    setTitleLayerTitle(mTargetDevice ? mTargetDevice->getDeviceName() : "");
    analysisTaskList();
    if (tableView) tableView->reloadData();
    startRefresh();
}

// ---- rows ----

std::vector<LwFileInfoPtr> TransferDevInteractionViewController::allFiles() const {
    // Flattens the sections in display order. The result shares the record pointers of groupary,
    // which is what lets later lookups compare pointers.
    std::vector<LwFileInfoPtr> out;
    for (const auto& t : groupary) {
        for (const auto& f : t->mFileInfoList) out.push_back(f);
    }
    return out;
}

int32_t TransferDevInteractionViewController::totalFileCount() const { return int32_t(allFiles().size()); }

// Builds one mark per file in the same section and row order as groupary, so mSelMarkArray[s][r]
// belongs to groupary[s]->mFileInfoList[r]. Any new assignment to groupary needs a rebuild, or the
// marks describe other rows.
void TransferDevInteractionViewController::rebuildMarks(bool checked) {
    mSelMarkArray.clear();
    for (const auto& t : groupary) {
        std::vector<TranserFilePtr> marks;
        marks.reserve(16);
        for (const auto& f : t->mFileInfoList) marks.push_back(std::make_shared<TranserFile>(f, checked));
        mSelMarkArray.push_back(std::move(marks));
    }
}

void TransferDevInteractionViewController::analysisTaskList() {
    groupary = LwSpider::defaultSpider().getTaskListForDevice(getRealDeviceWithPeerId(mTargetDevice));
    if (!isEditing) {
        // Outside edit mode everything is marked as chosen, which matches editBtnPress, where edit
        // mode begins with the full list selected.
        rebuildMarks(true);
        isSelectedAll = true;
        return;
    }
    // A reload in edit mode (a task ended) keeps the user's choice: the new records of the files
    // chosen before stay chosen, the others stay unchecked.
    std::vector<LwFileInfoPtr> carried;
    mSelMarkArray.clear();
    for (const auto& t : groupary) {
        std::vector<TranserFilePtr> marks;
        for (const auto& f : t->mFileInfoList) {
            bool chosen = false;
            // The old selection is read throughout this loop, so the new one gathers in carried
            // and replaces it afterwards. With files A, B and C, A and C chosen and A now gone,
            // carried ends up holding just the new record of C.
            for (const auto& old : editSelectList) chosen = chosen || sameFile(*old, *f);
            if (chosen) carried.push_back(f);
            marks.push_back(std::make_shared<TranserFile>(f, chosen));
        }
        mSelMarkArray.push_back(std::move(marks));
    }
    // From here on the selection points at records of the new groupary. doDelete and the cell
    // callback compare by pointer and would miss files if old records stayed in it.
    editSelectList = carried;
    updateDelNumLabel();
    refreshSelectAllTitle();
}

// Does nothing while a timer exists, so repeated calls do not stack up timers. The block holds a
// weak pointer, so a running timer does not prolong the life of the screen.
void TransferDevInteractionViewController::startRefresh() {
    if (timer) return;
    std::weak_ptr<TransferDevInteractionViewController> weak = selfPtr();
    timer = core::Timer::scheduled(kRefreshSeconds, true, [weak] {
        auto c = weak.lock();
        if (!c) return;
        c->analysisTaskList();
        if (c->tableView) c->tableView->reloadData();
    });
}

// Dropping the pointer after invalidating is what makes isRefreshing false and lets startRefresh
// create a new timer.
void TransferDevInteractionViewController::stopRefresh() {
    if (timer) timer->invalidate();
    timer.reset();
}

void TransferDevInteractionViewController::reloadForTaskEnd() {
    // Stopping first and starting again at the end puts the next timed read a full 2.0 s after
    // this one.
    stopRefresh();
    analysisTaskList();
    if (tableView) tableView->reloadData();
    // Edit mode keeps its refresh stopped, so the rows the user checks stay where they are.
    if (!isEditing) startRefresh();
}

int TransferDevInteractionViewController::numberOfSections(ui::TableView&) { return int(groupary.size()); }

int TransferDevInteractionViewController::numberOfRows(ui::TableView&, int section) {
    if (section < 0 || size_t(section) >= groupary.size()) return 0;
    return int(groupary[size_t(section)]->mFileInfoList.size());
}

// Takes a cell from the reuse queue or makes one, then resets its mode, file, check mark and
// bubble shape, because a reused cell still carries those of its former row.
std::shared_ptr<ui::TableViewCell> TransferDevInteractionViewController::cellForRow(ui::TableView& tv,
                                                                                    ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<TransferInteractionCell>(
        tv.dequeueReusableCell(TransferInteractionCell::kReuseIdentifier));
    if (!cell) {
        cell = TransferInteractionCell::create();
        cell->selectionStyle = ui::CellSelectionStyle::None;
        cell->interactionView = selfPtr();
        cell->delegate = std::static_pointer_cast<TransferInteractionCellDelegate>(selfPtr());
        // Keeps the cells made here, including those off screen or waiting for reuse, so
        // editBtnPress can switch them all between modes.
        cellArray.push_back(cell);
    }
    if (isEditing) cell->enterEditingWithAnimation(false);
    else cell->exitEditingWithAnimation(false);
    // A row outside the current snapshot still gets a cell, as the table expects one. A negative
    // index turns into a huge size_t and ends here as well.
    if (size_t(path.section) >= groupary.size()) return cell;
    const auto& task = groupary[size_t(path.section)];
    if (size_t(path.row) >= task->mFileInfoList.size()) return cell;
    bool selected = false;
    if (size_t(path.section) < mSelMarkArray.size() && size_t(path.row) < mSelMarkArray[size_t(path.section)].size())
        selected = mSelMarkArray[size_t(path.section)][size_t(path.row)]->isSelected;
    // The cell receives its own TranserFile, not the object in mSelMarkArray. A tap on the check
    // box therefore has to be written back through
    // transferInteractionCellWillChangeSelectionStatus, or the next reload would undo it.
    cell->mFile = std::make_shared<TranserFile>(task->mFileInfoList[size_t(path.row)], selected);
    cell->setIsSelected(selected);
    cell->token = task->mToken;
    const size_t n = task->mFileInfoList.size();
    // Picks the part of the bubble: 3 for a single row, 0 for the first, 2 for the last and 1 for
    // those between. A task with four files gives 0, 1, 1, 2, and one with a single file gives 3.
    const int position = n == 1 ? 3 : path.row == 0 ? 0 : size_t(path.row) == n - 1 ? 2 : 1;
    cell->refresh(task->mType == 1, position);
    return cell;
}

std::string TransferDevInteractionViewController::sectionCaption(const LwTaskInfo& task) const {
    const std::time_t when = std::chrono::system_clock::to_time_t(task.mDate);
    const std::time_t now = std::chrono::system_clock::to_time_t(core::Clock::wallTime());
    std::tm w{}, n{};
    localtime_r(&when, &w);
    localtime_r(&now, &n);
    std::tm y = n;
    // On the first of a month this gives day 0, which mktime turns into the last day of the month
    // before, also across a new year. Noon keeps a daylight-saving shift from moving the result to
    // a neighboring date.
    y.tm_mday -= 1;
    y.tm_hour = 12;
    std::time_t yt = std::mktime(&y);
    localtime_r(&yt, &y);
    char buf[64];
    // Year and day of the year are compared, not elapsed time. At 00:10 a task from 23:50 is
    // twenty minutes old and still gets the caption for yesterday.
    if (w.tm_year == n.tm_year && w.tm_yday == n.tm_yday) {
        std::strftime(buf, sizeof buf, "今天 %H:%M:%S", &w);
    } else if (w.tm_year == y.tm_year && w.tm_yday == y.tm_yday) {
        std::strftime(buf, sizeof buf, "昨天 %H:%M:%S", &w);
    } else {
        std::strftime(buf, sizeof buf, "%H:%M    %m月%d日    %Y年", &w);
    }
    return buf;
}

ui::ViewPtr TransferDevInteractionViewController::viewForHeader(ui::TableView&, int section) {
    auto header = ui::View::create({0, 0, 320, 31.5});
    header->setBackgroundColor(ui::Color::clear());
    auto label = ui::Label::create({80, 0, 200, 31.5});
    label->setFont(ui::Font::system(16));
    label->setTextColor(ui::Color::rgb255(57, 79, 121));
    label->setBackgroundColor(ui::Color::clear());
    if (section >= 0 && size_t(section) < groupary.size()) label->setText(sectionCaption(*groupary[size_t(section)]));
    header->addSubview(label);
    return header;
}

// ---- opening a file ----

void TransferDevInteractionViewController::didSelectRow(ui::TableView& tv, ui::IndexPath path) {
    tv.deselectRow(path, false);
    if (auto cell = std::dynamic_pointer_cast<TransferInteractionCell>(tv.cellForRow(path))) cell->makeUserHoverStatus();
    if (isEditing) return;
    if (size_t(path.section) >= groupary.size()) return;
    const auto& task = groupary[size_t(path.section)];
    if (size_t(path.row) >= task->mFileInfoList.size()) return;
    const LwFileInfo& file = *task->mFileInfoList[size_t(path.row)];
    const bool exists = LwFileManager::isFileExist(file.mLocalPath);
    // Tasks of type 6 and 5 open without a look at the disk. A finished file must also exist,
    // while file types 1 and 5 need only exist, whatever their status.
    const bool openable = task->mType == 6 || task->mType == 5 || (file.mStatus == LwFileStatus::kDone && exists) ||
                          (exists && (file.mType == 1 || file.mType == 5));
    if (openable) {
        // Stored as a member because the offer to use another application comes later, after a
        // playback failure, when this row is no longer at hand.
        selectedFilePath = file.mLocalPath;
        openLocalFileWithPath(selectedFilePath);
        return;
    }
    if (task->mType != 3 && task->mType != 4) return;
    if (exists) {
        openLocalFileWithPath(file.mLocalPath);
        return;
    }
    // A missing shared file comes down into its own row's place among the received files, over
    // http(s): a file a peer shared with us (type 4) only from that peer's own address, a cloud
    // file we shared (type 3) only from the configured cloud hosts. No login is asked for.
    bool fromItsSource = false;
    if (task->mType == 4) {
        auto device = getRealDeviceWithPeerId(mTargetDevice);
        const std::string host = httpHost(file.mUrl);
        fromItsSource = !host.empty() && device && !device->getIp().empty() && host == device->getIp();
    } else {
        fromItsSource = !httpHost(file.mUrl).empty() && cloud::CkHosts::isCloudUrl(file.mUrl);
    }
    // Both ends are checked before anything is fetched: the source host and the place to write. A
    // refusal takes the same route as a failed download, so the user sees the same alert.
    if (!fromItsSource || !isReceivedFilePath(file.mLocalPath)) {
        DownloadCallBackWithStatus(0, std::nullopt);
        return;
    }
    auto panel = DownloadView::initWithUrlToLocalFile(file.mUrl, file.mLocalPath);
    // The panel reports its end to DownloadCallBackWithStatus, which opens the file or raises the
    // failure alert.
    panel->setMDelegate(selfPtr());
    view()->addSubview(panel);
}

// Tries a viewer inside the application first and falls back to other applications when
// FileConsumer offers none. With a viewer but no navigation controller nothing opens, and the
// fallback is not used.
void TransferDevInteractionViewController::openLocalFileWithPath(const std::string& path) {
    if (path.empty()) return;
    if (auto viewer = FileConsumer::fileConsumerWithFileName(core::files::lastPathComponent(path), path, {path})) {
        if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(viewer, true);
        return;
    }
    openLocalFileWithOtherApp(path);
}

void TransferDevInteractionViewController::openLocalFileWithOtherApp(const std::string& path) {
    if (path.empty()) return;
    // Held in a member so that the controller outlives this call; the next offer replaces it.
    mUIDocumentInteractionController = FileConsumer::offerToOtherApplications(path);
}

void TransferDevInteractionViewController::DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) {
    // Success takes both status 1 and a path that is not empty. Any other pair ends in the alert,
    // including status 1 without a path.
    if (status == 1 && path && !path->empty()) {
        openLocalFileWithPath(*path);
        return;
    }
    auto alert = KVAlertView::initWithTitle(std::nullopt, "下载失败,请重试", selfPtr(), "确定", std::nullopt);
    alert->setTag(kDownloadFailedAlertTag);
    alert->show();
}

void TransferDevInteractionViewController::observePlaybackFinished(const core::Notification& note) {
    const int reason = note.userInfo.is_object() ? note.userInfo.value(media::kMoviePlayerPlaybackDidFinishReasonKey, -1) : -1;
    // Reasons other than a playback error, such as a normal end, are ignored. The shared flag
    // means that when several of these screens hear one notification, just the first raises the
    // alert.
    if (reason != int(media::MovieFinishReason::PlaybackError) || playbackAlertShowing()) return;
    playbackAlertShowing() = true;
    auto alert = KVAlertView::initWithTitle(std::nullopt, "打开文件失败,是否用第三方程序打开?", selfPtr(), "取消", "确定");
    alert->setTag(kPlaybackAlertTag);
    alert->show();
}

void TransferDevInteractionViewController::WebViewControllerCallBackToOpenFileWithOtherApp() {
    std::weak_ptr<TransferDevInteractionViewController> weak = selfPtr();
    // Passing this as the owner lets the destructor cancel the delayed call. selectedFilePath is
    // read when the block runs, so it opens the file selected at that moment.
    core::RunLoop::main().postDelayed(0.3, this, [weak] {
        auto c = weak.lock();
        if (!c) return;
        playbackAlertShowing() = false;
        c->openLocalFileWithOtherApp(c->selectedFilePath);
    });
}

// One delegate method serves all the alerts of this screen, told apart by tag. The last branch
// deletes, and it takes any tag not named above it, so an alert with a new tag needs its own
// branch here. The empty branch is there for that reason: confirming the download alert must not
// delete.
void TransferDevInteractionViewController::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    if (buttonIndex != KVAlertView::kConfirmIndex) return;
    if (alertView.tag() == kPlaybackAlertTag) {
        WebViewControllerCallBackToOpenFileWithOtherApp();
    } else if (alertView.tag() == kDownloadFailedAlertTag) {
    } else {
        doDelete();
        refreshSelectAllTitle();
        saveTaskToDatabase();
    }
}

// ---- sending ----

void TransferDevInteractionViewController::sendFileWithPaths(const std::vector<std::string>& paths) {
    // The transfer type is stored before the notification goes out, so an observer that reads it
    // sees the new value.
    kv_common::setTransferType("0");
    core::NotificationCenter::defaultCenter().post(kTransferSwitchChangeNotification);
    stopRefresh();
    LwSpider::defaultSpider().sendFiles(std::vector<std::string>(paths), getRealDeviceWithPeerId(mTargetDevice));
    // Reading the list right after the send shows the new task at once instead of at the next
    // timer tick.
    analysisTaskList();
    if (tableView) tableView->reloadData();
    startRefresh();
}

void TransferDevInteractionViewController::sendFileWithDictionary(const SendFilesDictionaryPtr& request) {
    kv_common::setTransferType("0");
    core::NotificationCenter::defaultCenter().post(kTransferSwitchChangeNotification);
    stopRefresh();
    // The three lists are independent and any of them may be empty. A null request sends nothing
    // but still stores the transfer type, posts the notification and reloads the rows.
    if (request) {
        auto device = getRealDeviceWithPeerId(mTargetDevice);
        if (!request->localFileList.empty()) LwSpider::defaultSpider().sendFiles(request->localFileList, device);
        if (!request->boxFileList.empty()) {
            sendFileWithBoxFileListReport(request->boxFileList);
            LwSpider::defaultSpider().shareFiles(request->boxFileList, device);
        }
        if (!request->localBoxList.empty()) TransferRelay::shared().recordRelayedFiles(request->localBoxList, device, 5);
    }
    analysisTaskList();
    if (tableView) tableView->reloadData();
    startRefresh();
}

void TransferDevInteractionViewController::sendFileWithBoxFileList(const std::vector<std::shared_ptr<LwShakeFile>>& list) {
    kv_common::setTransferType("0");
    core::NotificationCenter::defaultCenter().post(kTransferSwitchChangeNotification);
    stopRefresh();
    sendFileWithBoxFileListReport(list);
    if (!list.empty()) LwSpider::defaultSpider().shareFiles(list, getRealDeviceWithPeerId(mTargetDevice));
    analysisTaskList();
    if (tableView) tableView->reloadData();
    startRefresh();
}

void TransferDevInteractionViewController::sendFileWithBoxFileListReport(
    const std::vector<std::shared_ptr<LwShakeFile>>& list) {
    // Nothing is reported for an empty list, without a configured report host or off Wi-Fi.
    if (list.empty() || KVUsageReport::host().empty() || !KVUsageReport::onWifi()) return;
    auto device = getRealDeviceWithPeerId(mTargetDevice);
    KVUsageReport::FileReport f;
    f.action = 2;
    f.batchTime = KVUsageReport::nowSeconds();
    // The batch fields are set once before the loop, so the reports of one call share them: peer
    // "p1" at second 1700000000 gives "p1_1700000000". The count is that of the whole list,
    // including entries the loop passes over.
    f.batchId = (device ? device->getPeerId() : std::string()) + "_" + std::to_string(f.batchTime);
    f.batchCount = int32_t(list.size());
    for (const auto& item : list) {
        if (!item || item->mFilePath.empty()) continue;
        f.extension = KVUsageReport::extensionOf(item->mFilePath);
        f.size = int64_t(item->mFileSize);
        f.random = KVUsageReport::randomBelow1000();
        KVUsageReport::send(KVUsageReport::fileUrl(KVUsageReport::localRecord(), f));
    }
}

void TransferDevInteractionViewController::sendFileAction() {
    auto& hooks = TransferHooks::shared();
    // The picker comes from a hook that another part installs; until then the button does nothing.
    if (!hooks.makeSelectPhotoToSend) return;
    auto picker = hooks.makeSelectPhotoToSend(getRealDeviceWithPeerId(mTargetDevice), 1, nullptr);
    auto nav = KQUIManager::mainNavigationController();
    if (picker && nav) nav->pushViewController(picker, true);
}

void TransferDevInteractionViewController::editSend() {
    if (editSelectList.empty()) return;
    std::vector<std::string> paths;
    for (const auto& f : editSelectList) {
        // Files of type 2 go out only once they are done, and those of types 3 and 4 are left out
        // whatever their status. If that leaves no path, no picker is pushed.
        if (f->mType == 2 && f->mStatus != LwFileStatus::kDone) continue;
        if (f->mType == 3 || f->mType == 4) continue;
        paths.push_back(f->mLocalPath);
    }
    if (paths.empty()) return;
    auto picker = TransferSendListDevViewPlugController::init();
    picker->toSendFileList.mFileType = 0;
    picker->toSendFileList.mSendFileList = paths;
    auto request = std::make_shared<SendFilesDictionary>();
    request->localFileList = paths;
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(picker, true);
    picker->startPushView(request);
}

// ---- back ----

void TransferDevInteractionViewController::backbtnPress() {
    // Leaves by the nearest suitable screen instead of the one just below: first a send picker,
    // then the controller named "KVViewController", else a single pop. With root, send picker,
    // photo picker and this screen on the stack, it lands on the send picker and skips the photo
    // picker.
    if (tableView && tableView->isEditing()) return;
    stopRefresh();
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) return;
    const auto& stack = nav->viewControllers();
    // Walks from the top of the stack down, so the picker closest to this screen wins when there
    // are several.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (std::dynamic_pointer_cast<TransferSendListDevViewPlugController>(*it) && *it != shared_from_this()) {
            nav->popToViewController(*it, true);
            return;
        }
    }
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if ((*it)->className() == "KVViewController") {
            nav->popToViewController(*it, true);
            return;
        }
    }
    nav->popViewControllerAnimated(true);
}

// ---- edit mode ----

void TransferDevInteractionViewController::updateDelNumLabel() {
    // The label exists only in edit mode, so calls at other times do nothing. An empty selection
    // shows no number rather than 0.
    if (delNumLabel) delNumLabel->setText(editSelectList.empty() ? "" : std::to_string(editSelectList.size()));
}

void TransferDevInteractionViewController::refreshSelectAllTitle() {
    if (!editSelectAllBtn) return;
    // The title and isSelectedAll both follow from the counts. With 3 of 5 files chosen the button
    // offers to select all; with 5 of 5, or with no files, it offers to clear the selection.
    const bool below = int32_t(editSelectList.size()) < totalFileCount();
    editSelectAllBtn->setTitle(below ? "全选" : "取消全选", ui::Normal);
    isSelectedAll = !below;
}

void TransferDevInteractionViewController::editBtnPress() {
    auto self = selfPtr();
    const double contentH = contentLayerViewSize.height;
    if (!isEditing) {
        // Set before anything else so that a cell requested from now on is built in edit mode.
        isEditing = true;
        stopRefresh();
        // Starts with everything chosen, in step with the marks that the last read outside edit
        // mode had checked.
        editSelectList = allFiles();
        for (const auto& c : cellArray) {
            c->enterEditingWithAnimation(true);
            c->selectionStyle = ui::CellSelectionStyle::None;
        }
        editBtn->setBackgroundImageNamed("fp_exit_normal.png", ui::Normal);
        editBtn->setBackgroundImageNamed("fp_exit_hover.png", ui::Highlighted);
        editBtn->setImage(nullptr, ui::Normal);
        editBtn->setImage(nullptr, ui::Highlighted);
        editBtn->setTitleColor(ui::Color::whiteColor(), ui::Normal);
        sendBtn->setHidden(true);
        // The two buttons share the bottom strip: delete spans 4 to 248 and select-all 253 to 316,
        // so both leave a margin of 4 on a width of 320.
        editSelectAllBtn = ui::Button::create({253, contentH - 45.5, 63, 39});
        editSelectAllBtn->setBackgroundImageNamed("local_all_unselect_normal.png", ui::Normal);
        editSelectAllBtn->setBackgroundImageNamed("local_all_unselect_hover.png", ui::Highlighted);
        editSelectAllBtn->addTarget(self, &TransferDevInteractionViewController::selectAllAct, ui::TouchUpInside);
        refreshSelectAllTitle();
        editDelBtn = ui::Button::create({4, contentH - 45.5, 244, 39});
        editDelBtn->setBackgroundImageNamed("local_delete_normal.png", ui::Normal);
        editDelBtn->setBackgroundImageNamed("local_delete_hover.png", ui::Highlighted);
        editDelBtn->addTarget(self, &TransferDevInteractionViewController::editDelete, ui::TouchUpInside);
        delNumLabel = ui::Label::create({80, 10, 40, 20});
        delNumLabel->setBackgroundColor(ui::Color::clear());
        delNumLabel->setTextColor(ui::Color::rgb255(228, 228, 228));
        delNumLabel->setTextAlignment(ui::TextAlignment::Right);
        editDelBtn->addSubview(delNumLabel);
        updateDelNumLabel();
        contentLayerView->addSubview(editSelectAllBtn);
        contentLayerView->addSubview(editDelBtn);
        return;
    }
    // The flag must fall before analysisTaskList, which would otherwise carry the old selection
    // over instead of marking all files again.
    isEditing = false;
    editSelectList.clear();
    analysisTaskList();
    if (tableView) tableView->reloadData();
    startRefresh();
    for (const auto& c : cellArray) {
        c->exitEditingWithAnimation(true);
        c->selectionStyle = ui::CellSelectionStyle::Blue;
    }
    editBtn->setBackgroundImageNamed("delete_button_normal.png", ui::Normal);
    editBtn->setBackgroundImageNamed("delete_button_hover.png", ui::Highlighted);
    editBtn->setImage(nullptr, ui::Normal);
    editBtn->setImage(nullptr, ui::Highlighted);
    if (editSelectAllBtn) editSelectAllBtn->removeFromSuperview();
    if (editDelBtn) editDelBtn->removeFromSuperview();
    // The buttons are made anew each time edit mode begins. Null pointers in between turn the
    // title and count helpers into no-ops.
    editSelectAllBtn.reset();
    editDelBtn.reset();
    delNumLabel.reset();
    sendBtn->setHidden(false);
}

// Changes the marks and editSelectList together, since the table draws from the former while the
// count and the deletion use the latter. The flag flips at the end because it chose the branch.
void TransferDevInteractionViewController::selectAllAct() {
    if (isSelectedAll) {
        editSelectAllBtn->setBackgroundImageNamed("local_all_select_normal.png", ui::Normal);
        editSelectAllBtn->setBackgroundImageNamed("local_all_select_hover.png", ui::Highlighted);
        for (auto& marks : mSelMarkArray) {
            for (auto& m : marks) m->isSelected = false;
        }
        editSelectList.clear();
        editSelectAllBtn->setTitle("全选", ui::Normal);
    } else {
        editSelectAllBtn->setBackgroundImageNamed("local_all_unselect_normal.png", ui::Normal);
        editSelectAllBtn->setBackgroundImageNamed("local_all_unselect_hover.png", ui::Highlighted);
        editSelectList = allFiles();
        for (auto& marks : mSelMarkArray) {
            for (auto& m : marks) m->isSelected = true;
        }
        editSelectAllBtn->setTitle("取消全选", ui::Normal);
    }
    updateDelNumLabel();
    isSelectedAll = !isSelectedAll;
    if (tableView) tableView->reloadData();
}

// Records a tap on a cell's check box in both the marks and the selection. The file is found by
// pointer, so one that has left the snapshot changes no mark. It returns true in either case,
// which lets the cell go ahead.
bool TransferDevInteractionViewController::transferInteractionCellWillChangeSelectionStatus(TransferInteractionCell& cell,
                                                                                           bool status) {
    if (!cell.mFile || !cell.mFile->file) return true;
    const LwFileInfoPtr& file = cell.mFile->file;
    bool marked = false;
    for (auto& marks : mSelMarkArray) {
        for (auto& m : marks) {
            if (!marked && m->file == file) {
                m->isSelected = status;
                marked = true;
            }
        }
    }
    auto it = std::find(editSelectList.begin(), editSelectList.end(), file);
    // The lookup before adding or erasing makes a repeated call with the same status harmless: a
    // file is never listed twice, so the count stays right.
    if (status && it == editSelectList.end()) editSelectList.push_back(file);
    if (!status && it != editSelectList.end()) editSelectList.erase(it);
    updateDelNumLabel();
    refreshSelectAllTitle();
    return true;
}

// Only asks; the deletion runs from the alert's confirm button through
// kvAlertViewClickedButtonAtIndex.
void TransferDevInteractionViewController::editDelete() {
    if (editSelectList.empty()) return;
    auto alert = KVAlertView::initWithTitle("删除提示", "确定要删除这" + std::to_string(editSelectList.size()) + "项吗？",
                                            selfPtr(), "取消", "确定");
    alert->setTag(kDeleteAlertTag);
    alert->show();
}

void TransferDevInteractionViewController::doDelete() {
    auto device = getRealDeviceWithPeerId(mTargetDevice);
    for (const auto& task : groupary) {
        for (const auto& f : task->mFileInfoList) {
            // Pointer comparison works because analysisTaskList keeps the selection on the records
            // of the current groupary. The walk goes by task since the engine needs the task's
            // token to remove a file.
            auto it = std::find(editSelectList.begin(), editSelectList.end(), f);
            if (it == editSelectList.end()) continue;
            LwSpider::defaultSpider().removeFile(f, task->mToken, device);
            editSelectList.erase(it);
        }
    }
    // Read again only after the loop, because replacing groupary inside it would invalidate the
    // iteration. The marks then start unchecked, as the chosen files have been taken out of the
    // selection.
    groupary = LwSpider::defaultSpider().getTaskListForDevice(device);
    rebuildMarks(false);
    if (tableView) tableView->reloadData();
    if (delNumLabel) delNumLabel->setText("");
}
