#pragma once
// UploadStatusBar: the 20-point strip laid over the platform's status bar while cloud uploads
// run (" 传输中请勿退出" with "正在上传N% ") or wait for Wi-Fi ("非WiFi网络，切换到WiFi后上传",
// which goes away by itself after 3.0 s). It steps aside while an image picker or a full-screen
// viewer is up (the "TAKEPHOTO_..." notifications) and comes back when it goes.
//
// A strip scheduled to go away 3.0 s after a Wi-Fi hint never ends a later upload phase: the
// pending disappearance is withdrawn when the phase ends or a new one begins. Made once at
// start-up by the application delegate and kept for the process. Main thread only.
#include <memory>
#include <string>

#include "app/base/KVNotifications.h"
#include "app/model/UploadManager.h"
#include "platform/ui/View.h"

namespace ui {
class Label;
}

class UploadStatusBar : public ui::View, public UploadTotalProgressDelegate {
public:
    static constexpr double kHintSeconds = 3.0;
    static constexpr const char* kProgressZero = "正在上传0% ";

    static std::shared_ptr<UploadStatusBar> init();
    UploadStatusBar();
    ~UploadStatusBar() override;
    std::string className() const override { return "UploadStatusBar"; }

    void initializeUI();
    void setIsUploadType(bool uploading);
    void appear();
    void disappear();
    void beginTakePhoto();
    void endTakePhoto();
    void uploadProgressWithTotalProgress(float totalProgress) override;

    bool isOnWindow() const { return superview() != nullptr; }
    bool uploadingShow() const { return _uploadingShow; }
    bool takeingPhoto() const { return _takeingPhoto; }
    bool isUploadType() const { return _isUploadType; }

    std::shared_ptr<ui::Label> _hintLabel;
    std::shared_ptr<ui::Label> _progressLabel;

private:
    void showStrip();
    void removeStrip();
    void scheduleDisappear();
    void cancelScheduledDisappear();
    bool _uploadingShow = false;
    bool _takeingPhoto = false;
    bool _isUploadType = false;
    int mDisappearKey = 0;  // its address keys the pending 3.0 s disappearance
};
