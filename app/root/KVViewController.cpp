/*
 * Runs the root container: a side menu with a row for each page, and a content view that slides
 * aside to uncover it. viewDidLoad builds both, selects a page, then registers for incoming offers
 * and for the session, login and transfer notifications whose handlers make up much of the rest.
 * The login state decides whether pages 2 and 3 show themselves or the login guide, and whether
 * the album backup may start. Alerts come back to one handler that tells them apart by tag.
 * Observers, delayed calls and the offer monitor hold the container weakly.
 */
#include "app/root/KVViewController.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/TwoLayerViewController.h"
#include "app/base/YdPlaySound.h"
#include "app/model/KVUsageReport.h"
#include "app/model/UploadManager.h"
#include "app/root/AppDelegate.h"
#include "app/root/TableBarButtonView.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "common/kv_common.h"
#include "lan/LwSpider.h"
#include "lan/processor/LwShakeFileGroup.h"
#include "lan/task/LwTaskInfo.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

// One expiry prompt at a time, for the whole process.
bool gExpiryAlertShowing = false;

// The engine holds its monitor; this stand-in holds the container weakly and refuses an offer
// that arrives after the container is gone, so no peer waits on an answer nobody will give.
class ServerMonitorProxy : public ILwServerMonitor {
public:
    explicit ServerMonitorProxy(std::weak_ptr<KVViewController> root) : mRoot(std::move(root)) {}
    void onReceivedUploadFilesRequest(std::shared_ptr<LwShakeFileGroup> group, std::shared_ptr<LwDevice> device,
                                      std::shared_ptr<ILwServerMonitorSession> session) override {
        // lock() keeps the container alive until the call returns, even if its last other owner
        // lets go meanwhile.
        if (auto root = mRoot.lock()) root->onReceivedUploadFilesRequest(std::move(group), std::move(device), session);
        else if (session) session->responseWithChooise(false);
    }

private:
    std::weak_ptr<KVViewController> mRoot;
};

// Indexed by page number. Page 0 has no entry because its title is the nickname, so loops over
// this table start at 1. The texts must match those in iconNameForTabbarWithTitle, or the row
// loses its icon.
const char* const kPageTitles[] = {nullptr, "首页", "云相册", "网盘", "设置"};

}  // namespace

KVViewController::KVViewController() : mTransferLocalBoxInterface(TransferLocalBoxInterface::init()) {}

KVViewController::~KVViewController() {
    // Observers and delayed calls were registered with this pointer as their owner, which is how
    // they are found here. Their blocks would do nothing once the weak pointer is empty; removing
    // them keeps dead entries from piling up.
    core::NotificationCenter::defaultCenter().removeObserver(this);
    core::RunLoop::main().cancel(this);
    for (auto& t : mTimers) t->invalidate();
}

std::shared_ptr<KVViewController> KVViewController::shared() {
    // Null while the root controller is missing or of another class, so callers have to test the
    // result.
    return std::dynamic_pointer_cast<KVViewController>(KQUIManager::rootController());
}

void KVViewController::afterDelay(double seconds, void (KVViewController::*method)()) {
    std::weak_ptr<KVViewController> weak = std::static_pointer_cast<KVViewController>(shared_from_this());
    // The raw pointer is just the key by which the destructor cancels; the block itself goes
    // through the weak pointer. The container must already be owned by a shared_ptr, since
    // shared_from_this needs one.
    core::RunLoop::main().postDelayed(seconds, this, [weak, method] {
        if (auto self = weak.lock()) ((*self).*method)();
    });
}

void KVViewController::loadView() {
    auto root = ui::View::create(mViewFrame);
    root->setBackgroundColor(ui::Color::whiteColor());
    root->setClipsToBounds(true);
    setView(root);
}

void KVViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto root = view();

    // The menu goes in before the content view and therefore lies beneath it; moving the content
    // view aside is what uncovers the menu.
    mTabBar = ui::View::create(mTabBarHideFrame);
    mTabBar->setBackgroundColor(ui::Color::fromPattern(ui::Picture::named("tabbar_background.png")));
    root->addSubview(mTabBar);

    mContentView = ui::View::create(mContentViewFrame);
    mContentView->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(mContentView);

    auto swipe = std::make_shared<ui::SwipeGestureRecognizer>();
    swipe->direction = ui::SwipeLeft;
    auto self = std::static_pointer_cast<KVViewController>(shared_from_this());
    swipe->addTarget(self, &KVViewController::swipeLeft);
    mTabBar->addGestureRecognizer(swipe);

    mTransferLocalBoxInterface->delegate = self;
    // Needs both views from above: it fills the menu with rows and puts the selected page into the
    // content view.
    initController();
    LwSpider::defaultSpider().restartDiscover();
    reportOnlinePacket();
    deviceDic.clear();
    registerAsServerMonitor();

    std::weak_ptr<KVViewController> weak = self;
    auto& nc = core::NotificationCenter::defaultCenter();
    // The last argument is the owner under which viewDidUnload and the destructor remove the
    // observer again.
    nc.addObserver("app_session_expire", [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->appSessionExpire();
    }, this);
    // A finished, a timed-out and a refused transfer share one handler, so the report and the
    // sound follow in each case.
    for (const char* name : {"kv_app_file_transfer_finish", "kv_app_file_transfer_outtime", "kv_app_file_transfer_reject"}) {
        nc.addObserver(name, [weak](const core::Notification& n) {
            if (auto s = weak.lock()) s->appFileTransferFinish(n);
        }, this);
    }
    nc.addObserver("kv_app_edit_author_finish", [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->updatebTransferInfo();
    }, this);
    // Both roads that end a login (the login screen's, and the re-login after an expired
    // session) change what this page shows.
    for (const char* name : {kLoginSucceedMessage, kSessionExpireReloginSucceedMessage}) {
        nc.addObserver(name, [weak](const core::Notification&) {
            if (auto s = weak.lock()) s->loginSucceed();
        }, this);
    }

    afterDelay(kBackupCheckDelay, &KVViewController::photoAutoSyncBackupTap);
}

void KVViewController::registerAsServerMonitor() {
    LwSpider::defaultSpider().setSpiderMonitor(
        std::make_shared<ServerMonitorProxy>(std::static_pointer_cast<KVViewController>(shared_from_this())));
}

void KVViewController::viewDidUnload() {
    // What viewDidLoad observes goes with the view: the next build observes again, once.
    core::NotificationCenter::defaultCenter().removeObserver(this);
    // The pages and the selected index are kept, so the next viewDidLoad builds a new menu around
    // the same screens and opens the same page again.
    mTabBar.reset();
    mContentView.reset();
    mCloudAlbumAutoSyncController.reset();
    mProductGuideView.reset();
}

// ---- pages and menu ----

void KVViewController::setViewControllers(const std::vector<std::shared_ptr<ui::ViewController>>& controllers) {
    // An empty list leaves the present pages in place and keeps front() valid.
    if (controllers.empty()) return;
    mViewControllers = controllers;
    mSelectedViewController = mViewControllers.front();
}

void KVViewController::initController() {
    // Pages are made once. When the view is built again this block is skipped, and only the menu
    // and the selection are redone.
    if (mViewControllers.empty()) {
        const std::string nick = kv_common::getNickName().value_or("");
        std::vector<std::shared_ptr<ui::ViewController>> pages{
            KVRootPages::makeDeviceCardPage(nick), KVRootPages::makeTimelinePage(), KVRootPages::makeCloudAlbumPage(),
            KVRootPages::makeNetBoxPage(), KVRootPages::makeSettingsPage()};
        // The blanks matter: initTabBar skips the label and picture of a row whose title is empty,
        // so without them a user with no nickname would get no avatar in the first row.
        pages[0]->setTitle(nick.empty() ? "  " : nick);
        for (size_t i = 1; i < pages.size(); ++i) pages[i]->setTitle(kPageTitles[i]);
        // The timeline is handed over here because setViewControllerIndex and swipeLeft later ask
        // the application delegate for it to set its status.
        if (auto app = AppDelegate::shared()) app->setMTimelineController(pages[1]);
        setViewControllers(pages);
    }
    initTabBar();
    // An index of -1 means no page was chosen yet and opens page 1, the timeline; after a rebuild
    // with index 3 the net box comes back.
    setViewControllerIndex(mSelectedViewControllerIndex == -1 ? 1 : mSelectedViewControllerIndex, true);
}

std::optional<std::string> KVViewController::iconNameForTabbarWithTitle(const std::string& title) {
    if (title == "首页") return "icon_homepage.png";
    if (title == "云相册") return "icon_netbox.png";
    if (title == "网盘") return "icon_backup.png";
    if (title == "设置") return "icon_setting.png";
    if (title == "传输") return "icon_transfer.png";
    return std::nullopt;
}

void KVViewController::initTabBar() {
    if (mViewControllers.empty()) return;
    if (!mTabBar->subviews().empty()) {
        // The old menu view stays where it is, under the new one.
        mTabBar = ui::View::create(mTabBarFrame);
        view()->addSubview(mTabBar);
    }
    const double width = mTabBar->bounds().size.width;
    for (size_t i = 0; i < mViewControllers.size(); ++i) {
        // Rows are 45 high and stacked without gaps, so row 3 starts at 135.
        auto row = TableBarButtonView::initWithFrame(ui::Rect(0, 45.0 * double(i), width, 45));
        // Rows go in by page order and before anything else, so subview i is the row of page i.
        // setViewControllerIndex and updatebTransferInfo depend on that.
        mTabBar->addSubview(row);
        row->setTag(int(i));
        row->makeUI();
        row->mHoverBackgroundView->setFrame(ui::Rect(0, 0, kMenuWidth, 45));
        row->mHoverBackgroundView->setImageNamed("btn_background.png");
        const std::string& title = mViewControllers[i]->title();
        if (!title.empty()) {
            row->mTitleLabel->setText(title);
            row->mTitleLabel->setFrame(ui::Rect(67, 9, 120, 25));
            if (i != 0) {
                row->mIconImageView->setFrame(ui::Rect(26, 12, 18, 18));
                if (auto icon = iconNameForTabbarWithTitle(title)) row->mIconImageView->setImageNamed(*icon);
            } else {
                updatebTransferInfo();
            }
        }
    }
    // Added after the rows, so that it does not shift their positions among the subviews.
    auto shadow = ui::ImageView::create(ui::Rect(249, 0, 25, 460));
    shadow->setImageNamed("right_bg.png");
    shadow->setBackgroundColor(ui::Color::clear());
    mTabBar->addSubview(shadow);
}

void KVViewController::updatebTransferInfo() {
    // The edit notification can arrive while there is no menu, and then there is no row to update.
    if (!mTabBar || mTabBar->subviews().empty()) return;
    auto row = std::dynamic_pointer_cast<TableBarButtonView>(mTabBar->subviews().front());
    if (!row || !row->mIconImageView) return;
    row->mIconImageView->setFrame(ui::Rect(0, 0, 40, 40));
    // A 40 by 40 picture centred here covers 15 to 55 across and 1.5 to 41.5 down, which keeps it
    // inside the 45 high row and left of the label at 67.
    row->mIconImageView->setCenter(ui::Point{35, 21.5});
    row->mTitleLabel->setText(kv_common::getNickName().value_or(""));
    row->mTitleLabel->setFrame(ui::Rect(67, 9, 120, 25));
    const std::string peerId = LwSpider::defaultSpider().getMyDevice()->getPeerId();
    auto files = LwFileManager::manager();
    gfx::PicturePtr avatar;
    // The picture stays empty when the peer has no avatar file, and the default head is used then.
    if (files->isAvatarExist(peerId)) avatar = ui::Picture::fromFile(files->getAvatarPath(peerId));
    if (avatar) row->mIconImageView->setImage(avatar);
    else row->mIconImageView->setImageNamed("head_default");
}

void KVViewController::setViewControllerIndex(int32_t index, bool) {
    // The cast also rejects negative numbers: -1 becomes 4294967295, which is beyond any real page
    // count.
    if (!mViewControllers.empty() && uint32_t(index) < mViewControllers.size()) {
        mPreViewControllerIndex = mSelectedViewControllerIndex;
        mSelectedViewControllerIndex = index;
        mSelectedViewController = mViewControllers[size_t(index)];
        if (mTabBar) {
            const auto& rows = mTabBar->subviews();
            // The old row is cleared before the new one is lit, so choosing the current page again
            // leaves it lit. On the first selection the previous index is -1 and there is nothing
            // to clear.
            if (mPreViewControllerIndex >= 0 && size_t(mPreViewControllerIndex) < rows.size()) {
                if (auto row = std::dynamic_pointer_cast<TableBarButtonView>(rows[size_t(mPreViewControllerIndex)]))
                    row->selected(false);
            }
            if (size_t(index) < rows.size()) {
                if (auto row = std::dynamic_pointer_cast<TableBarButtonView>(rows[size_t(index)])) row->selected(true);
            }
        }
        updateContentView();
    }
    if (index == 1) {
        if (auto app = AppDelegate::shared()) KVRootPages::setTimelineStatus(app->getTimeline(), 1);
    }
}

void KVViewController::updateContentView() {
    if (!mContentView || !mSelectedViewController) return;
    // Pages 2 and 3 need a login. Logged out, index 2 leads to the guide while index 4 still shows
    // the settings.
    if ((mSelectedViewControllerIndex != 2 && mSelectedViewControllerIndex != 3) || CKSystem::isLoged()) {
        // Adds the page without taking the earlier one out; removeObjectFromContentView is the
        // method that strips the content view down to its last subview.
        mContentView->addSubview(mSelectedViewController->view());
    } else {
        showLoginGuideView(mSelectedViewControllerIndex);
    }
}

void KVViewController::showLoginGuideView(int32_t index) {
    // One guide serves both pages. It is made on first need and then kept, with just its title
    // changed, until loginSucceed or viewDidUnload drops it.
    if (!mProductGuideView) mProductGuideView = KVRootPages::makeLoginGuide();
    if (!mProductGuideView) return;
    mContentView->addSubview(mProductGuideView->view());
    const std::string title = index == 2 ? "云相册" : "网盘";
    mProductGuideView->setTitle(title);
    mProductGuideView->setTitleLayerTitle(title);
}

void KVViewController::removeObjectFromContentView() {
    if (!mContentView) return;
    // A copy, because removing views changes the list being walked. The loop stops before the last
    // entry: of three views, 0 and 1 go and 2 stays.
    auto subviews = mContentView->subviews();
    if (subviews.size() <= 1) return;
    for (size_t i = 0; i + 1 < subviews.size(); ++i) subviews[i]->removeFromSuperview();
}

void KVViewController::showTabBar(bool animated) {
    if (mTabbarShowing) return;
    // The flag changes before the frames move, so a second call during the animation already sees
    // the menu as open and returns.
    mTabbarShowing = true;
    // The same block serves both ways, so the end frames are equal with and without animation.
    auto move = [this] {
        mTabBar->setFrame(mTabBarFrame);
        mContentView->setFrame(mContentViewHideFrame);
    };
    if (animated) ui::Animation::animate(ui::Animation::kDefaultDuration, move);
    else move();
}

void KVViewController::hideTabBar(bool animated) {
    if (!mTabbarShowing) return;
    // Set first for the same reason as in showTabBar: a tap during the slide then toggles from the
    // new state.
    mTabbarShowing = false;
    auto move = [this] {
        mTabBar->setFrame(mTabBarHideFrame);
        mContentView->setFrame(mContentViewFrame);
    };
    if (animated) ui::Animation::animate(ui::Animation::kDefaultDuration, move);
    else move();
}

void KVViewController::menuAction(bool animated) {
    if (mTabbarShowing) hideTabBar(animated);
    else showTabBar(animated);
}

void KVViewController::swipeLeft() {
    menuAction(true);
    // menuAction moves the views but leaves the timeline's status alone, so it is set back to
    // normal here.
    if (auto app = AppDelegate::shared()) KVRootPages::setTimelineStatus(app->getTimeline(), 1);
}

// ---- session, login, logout ----

bool KVViewController::isExpiryAlertShowing() { return gExpiryAlertShowing; }

void KVViewController::appSessionExpire() {
    // The clean-up comes before the check for an open prompt, so a repeated expiry still clears
    // the user, the stored account data and the feed box.
    CKSystem::setUser(nullptr);
    CKSystem::cleanUserInfoFromPlist();
    CKSystem::cleanVantrelInfoFromPlist();
    // The password goes with the session: the login screen that follows asks for it.
    CKSystem::cleanAccountInfoFromPlist();
    // Uploads started under the ended session wait for their user to log in again.
    {
        auto app = AppDelegate::shared();
        // Without an application delegate the process-wide upload manager is used; logout and
        // doLogout choose in the same way.
        auto queue = app ? app->getGlobalUploadManager() : UploadManager::defautManger();
        queue->holdUploadsForExpiredSession();
    }
    cloud::CkFeedBox::instance().setUser(nullptr);
    cloud::CkFeedBox::instance().setVantrel(nullptr);
    // Posted after the user is cleared, so observers that ask for the login state find nobody
    // logged in.
    core::NotificationCenter::defaultCenter().post("USER_LOGOUT_NOTIFICATION");
    if (gExpiryAlertShowing) return;
    auto alert = KVAlertView::initWithTitle("", kExpiryMessage,
                                            std::static_pointer_cast<KVViewController>(shared_from_this()), "取消", "登录");
    // The tag is how kvAlertViewClickedButtonAtIndex knows which question was answered.
    alert->setTag(kExpiryAlertTag);
    alert->show();
    gExpiryAlertShowing = true;
}

void KVViewController::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    switch (alertView.tag()) {
        case kLogoutAlertTag:
            if (buttonIndex == KVAlertView::kConfirmIndex) doLogout();
            break;
        case kExpiryAlertTag:
            if (buttonIndex == KVAlertView::kConfirmIndex) relogin();
            // Runs for both buttons: with the session gone, pages 2 and 3 have nothing to show, so
            // the container goes to the timeline beneath any login screen just pushed.
            if (mSelectedViewControllerIndex == 2 || mSelectedViewControllerIndex == 3) setViewControllerIndex(1, true);
            break;
        case kBackupAgainAlertTag:
            if (buttonIndex == KVAlertView::kConfirmIndex) {
                // The engine is started directly, since beginBackup of this class would ask the
                // question again while the flag was set. Clearing the flag lets later starts go
                // through until another pass ends.
                hadAutoBackup = false;
                if (mCloudAlbumAutoSyncController) mCloudAlbumAutoSyncController->beginBackup();
            }
            break;
        default:
            break;
    }
    gExpiryAlertShowing = false;
}

void KVViewController::relogin() {
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) return;
    // Popped without animation so that the login screen's animated push starts from the root
    // screen.
    nav->popToRootViewControllerAnimated(false);
    if (auto login = KVRootPages::makeLoginScreen()) {
        // The view is tagged before the push, so the mark is there when the screen appears.
        login->view()->setTag(kReloginViewTag);
        nav->pushViewController(login, true);
    }
}

void KVViewController::loginSucceed() {
    afterDelay(kBackupCheckDelay, &KVViewController::photoAutoSyncBackupTap);
    if (mProductGuideView) {
        // The loaded check avoids building the guide's view merely to remove it.
        if (mProductGuideView->isViewLoaded()) mProductGuideView->view()->removeFromSuperview();
        mProductGuideView.reset();
        // With the guide gone, the selected page is looked at again: a user who logged in from
        // page 2 now gets the cloud album itself.
        updateContentView();
    }
}

void KVViewController::logout() {
    auto app = AppDelegate::shared();
    auto queue = app ? app->getGlobalUploadManager() : UploadManager::defautManger();
    // Asks first only when uploads are unfinished, because doLogout deletes the upload list. The
    // confirm button then leads to doLogout by way of the alert handler.
    if (queue->isUploadFinished()) {
        doLogout();
        return;
    }
    auto alert = KVAlertView::initWithTitle("提示", kLogoutMessage,
                                            std::static_pointer_cast<KVViewController>(shared_from_this()), "取消", "确定");
    alert->setTag(kLogoutAlertTag);
    alert->show();
}

void KVViewController::doLogout() {
    auto app = AppDelegate::shared();
    auto queue = app ? app->getGlobalUploadManager() : UploadManager::defautManger();
    // Uploads are stopped before their list is deleted and before the account goes, so none is
    // left running for a user who has logged out.
    queue->stopAllUpload();
    queue->deleteUploadList();
    KVRootPages::resetPhotoLibrarySelections();
    cloud::CkTaskManager::stopAllUploadTask();
    // Nothing here waits for a result; the local logout follows at once.
    cloud::CkFeedBox::instance().logout({}, nullptr);
    CKSystem::logout();
    if (auto nav = KQUIManager::mainNavigationController()) nav->popToRootViewControllerAnimated(true);
}

// ---- album backup ----

bool KVViewController::CloudAlbumAutoSyncOpenStatus() {
    auto& defaults = core::UserDefaults::standard();
    auto stored = defaults.stringForKey(kAutoSyncKey);
    // A first run has no stored value, so "CLOSE" is written down and the backup stays off until
    // the user turns it on. Any stored text other than "OPEN" also counts as off.
    if (!stored) {
        defaults.setString(kAutoSyncKey, "CLOSE");
        defaults.synchronize();
        return false;
    }
    return *stored == "OPEN";
}

void KVViewController::CloudAlbumAutoSyncOpen() {
    if (!CloudAlbumAutoSyncOpenStatus()) {
        core::UserDefaults::standard().setString(kAutoSyncKey, "OPEN");
        core::UserDefaults::standard().synchronize();
    }
    // The choice is saved even when nobody is logged in; loginSucceed later schedules the check
    // that acts on it.
    if (CKSystem::isLoged()) beginBackup();
}

void KVViewController::CloudAlbumAutoSyncClose() {
    if (CloudAlbumAutoSyncOpenStatus()) {
        core::UserDefaults::standard().setString(kAutoSyncKey, "CLOSE");
        core::UserDefaults::standard().synchronize();
    }
    // Called even if the setting was already closed, so that a running pass is ended in any case.
    endBackup();
}

void KVViewController::photoAutoSyncBackupTap() {
    // The target of the delayed calls. Both conditions are read when the delay is over, so a
    // logout or a switch-off in the meantime prevents the start.
    if (CloudAlbumAutoSyncOpenStatus() && CKSystem::isLoged()) beginBackup();
}

void KVViewController::beginBackup() {
    if (!mCloudAlbumAutoSyncController) {
        mCloudAlbumAutoSyncController = KVRootPages::makeAlbumBackupEngine();
        if (!mCloudAlbumAutoSyncController) return;
    }
    // Also an engine that switching the backup off made: the end of its pass must be heard.
    mCloudAlbumAutoSyncController->setDelegate(std::static_pointer_cast<KVViewController>(shared_from_this()));
    // A pass has already ended since the flag was last cleared, so the user is asked before
    // another one. The engine is made above this point because the confirm branch of the alert
    // handler starts an existing engine and makes none.
    if (hadAutoBackup) {
        auto alert = KVAlertView::initWithTitle("", kBackupAgainMessage,
                                                std::static_pointer_cast<KVViewController>(shared_from_this()), "取消", "确定");
        alert->setTag(kBackupAgainAlertTag);
        alert->show();
        return;
    }
    mCloudAlbumAutoSyncController->beginBackup();
}

void KVViewController::endBackup() {
    // Makes an engine if there is none, so the end call has a receiver. It is kept, and a later
    // beginBackup uses it again.
    if (!mCloudAlbumAutoSyncController) mCloudAlbumAutoSyncController = KVRootPages::makeAlbumBackupEngine();
    if (mCloudAlbumAutoSyncController) mCloudAlbumAutoSyncController->endBackup();
}

void KVViewController::CloudAlbumAutoSyncCallback() {
    // From now on beginBackup asks before it runs another pass.
    hadAutoBackup = true;
    if (mCloudAlbumAutoSyncController) mCloudAlbumAutoSyncController->setDelegate({});
    // The engine may be the caller: let it finish before it goes.
    auto engine = std::move(mCloudAlbumAutoSyncController);
    // The block is empty on purpose: its captured pointer keeps the engine alive until the main
    // loop has run it. The member is already null, so a new start makes a new engine.
    core::RunLoop::main().post([engine] {});
}

// ---- incoming offers ----

void KVViewController::onReceivedUploadFilesRequest(std::shared_ptr<LwShakeFileGroup> group,
                                                    std::shared_ptr<LwDevice> device,
                                                    std::shared_ptr<ILwServerMonitorSession> session) {
    // Without a session there is no way to answer the offer, so no card is shown.
    if (!session) return;
    // With this setting at "1" the offer is refused at once and the user sees nothing. An unset
    // value does not equal "1", so offers are shown by default.
    if (kv_common::getTransferType() == std::optional<std::string>("1")) {
        session->responseWithChooise(false);
        return;
    }
    if (kv_common::getVibrateType() == std::optional<std::string>("1")) media::SystemSound::play(media::SystemSound::kVibrate);
    // Filed under the session's own address, so several offers can be open together and an answer
    // removes just its own entry.
    deviceDic[session.get()] = session;
    static const std::vector<std::shared_ptr<LwShakeFile>> kNone;
    // An offer without a group still gets a card, with an empty file list.
    auto card = TransferAlertView::initWithFileList(group ? group->mFileList : kNone, device, session);
    card->setDelegate(std::static_pointer_cast<KVViewController>(shared_from_this()));
    card->show();
}

void KVViewController::transferAlertDidSelectButtonIndex(TransferAlertView& alert, int32_t index,
                                                         const std::shared_ptr<LwDevice>& device) {
    deviceDic.erase(alert.connection.get());
    // Only button 0 leads on to a conversation; for the others, forgetting the session is all that
    // is done here.
    if (index != 0) return;
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) return;
    for (const auto& screen : nav->viewControllers()) {
        // An open conversation is pointed at the new device and brought to the front, so a second
        // one is not stacked on it. With root, conversation and a picture on the stack, the
        // picture is popped and nothing is pushed.
        if (KVRootPages::retargetConversation(screen, device)) {
            nav->popToViewController(screen, true);
            // Leaves straight after the pop, which changes the stack this loop is walking.
            return;
        }
    }
    if (auto conversation = KVRootPages::makeConversation(device)) nav->pushViewController(conversation, true);
}

// ---- transfer end ----

void KVViewController::appFileTransferFinish(const core::Notification& note) {
    // The pointer form of any_cast gives null for an object of another type instead of throwing,
    // so a foreign notification is ignored.
    const auto* task = std::any_cast<std::shared_ptr<LwTaskInfo>>(&note.object);
    if (!task || !*task) return;
    std::weak_ptr<KVViewController> weak = std::static_pointer_cast<KVViewController>(shared_from_this());
    std::shared_ptr<LwTaskInfo> copy = *task;
    // The work is posted to the main loop, whichever thread sent the notification. The block owns
    // its own pointer to the task, because the notification is only borrowed for this call.
    core::RunLoop::main().post([weak, copy] {
        if (auto self = weak.lock()) self->senappFileTransferFinishMainThread(copy);
    });
}

void KVViewController::reportOnlinePacket() { KVUsageReport::reportOnlinePacket(); }

void KVViewController::senappFileTransferFinishMainThread(const std::shared_ptr<LwTaskInfo>& task) {
    // The report is made whatever the sound setting says.
    if (task) KVUsageReport::reportLanTask(*task);
    if (kv_common::getTransferFinishType() == std::optional<std::string>("1")) {
        // Loaded at the first finished transfer that needs it, then kept for the next ones.
        if (!mXsound) mXsound = YdPlaySound::initForPlayingSystemSoundEffectWith("Tock", "aiff");
        mXsound->play();
    }
}

// ---- open in another application ----

void KVViewController::openLocalFileWithOtherApp(const std::optional<std::string>& path) {
    KV_LOG("path=%s", path.value_or("(null)").c_str());
    if (!path || path->empty()) return;
    // Held in a member because the menu stays open after this method returns; a local pointer
    // would let the controller go too early.
    mUIDocumentInteractionController = ui::DocumentInteractionController::interactionControllerWithURL(*path);
    mUIDocumentInteractionController->setDelegate(std::static_pointer_cast<KVViewController>(shared_from_this()));
    auto window = KQUIManager::applicationWindow();
    if (!window) return;
    // False means no menu could be shown, and the sheet tells the user so.
    if (!mUIDocumentInteractionController->presentOpenInMenuFromRect(ui::Rect(), window.get(), true)) {
        mNoAppSheet = ui::ActionSheet::create(kNoAppMessage, {}, "确定");
        mNoAppSheet->showInView(window.get());
    }
}
