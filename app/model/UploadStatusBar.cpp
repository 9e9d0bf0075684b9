/*
 * Three flags steer the strip: _uploadingShow says whether it is wanted, _takeingPhoto holds it
 * back, and _isUploadType picks the lasting upload text or the hint that times out. Call
 * setIsUploadType before appear, which reads the type to decide on the timer. While a photo is
 * being taken, appear and disappear leave the window alone and record the wanted state, which
 * endTakePhoto then carries out.
 */
#include "app/model/UploadStatusBar.h"

#include <cstdio>

#include "app/base/KQUIManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

std::shared_ptr<UploadStatusBar> UploadStatusBar::init() {
    auto bar = ui::make<UploadStatusBar>();
    // Kept out of the constructor because shared_from_this works only once a shared_ptr owns the
    // view.
    bar->initializeUI();
    return bar;
}

UploadStatusBar::UploadStatusBar() : ui::View(ui::Rect(0, 0, 320, 20)) {}

UploadStatusBar::~UploadStatusBar() {
    // Both registrations are keyed by addresses of this object, which must not outlive it.
    core::RunLoop::main().cancel(&mDisappearKey);
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

void UploadStatusBar::initializeUI() {
    setFrame(ui::Rect(0, 0, 320, 20));
    setBackgroundColor(ui::Color::rgb255(59, 143, 207));
    const ui::Color text = ui::Color::rgb255(206, 233, 245);
    _hintLabel = ui::Label::create(ui::Rect(0, 0, 200, 20));
    _hintLabel->setTextAlignment(ui::TextAlignment::Left);
    _progressLabel = ui::Label::create(ui::Rect(200, 0, 120, 20));
    _progressLabel->setTextAlignment(ui::TextAlignment::Right);
    _progressLabel->setText(kProgressZero);
    for (auto& l : {_hintLabel, _progressLabel}) {
        l->setBackgroundColor(ui::Color::clear());
        l->setTextColor(text);
        l->setFont(ui::Font::system(13));
        addSubview(l);
    }
    std::weak_ptr<UploadStatusBar> weak = std::static_pointer_cast<UploadStatusBar>(shared_from_this());
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.addObserver(kTakePhotoWillPresentNotification, [weak](const core::Notification&) {
        if (auto self = weak.lock()) self->beginTakePhoto();
    }, this);
    nc.addObserver(kTakePhotoDidEndNotification, [weak](const core::Notification&) {
        if (auto self = weak.lock()) self->endTakePhoto();
    }, this);
    _takeingPhoto = false;
    _uploadingShow = false;
}

void UploadStatusBar::setIsUploadType(bool uploading) {
    _progressLabel->setHidden(!uploading);
    _hintLabel->setText(uploading ? " 传输中请勿退出" : "非WiFi网络，切换到WiFi后上传");
    _isUploadType = uploading;
    // An upload phase that follows a Wi-Fi hint still on screen is not ended by the hint's timer.
    if (uploading) cancelScheduledDisappear();
}

void UploadStatusBar::showStrip() {
    ui::Application::shared().setStatusBarHidden(true);
    if (auto window = KQUIManager::applicationWindow()) window->addSubview(shared_from_this());
}

void UploadStatusBar::removeStrip() {
    if (isOnWindow()) {
        _progressLabel->setText(kProgressZero);
        removeFromSuperview();
    }
    // Given back even when the strip was not on the window.
    ui::Application::shared().setStatusBarHidden(false);
}

void UploadStatusBar::scheduleDisappear() {
    // At most one disappearance is pending, and a new one starts the full time again.
    cancelScheduledDisappear();
    std::weak_ptr<UploadStatusBar> weak = std::static_pointer_cast<UploadStatusBar>(shared_from_this());
    core::RunLoop::main().postDelayed(kHintSeconds, &mDisappearKey, [weak] {
        if (auto self = weak.lock()) self->disappear();
    });
}

void UploadStatusBar::cancelScheduledDisappear() { core::RunLoop::main().cancel(&mDisappearKey); }

void UploadStatusBar::appear() {
    if (_uploadingShow) return;
    cancelScheduledDisappear();  // a new phase: an earlier hint's disappearance is stale
    if (!_takeingPhoto) {
        showStrip();
        if (!_isUploadType) scheduleDisappear();
    }
    _uploadingShow = true;
}

void UploadStatusBar::disappear() {
    cancelScheduledDisappear();
    // During a photo the strip is already off the window, so clearing the flag is enough to keep
    // it from returning.
    if (!_takeingPhoto) removeStrip();
    _uploadingShow = false;
}

void UploadStatusBar::beginTakePhoto() {
    ui::Application::shared().setStatusBarHidden(false);
    // Removed directly and not through removeStrip, so the progress text survives until the strip
    // comes back.
    if (isOnWindow()) removeFromSuperview();
    _takeingPhoto = true;
}

void UploadStatusBar::endTakePhoto() {
    if (_uploadingShow) {
        showStrip();
        // A hint that timed out during the photo has cleared _uploadingShow and stays away; one
        // still wanted gets a fresh 3.0 s.
        if (!_isUploadType) scheduleDisappear();
    } else {
        removeStrip();
    }
    _takeingPhoto = false;
}

void UploadStatusBar::uploadProgressWithTotalProgress(float totalProgress) {
    char buf[64];
    // Rounds to a whole number: 66.7 shows as 67, and 99.6 already as 100.
    std::snprintf(buf, sizeof buf, "正在上传%0.0f%% ", static_cast<double>(totalProgress));
    _progressLabel->setText(buf);
}
