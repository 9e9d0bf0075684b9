#pragma once
// MusicConsumer: the music viewer. A portrait screen styled as a record player that plays one
// local sound file, or a cloud one it first downloads into the local cloud cache, through the
// platform audio player: the name in a marquee (BoxScrollLabel), a turning disc, play / pause
// (previous and next are always off), a progress panel a tap on the background shows and hides
// (updated every second), and a volume slider with a mute button that follow the system volume.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "app/base/KVAlertView.h"
#include "app/model/FileConsumer.h"
#include "cloud/protocol/task/ICkDownloadListenner.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioPlayer.h"

namespace core {
class Timer;
}
namespace ui {
class ImageView;
class Slider;
class Control;
}  // namespace ui

// A clipping line of text that scrolls from its start until it has left on the left, then
// starts over, when the text is wider than the view.
class BoxScrollLabel : public ui::View {
public:
    explicit BoxScrollLabel(ui::Rect frame = ui::Rect());
    static std::shared_ptr<BoxScrollLabel> initWithFrame(ui::Rect frame) { return ui::make<BoxScrollLabel>(frame); }
    ~BoxScrollLabel() override;
    void didCreate() override;
    std::string className() const override { return "BoxScrollLabel"; }
    void setFrame(ui::Rect frame) override;
    void labelDidScroll();
    void scroll();
    void labelEndScroll();

    std::shared_ptr<ui::Label> mLabel;
    float mUnitTime = 0.3f;
    float mTime = 0;
    bool isLabelScrolling = false;

private:
    const void* mAnimation = nullptr;
};

class MusicConsumer : public FileConsumer,
                      public media::AudioPlayerDelegate,
                      public cloud::ICkDownloadListenner,
                      public KVAlertViewDelegate {
public:
    static std::shared_ptr<MusicConsumer> initWithLocalPath(const std::string& path);
    static std::shared_ptr<MusicConsumer> initWithDownloadUrl(const std::string& url, const std::string& cloudPath);
    ~MusicConsumer() override;
    std::string className() const override { return "MusicConsumer"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return false; }

    void launchAudioFile();
    void playAudioWithLocalPath(const std::string& path);
    void clickPlayBtn();
    void setPlayBtnState();
    void setPauseBtnState();
    void startTimer();
    void stopTimer();
    void updateProgress();
    static std::string IntFormartToTimeString(int32_t seconds);
    void OnProSliderValueChanged();
    void OnsliderMoved();
    void OnBtnVolumClicked();
    void setVolumnValue(double value);
    void updateVolumnimage(double value);
    void OnVolumeValueChanged();
    void volumeSliderMoved() {}
    void updateCurrentVolume(const core::Notification& n);
    void backgroundTap();
    void startDownloadWait();
    void stopDownloadWait();
    void getDownloadInfo();
    void onDownloadCompleted(uint32_t taskId, int32_t errCode) override;
    void audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool successfully) override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void fileConsumerWillExit() override;
    void addCoverImageWithPath(const std::string& path);
    void removeCoverImage();

    std::shared_ptr<media::AudioPlayer> mPlayer;
    std::shared_ptr<BoxScrollLabel> mMusicNameLabel;
    std::shared_ptr<ui::ImageView> mCDBoxImageView;
    std::shared_ptr<ui::ImageView> mCDImageView;
    std::shared_ptr<ui::ImageView> mLeftImageView;
    std::shared_ptr<ui::Button> playBtn;
    std::shared_ptr<ui::Button> prevBtn;
    std::shared_ptr<ui::Button> nextBtn;
    bool isPlaying = false;
    std::shared_ptr<ui::View> progressView;
    std::shared_ptr<ui::Slider> progressSlider;
    std::shared_ptr<core::Timer> progressTimer;
    std::shared_ptr<ui::Label> positionLabel;
    std::shared_ptr<ui::Label> durationLabel;
    std::shared_ptr<ui::ImageView> m_playAbleDuration;
    std::shared_ptr<ui::Button> m_btnVolume;
    std::shared_ptr<ui::Slider> m_sVolume;
    bool m_bIsMute = false;
    double m_fMuteVolumeValue = 0;
    std::shared_ptr<ui::Label> mTipLabel;
    int32_t mDownTaskId = 0;
    std::shared_ptr<ui::Label> errLabel;
    std::shared_ptr<ui::Label> lrcErrLabel;
    std::shared_ptr<ui::View> smallCoverImage;
    std::shared_ptr<ui::View> bigCoverImage;
    std::shared_ptr<ui::View> mLoadingView;

    static constexpr int32_t kNotLoggedInTag = 1023;

private:
    std::shared_ptr<MusicConsumer> selfPtr() { return std::static_pointer_cast<MusicConsumer>(shared_from_this()); }
    void setupProgressbar();
    void setupPlayView();
    void setupVolumeView();
    void showPlayableBar(double duration);
    void setVolumeIcon(const std::string& picture);
};
