#pragma once
// AppDelegate: the application delegate. It brings the application up in a fixed order (session
// records, cloud worker, transfer database, stored paths after a home change, LAN engine, window
// with the root container in a navigation stack, reachability, the upload status strip), owns
// the long-lived objects (window, navigation stack, root container, the one upload queue, the
// strip), warns about cellular data and lost networks, and passes the lifecycle to the LAN engine
// and the upload queue. Main thread only.
//
// Extending it: makeRootController() makes the root container (KVViewController, which takes its
// pages from KVRootPages); the root container registers the timeline page with
// setMTimelineController. Other parts reach the delegate through AppDelegate::shared() (the
// application's delegate when it is one, else nullptr) or KQUIManager.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/base/KVAlertView.h"
#include "app/base/KVAppContext.h"
#include "app/base/KVNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

class NimbrelNetwork;
class UploadManager;
class UploadStatusBar;
namespace ui {
class NavigationController;
class ViewController;
class Window;
}  // namespace ui

class AppDelegate : public ui::ApplicationDelegate,
                    public KVAppContext,
                    public KVAlertViewDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr double kCheckNetworkDelay = 2.0;
    static constexpr double kAlertQuietSeconds = 5.0;
    static constexpr const char* kCellularMessage = "正在使用非wifi网络，流量费用由运营商收取";
    static constexpr const char* kNoNetworkMessage = "网络错误，请检查网络";

    AppDelegate();
    ~AppDelegate() override;

    // The application's delegate when it is an AppDelegate.
    static std::shared_ptr<AppDelegate> shared();
    // curNetStatus of the running delegate; 0 when there is none.
    static int32_t currentNetStatus() { return KVAppContext::currentNetStatus(); }

    bool getNotifyTransportMode() const { return notifyTransportMode; }
    void setNotifyTransportMode(bool mode) { notifyTransportMode = mode; }
    int32_t getPrevNetStatus() const { return prevNetStatus; }
    void setPrevNetStatus(int32_t s) { prevNetStatus = s; }
    int32_t getCurNetStatus() const override { return curNetStatus; }
    void setCurNetStatus(int32_t s) { curNetStatus = s; }
    std::string getCurNetDescription() const;
    void changeAlertViewShowingState();
    void updateWithNimbrelNetwork(const std::shared_ptr<NimbrelNetwork>& reach);
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void setIsNotifyOnNetworkChange(bool notify);
    void nimbrelNetworkChanged(const core::Notification& note);
    void loadUserLoginInfo();
    void checkNetwork();
    void appReInstallupdateAllDbFilePath();
    bool canBecomeFirstResponder() const { return true; }
    void updateNetworkWithHost();
    void updateNetworkWithGprs3G();

    // The application's lifecycle.
    bool didFinishLaunching(ui::Application& app) override;
    void willResignActive(ui::Application& app) override;
    void didEnterBackground(ui::Application& app) override;
    void willEnterForeground(ui::Application& app) override;
    void didBecomeActive(ui::Application& app) override;
    void willTerminate(ui::Application& app) override;

    std::shared_ptr<UploadManager> getGlobalUploadManager();
    std::shared_ptr<ui::ViewController> getTimeline() const override { return mTimelineController; }
    std::shared_ptr<ui::Window> contextWindow() const override { return window; }
    std::shared_ptr<ui::NavigationController> contextNavigationController() const override { return navigationController; }
    std::shared_ptr<ui::ViewController> contextRootController() const override { return viewController; }
    void showUploadStatusBar(const core::Notification& note);
    void hideUploadStatusBar();

    void setWindow(std::shared_ptr<ui::Window> w) { window = std::move(w); }
    void setViewController(std::shared_ptr<ui::ViewController> vc) { viewController = std::move(vc); }
    void setNavigationController(std::shared_ptr<ui::NavigationController> nc) { navigationController = std::move(nc); }
    void setMGlobalUploadManager(std::shared_ptr<UploadManager> m) { mGlobalUploadManager = std::move(m); }
    void setMUploadStatusBar(std::shared_ptr<UploadStatusBar> bar) { mUploadStatusBar = std::move(bar); }
    void setMTimelineController(std::shared_ptr<ui::ViewController> t) { mTimelineController = std::move(t); }

    std::shared_ptr<NimbrelNetwork> hostReach;
    std::shared_ptr<NimbrelNetwork> gprs3GReach;
    std::shared_ptr<NimbrelNetwork> wifiReach;  // never created in this system
    int32_t curNetStatus = 0;
    int32_t prevNetStatus = 0;
    bool notifyTransportMode = false;
    bool isAlertViewShowing = false;
    bool isAlertViewShowed = false;
    std::shared_ptr<UploadManager> mGlobalUploadManager;
    std::shared_ptr<UploadStatusBar> mUploadStatusBar;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> viewController;
    std::shared_ptr<ui::NavigationController> navigationController;
    std::shared_ptr<ui::ViewController> mTimelineController;

    // The path rule of a home change: "<home>/" and the part of the old path from its first
    // "Documents" component on, normalised; nothing when the old path holds no such component or
    // the result would not lie under the home.
    static std::optional<std::string> rewrittenPath(const std::string& oldPath, const std::string& home);

protected:
    // The root container.
    virtual std::shared_ptr<ui::ViewController> makeRootController();

private:
    void afterDelay(double seconds, void (AppDelegate::*method)());
    int mDelayKey = 0;  // its address keys the delayed calls of this delegate
};
