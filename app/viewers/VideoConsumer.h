#pragma once
// VideoConsumer: the video viewer. Plays one local movie, or one cloud movie that it first
// downloads into the local cloud cache (a loading panel with a spinner and the percentage polled
// every 0.3 s), through the platform movie player, in landscape and full screen. The user's exit
// and the end of full screen are often reported together for one action: the screen is left
// once. Main thread only.
#include <cstdint>
#include <memory>

#include "app/base/KVAlertView.h"
#include "app/model/FileConsumer.h"
#include "cloud/protocol/task/ICkDownloadListenner.h"
#include "platform/foundation/NotificationCenter.h"

namespace media {
class MoviePlayer;
}
namespace ui {
class ActivityIndicatorView;
}

class VideoConsumer : public FileConsumer, public cloud::ICkDownloadListenner, public KVAlertViewDelegate {
public:
    static std::shared_ptr<VideoConsumer> initWithLocalPath(const std::string& path);
    static std::shared_ptr<VideoConsumer> initWithDownloadUrl(const std::string& url, const std::string& cloudPath);
    ~VideoConsumer() override;
    std::string className() const override { return "VideoConsumer"; }

    void viewDidLoad() override;
    void launchVideoFile();
    void playVideoWithLocalPath(const std::string& path);
    void addLoadingView();
    void removeLoadingView();
    void addMoviePlayerView();
    void removeMoviePlayerView();
    void installMovieNotificationObservers();
    void getDownloadInfo();
    void onDownloadCompleted(uint32_t taskId, int32_t errCode) override;
    void moviePlayBackDidFinish(const core::Notification& n);
    void loadStateDidChange(const core::Notification& n);
    void moviePlayerDidExitFullScreen(const core::Notification& n);
    void moviePlayBackStateDidChange(const core::Notification& n);
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void fileConsumerWillExit() override;
    // Landscape only, once the screen has turned the device there; a screen that stopped at the
    // missing-file alert asked nothing and stays upright.
    bool shouldAutorotateToInterfaceOrientation(int orientation) override {
        return orientation == 3 || orientation == 4 || (!mAskedForLandscape && orientation == 1);
    }

    std::shared_ptr<media::MoviePlayer> mMoviePlayerControler;
    std::shared_ptr<ui::View> mLoadingView;
    std::shared_ptr<ui::ActivityIndicatorView> m_activityView;
    std::shared_ptr<ui::Label> mTipLabel;
    int32_t mDownTaskId = 0;
    bool shouldUpdateInfo = false;
    bool mAskedForLandscape = false;

    static constexpr int32_t kNotLoggedInTag = 1023;

private:
    std::shared_ptr<VideoConsumer> selfPtr() { return std::static_pointer_cast<VideoConsumer>(shared_from_this()); }
    void showMissingAlert();
    // Stops the player and leaves the screen, once whichever report comes first.
    void stopAndLeave(bool animated);
    bool mLeft = false;
};
