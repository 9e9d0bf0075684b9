#pragma once
// KVViewController: the root of the navigation stack. It shows one of five pages in its content
// area and slides a 274-point side menu in from the left, pushing the content area right. It
// also carries the application-wide duties that need a screen: it answers the LAN engine's
// incoming offers, handles the expiry of the cloud session, switches the album backup on and
// off, plays the transfer-end sound and offers the open-in menu for local files.
//
// The pages come from KVRootPages (one maker per page). shared() is the application's root
// container once start-up has made it. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/KVRootContainer.h"
#include "app/root/KVRootPages.h"
#include "app/transfer/TransferAlertView.h"
#include "app/transfer/TransferLocalBoxInterface.h"
#include "lan/processor/ILwServerMonitor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/ViewController.h"

class TableBarButtonView;
class TwoLayerViewController;
class YdPlaySound;
class LwTaskInfo;
namespace ui {
class ActionSheet;
}

class KVViewController : public ui::ViewController,
                         public KVRootContainer,
                         public KVAlertViewDelegate,
                         public CloudAlbumAutoSyncDelegate,
                         public TransferAlertViewDelegate,
                         public TransferLocalBoxInterfaceDelegate,
                         public ui::DocumentInteractionDelegate {
public:
    static constexpr double kMenuWidth = 274;
    static constexpr double kBackupCheckDelay = 15.0;
    static constexpr int32_t kLogoutAlertTag = 1;
    static constexpr int32_t kExpiryAlertTag = 2;
    static constexpr int32_t kBackupAgainAlertTag = 3;
    static constexpr int kReloginViewTag = 24;
    static constexpr const char* kExpiryMessage = "长时间未登录，需要重新登录";
    static constexpr const char* kLogoutMessage = "注销将取消正在上传的任务,是否确定注销";
    static constexpr const char* kBackupAgainMessage = "已经检查更新过相册,是否重新检查更新";
    static constexpr const char* kNoAppMessage = "没有程序可以打开此文件";
    static constexpr const char* kAutoSyncKey = "CloudAlbumAutoSync";

    KVViewController();
    ~KVViewController() override;
    std::string className() const override { return "KVViewController"; }

    // The application's root container (nullptr before start-up made it, or in a test without one).
    static std::shared_ptr<KVViewController> shared();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    // ---- pages and menu ----
    void setViewControllers(const std::vector<std::shared_ptr<ui::ViewController>>& controllers);
    void setViewControllerIndex(int32_t index, bool animated) override;
    void initController();
    void initTabBar();
    void showTabBar(bool animated);
    void hideTabBar(bool animated);
    void menuAction(bool animated) override;
    void swipeLeft();
    void updatebTransferInfo();
    void updateContentView();
    void showLoginGuideView(int32_t index);
    void removeObjectFromContentView();
    static std::optional<std::string> iconNameForTabbarWithTitle(const std::string& title);
    bool isTabbarShowing() const override { return mTabbarShowing; }
    std::shared_ptr<ui::ViewController> selectedPage() const override { return mSelectedViewController; }

    // ---- session, login, logout ----
    void appSessionExpire();
    void loginSucceed();
    void relogin();
    void logout();
    void doLogout();
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    static bool isExpiryAlertShowing();

    // ---- album backup ----
    bool CloudAlbumAutoSyncOpenStatus() override;
    void CloudAlbumAutoSyncOpen() override;
    void CloudAlbumAutoSyncClose() override;
    void photoAutoSyncBackupTap();
    void beginBackup();
    void endBackup();
    void CloudAlbumAutoSyncCallback() override;

    // ---- incoming offers (the LAN server monitor) ----
    void onReceivedUploadFilesRequest(std::shared_ptr<LwShakeFileGroup> group, std::shared_ptr<LwDevice> device,
                                      std::shared_ptr<ILwServerMonitorSession> session);
    void transferAlertDidSelectButtonIndex(TransferAlertView& alert, int32_t index,
                                           const std::shared_ptr<LwDevice>& device) override;
    // The offers waiting for their answer.
    size_t pendingOfferCount() const { return deviceDic.size(); }

    // ---- the cloud relay ----
    void TransferonGetSupFileListRet() override {}

    // ---- usage reports and transfer end ----
    void reportOnlinePacket();
    void appFileTransferFinish(const core::Notification& note);
    void senappFileTransferFinishMainThread(const std::shared_ptr<LwTaskInfo>& task);

    // ---- open in another application ----
    void openLocalFileWithOtherApp(const std::optional<std::string>& path) override;

    // Frames (set by the constructor).
    ui::Rect mViewFrame{0, 0, 320, 460};
    ui::Rect mTabBarHideFrame{-274, 0, 274, 460};
    ui::Rect mContentViewHideFrame{274, 0, 320, 460};
    ui::Rect mTabBarFrame{0, 0, 274, 460};
    ui::Rect mContentViewFrame{0, 0, 320, 460};

    ui::ViewPtr mTabBar;
    bool mTabbarShowing = false;
    ui::ViewPtr mContentView;
    std::vector<std::shared_ptr<ui::ViewController>> mViewControllers;
    int32_t mSelectedViewControllerIndex = -1;
    int32_t mPreViewControllerIndex = -1;
    std::shared_ptr<ui::ViewController> mSelectedViewController;
    std::shared_ptr<TransferLocalBoxInterface> mTransferLocalBoxInterface;
    std::shared_ptr<ui::DocumentInteractionController> mUIDocumentInteractionController;
    // Pending offers, keyed by their session (never by the id a peer claims).
    std::map<const ILwServerMonitorSession*, std::shared_ptr<ILwServerMonitorSession>> deviceDic;
    ui::Point mTouchBeginPoint;
    std::shared_ptr<CloudAlbumAutoSyncEngine> mCloudAlbumAutoSyncController;
    std::shared_ptr<TwoLayerViewController> mProductGuideView;
    std::vector<std::string> mReportList;
    std::shared_ptr<YdPlaySound> mXsound;
    bool hadAutoBackup = false;

private:
    void afterDelay(double seconds, void (KVViewController::*method)());
    void registerAsServerMonitor();
    std::vector<std::shared_ptr<core::Timer>> mTimers;
    std::shared_ptr<ui::ActionSheet> mNoAppSheet;
};
