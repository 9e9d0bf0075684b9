/*
 * Starts the application's services in sequence, then reacts to network, upload, login and
 * lifecycle events. Reachability readings, whether from the delayed checks or from notifications,
 * meet in updateWithNimbrelNetwork, which keeps the current and previous status, decides on a
 * warning and releases waiting uploads. Upload notifications show or hide the strip and connect it
 * to the queue's total progress. Observers and delayed calls hold the delegate weakly and are
 * withdrawn in the destructor. Stored file paths are repaired at launch from a sample row, so a
 * start with an unchanged home costs little.
 */
#include "app/root/AppDelegate.h"

#include <thread>

#include "app/base/CKSystem.h"
#include "app/model/UploadManager.h"
#include "app/model/UploadStatusBar.h"
#include "app/root/AppRegistries.h"
#include "app/root/KVViewController.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/scheduler/CkThread.h"
#include "common/NimbrelNetwork.h"
#include "lan/LwSpider.h"
#include "lan/db/DBSupport.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/FileTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/http/LwHttpInterface.h"
#include "lan/util/ThumbnailGetter.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// The host whose reachability stands for "the maker's web site"; no name is resolved for it.
std::string reachabilityHost() { return core::Settings::instance().get("app.reachability_host", "www.kalverno.net"); }

// The byte after the home must be a slash. For home /a/b the path /a/b/c passes, while /a/bc and
// /a/b itself do not.
bool beginsWithHome(const std::string& path, const std::string& home) {
    return path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/';
}

// "." and ".." resolved as text, doubled slashes dropped.
std::string normalise(const std::string& path) {
    // Parts act as a stack: /a/./b/../c pushes a and b, drops b at the two dots, then pushes c,
    // giving /a/c. Two dots with nothing left to drop are ignored. The result starts with a slash
    // even for relative input, and an empty path gives a single slash.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        // For the last part j equals the path's length, so i moves one past it and ends the loop.
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

}  // namespace

AppDelegate::AppDelegate() = default;

// One cancel is enough for the delayed calls, since afterDelay posts them all under the address of
// mDelayKey.
AppDelegate::~AppDelegate() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    core::RunLoop::main().cancel(&mDelayKey);
}

std::shared_ptr<AppDelegate> AppDelegate::shared() { return ui::Application::shared().delegateAs<AppDelegate>(); }

// The delegate must already be owned by a shared_ptr, because shared_from_this fails otherwise;
// this rules out calls from the constructor. If the delegate is gone when the time comes, the call
// is dropped.
void AppDelegate::afterDelay(double seconds, void (AppDelegate::*method)()) {
    std::weak_ptr<AppDelegate> weak = shared_from_this();
    core::RunLoop::main().postDelayed(seconds, &mDelayKey, [weak, method] {
        if (auto self = weak.lock()) ((*self).*method)();
    });
}

// These codes are the ones updateWithNimbrelNetwork acts on. Status 0, which it treats as no
// network, falls to the default here.
std::string AppDelegate::getCurNetDescription() const {
    switch (curNetStatus) {
        case 1: return "WiFi";
        case 2: return "2G";
        case 3: return "3G";
        default: return "unknown";
    }
}

void AppDelegate::changeAlertViewShowingState() { isAlertViewShowed = false; }

// Takes one reading from a watch. LAN discovery restarts on each call with a watch, even when the
// status has not changed.
void AppDelegate::updateWithNimbrelNetwork(const std::shared_ptr<NimbrelNetwork>& reach) {
    if (!reach) return;
    const int32_t s = reach->currentNimbrelNetworkStatus();
    LwSpider::defaultSpider().restartDiscover();
    const bool notify = reach->isNotifyOnNetworkChange();
    // A repeated status is skipped unless it is 0. As the status starts at 0, a first reading of 0
    // would otherwise pass as unchanged and the user would not hear that there is no network.
    if (!(s == curNetStatus && s != 0)) {
        const int32_t old = curNetStatus;
        prevNetStatus = curNetStatus;
        curNetStatus = s;
        if (s == 2 || s == 3 || s == 0) {
            // Two flags hold back a new alert: one until the user answers, the other until the
            // quiet time ends. An alert raised at second 0 and answered at second 2 still silences
            // a change at second 4; one at second 6 is reported. The new status is already stored,
            // so only the warning is lost, not the reading.
            if (isAlertViewShowing || isAlertViewShowed) return;
            isAlertViewShowing = true;
            isAlertViewShowed = true;
            afterDelay(kAlertQuietSeconds, &AppDelegate::changeAlertViewShowingState);
            const bool cellular = s != 0;
            auto alert = KVAlertView::initWithTitle("", cellular ? kCellularMessage : kNoNetworkMessage,
                                                    shared_from_this(), "确定", std::nullopt);
            alert->setTag(cellular ? 0 : 1);
            alert->show();
        } else if (s == 1 && old != 1) {
            // Back on Wi-Fi: uploads that waited for it may go now.
            getGlobalUploadManager()->restartWaitingUploads();
        }
    }
    KV_LOG("isNotify = %d, netStatus = %d", notify ? 1 : 0, s);
}

// Only the showing flag is cleared here. The quiet time runs on its own timer, so a quick answer
// does not shorten it.
void AppDelegate::kvAlertViewClickedButtonAtIndex(KVAlertView&, int32_t) { isAlertViewShowing = false; }

// Watches that were not created are null and are passed over.
void AppDelegate::setIsNotifyOnNetworkChange(bool notify) {
    for (auto& r : {hostReach, gprs3GReach, wifiReach}) {
        if (r) r->setIsNotifyOnNetworkChange(notify);
    }
}

// The cast works on a pointer, so a notification carrying another type gives null and is ignored
// instead of throwing.
void AppDelegate::nimbrelNetworkChanged(const core::Notification& note) {
    if (const auto* reach = std::any_cast<std::shared_ptr<NimbrelNetwork>>(&note.object)) updateWithNimbrelNetwork(*reach);
}

void AppDelegate::loadUserLoginInfo() {
    auto user = CKSystem::loadUserInfoFromPlist();
    auto vantrel = CKSystem::loadVantrelInfoFromPlist();
    if (!user || !vantrel) return;
    CKSystem::setUser(user);
    cloud::CkFeedBox::instance().setUser(user);
    cloud::CkFeedBox::instance().setVantrel(vantrel);
}

// Starts both watches and schedules a first reading of each. The status goes back to 0 first, so a
// reading of 1 counts as a change and restarts waiting uploads. The readings run on the main loop,
// which is why they cannot come before the rest at the end of this method is over.
void AppDelegate::checkNetwork() {
    prevNetStatus = 0;
    curNetStatus = 0;
    hostReach = NimbrelNetwork::nimbrelNetworkWithHostName(reachabilityHost());
    if (hostReach) hostReach->startNotifier();
    afterDelay(kCheckNetworkDelay, &AppDelegate::updateNetworkWithHost);
    gprs3GReach = NimbrelNetwork::nimbrelNetworkForInternetConnection();
    if (gprs3GReach) gprs3GReach->startNotifier();
    afterDelay(kCheckNetworkDelay, &AppDelegate::updateNetworkWithGprs3G);
    // The main thread rests a second here so that the watches settle; a test's manual clock
    // moves only when the test says, so there is nothing to wait for then.
    if (!core::Clock::current().isManual()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void AppDelegate::updateNetworkWithHost() { updateWithNimbrelNetwork(hostReach); }

// Change notices are switched on only after this first reading has been handled.
void AppDelegate::updateNetworkWithGprs3G() {
    updateWithNimbrelNetwork(gprs3GReach);
    setIsNotifyOnNetworkChange(true);
}

std::optional<std::string> AppDelegate::rewrittenPath(const std::string& oldPath, const std::string& home) {
    size_t pos = 0;
    while (true) {
        pos = oldPath.find("Documents", pos);
        if (pos == std::string::npos) return std::nullopt;
        // The word must fill a whole path component. In /old/MyDocuments/Documents/a.txt the first
        // hit follows a y and is rejected, the search resumes after it, and the second hit is
        // taken. With home /new the result is /new/Documents/a.txt.
        const bool startsComponent = pos == 0 || oldPath[pos - 1] == '/';
        const size_t end = pos + 9;
        const bool endsComponent = end == oldPath.size() || oldPath[end] == '/';
        if (startsComponent && endsComponent) break;
        pos = end;
    }
    const std::string candidate = normalise(home + "/" + oldPath.substr(pos));
    // Checked after normalising, because dots in the old path can climb out: with home /h/app,
    // Documents/../../x becomes /h/x and is refused.
    if (!beginsWithHome(candidate, normalise(home))) return std::nullopt;
    return candidate;
}

// Repairs stored absolute paths in two tables after the home directory has moved. Rows whose path
// cannot be rewritten, or comes out the same, are left alone, so running it again on repaired rows
// writes nothing.
void AppDelegate::appReInstallupdateAllDbFilePath() {
    const std::string home = normalise(core::AppHome::path());
    bool stale = false;
    // The row with the lowest id stands for the whole table: when its path lies under the present
    // home, the other rows are not read.
    auto first = FileInfoTable::selectItem({"id=(select min(id) from fileInfo)", {}});
    if (first && !first->empty() && !beginsWithHome(first->front()->mLocalPath, home)) {
        stale = true;
        if (auto all = FileInfoTable::selectItem({})) {
            for (const auto& row : *all) {
                const std::string oldPath = row->mLocalPath;
                auto moved = rewrittenPath(oldPath, home);
                if (!moved || *moved == oldPath) continue;
                row->mLocalPath = *moved;
                // The row is found by its old path, so that value is copied before the field is
                // overwritten.
                FileInfoTable::updateItemWhereNameTaskIdAndPath(row->mName, row->mTaskId, oldPath, *row);
            }
        }
    }
    DBSupport support;
    auto db = support.createDB();
    if (!db) return;
    support.createTables(db, 2);
    auto items = FileTable::getItems(db);
    if (!items || items->empty()) return;
    // If the first table was stale, this one is walked without a test. Otherwise its front item is
    // the sample; a front item without a path settles nothing, so the walk goes ahead.
    if (!stale) {
        const auto& path = items->front()->mLocalPath;
        if (path && beginsWithHome(*path, home)) return;
    }
    for (const auto& item : *items) {
        if (!item->mLocalPath) continue;
        auto moved = rewrittenPath(*item->mLocalPath, home);
        if (!moved || *moved == *item->mLocalPath) continue;
        item->mLocalPath = *moved;
        FileTable::updateItem(item, db);
    }
}

std::shared_ptr<ui::ViewController> AppDelegate::makeRootController() {
    return ui::makeController<KVViewController>();
}

// The root container is built before the observers, the upload strip and the registries exist, so
// its construction must not rely on them. Path repair needs to stay ahead of the server and
// discovery, so that they start with rewritten records.
bool AppDelegate::didFinishLaunching(ui::Application&) {
    // 1. The saved session, only when both records are there.
    loadUserLoginInfo();
    // 2. The cloud worker thread, which also makes thumbnails.
    ThumbnailGetter::defaultGetterWithThread(&cloud::CkThread::instance());
    // 3. The local transfer database.
    SMPDbUtil::defaultSMPDb().createDatabase();
    // 4. Stored absolute paths after a move of the home.
    appReInstallupdateAllDbFilePath();
    // 5. The LAN engine: its facade, the HTTP server and discovery.
    LwSpider& spider = LwSpider::defaultSpider();
    LwHttpInterface::instance().startServer();
    spider.startDiscover();
    // 6. (Shake-to-edit has no counterpart on this platform.)
    // 7-9. The window and the root container.
    window = ui::Window::create(ui::Rect(0, 0, ui::kScreenWidth, ui::kScreenHeight));
    viewController = makeRootController();
    window->makeKeyAndVisible();
    // 10. The navigation stack under the 20-point status bar, its bar hidden.
    navigationController = ui::makeController<ui::NavigationController>(viewController);
    navigationController->setNavigationBarHidden(true);
    // 20 points of status bar and 460 of content add up to a height of 480.
    navigationController->view()->setFrame(ui::Rect(0, 20, 320, 460));
    // The stack is the window's root: its top screen decides which way the window may turn.
    window->setRootViewController(navigationController);
    // 11-13. Reachability, the delayed network check, and the upload phases.
    std::weak_ptr<AppDelegate> weak = shared_from_this();
    // Each observer is registered with this object as its owner, which is what the destructor
    // removes them by.
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.addObserver(kNetworkReachabilityChangedNotification, [weak](const core::Notification& n) {
        if (auto self = weak.lock()) self->nimbrelNetworkChanged(n);
    }, this);
    // Running the check later also keeps its one-second rest on the main thread out of the launch
    // itself.
    afterDelay(kCheckNetworkDelay, &AppDelegate::checkNetwork);
    nc.addObserver(kUploadBeginNotification, [weak](const core::Notification& n) {
        if (auto self = weak.lock()) self->showUploadStatusBar(n);
    }, this);
    nc.addObserver(kUploadFinishNotification, [weak](const core::Notification&) {
        if (auto self = weak.lock()) self->hideUploadStatusBar();
    }, this);
    // Uploads that waited for a login go when one succeeds.
    for (const char* name : {kLoginSucceedMessage, kSessionExpireReloginSucceedMessage}) {
        nc.addObserver(name, [weak](const core::Notification&) {
            if (auto self = weak.lock()) self->getGlobalUploadManager()->restartWaitingUploads();
        }, this);
    }
    // 14. The upload status strip, off the window until an upload phase begins.
    mUploadStatusBar = UploadStatusBar::init();
    // The screens of one room reach those of another through the registries.
    installAppRegistries();
    return true;
}

void AppDelegate::willResignActive(ui::Application&) { getGlobalUploadManager()->stopAllUploadForResign(); }

void AppDelegate::didEnterBackground(ui::Application&) { LwSpider::defaultSpider().onAppDidEnterBackground(); }

void AppDelegate::willEnterForeground(ui::Application&) { LwSpider::defaultSpider().onAppWillEnterForeground(); }

// Reads the member directly, so becoming active does not create an upload queue when none has been
// needed yet.
void AppDelegate::didBecomeActive(ui::Application&) {
    if (mGlobalUploadManager) mGlobalUploadManager->readmitUploadsStoppedAtResign();
}

// The status is zeroed first, so whoever reads it while the LAN engine and the observers handle
// termination finds 0.
void AppDelegate::willTerminate(ui::Application&) {
    curNetStatus = 0;
    prevNetStatus = 0;
    LwSpider::defaultSpider().onAppWillTerminate();
    core::NotificationCenter::defaultCenter().post(kAppTerminateNotification);
}

// The queue is made on first use. One placed earlier with setMGlobalUploadManager is kept.
std::shared_ptr<UploadManager> AppDelegate::getGlobalUploadManager() {
    if (!mGlobalUploadManager) mGlobalUploadManager = UploadManager::defautManger();
    return mGlobalUploadManager;
}

// A payload that is not a bool counts as false. The strip's type and its link to the queue are set
// before it appears; for false the link is removed, but the strip is still shown.
void AppDelegate::showUploadStatusBar(const core::Notification& note) {
    if (!mUploadStatusBar) return;
    const auto* uploading = std::any_cast<bool>(&note.object);
    const bool yes = uploading && *uploading;
    mUploadStatusBar->setIsUploadType(yes);
    if (yes) getGlobalUploadManager()->setTotalProgressDelegate(mUploadStatusBar);
    else getGlobalUploadManager()->setTotalProgressDelegate({});
    mUploadStatusBar->appear();
}

// The progress link is left as it is; the next begin notification sets it anew.
void AppDelegate::hideUploadStatusBar() {
    if (mUploadStatusBar) mUploadStatusBar->disappear();
}
