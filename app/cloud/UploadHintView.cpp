/*
 * Builds a dimmed layer with a sliding hint picture and remembers per user whether to show it
 * again. judgeWhetherToShowDlg reads the stored flag and calls showDlg, which attaches the view to
 * the top screen. Ticking the box changes only the button; the choice is written when the close
 * button calls cancel.
 */
#include "app/cloud/UploadHintView.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

std::shared_ptr<UploadHintView> UploadHintView::init() {
    auto v = ui::make<UploadHintView>();
    v->loadHintView();
    return v;
}

std::string UploadHintView::settingKey() {
    // User 42 gets "k_42_upload_should_hint". Without a user the id part is empty, so all
    // logged-out use shares one key.
    return "k_" + CKSystem::getUserId().value_or("") + "_upload_should_hint";
}

void UploadHintView::loadHintView() {
    auto me = std::static_pointer_cast<UploadHintView>(shared_from_this());
    setBackgroundColor(ui::Color::clear());
    auto veil = ui::View::create(bounds());
    veil->setBackgroundColor(ui::Color::gray());
    veil->setAlpha(0.5);
    addSubview(veil);

    mHintImgView = ui::ImageView::create(ui::Rect(0, 0, 320, 222));
    mHintImgView->setImageNamed("backup_tip.png");
    mHintImgView->setUserInteractionEnabled(true);
    // The box, its label and the close button lie about 180 points down, so clipping hides them
    // while the picture has no height at the start of the slide.
    mHintImgView->setClipsToBounds(true);
    addSubview(mHintImgView);

    mBtnNoHint = ui::Button::create(ui::Rect(7.5, 181.5, 22, 22));
    mBtnNoHint->setImageNamed("backup_choose_bg.png", ui::Normal);
    mBtnNoHint->setImageNamed("backup_choose.png", ui::Selected);
    mBtnNoHint->setSelected(false);
    mBtnNoHint->addTarget(me, &UploadHintView::onNeverHintAgain, ui::TouchUpInside);
    mHintImgView->addSubview(mBtnNoHint);

    auto label = ui::Label::create(ui::Rect(30, 181.5, 100, 22));
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(ui::Color::whiteColor());
    label->setText("不再提示");
    mHintImgView->addSubview(label);

    auto close = ui::Button::create(ui::Rect(284.5, 174, 37, 35.5));
    close->setImageNamed("backup_hide_normal.png", ui::Normal);
    close->setImageNamed("backup_hide.png", ui::Highlighted);
    close->addTarget(me, &UploadHintView::cancel, ui::TouchUpInside);
    mHintImgView->addSubview(close);
}

void UploadHintView::judgeWhetherToShowDlg() {
    auto& defaults = core::UserDefaults::standard();
    const std::string key = settingKey();
    // A user with no stored choice gets YES written first, so the read below finds a value and the
    // hint appears.
    if (!defaults.stringForKey(key)) {
        defaults.setBool(key, true);
        defaults.synchronize();
    }
    if (defaults.boolForKey(key)) showDlg();
}

void UploadHintView::showDlg() {
    auto nav = KQUIManager::mainNavigationController();
    auto top = nav ? nav->topViewController() : nullptr;
    if (!top) return;
    top->view()->addSubview(shared_from_this());
    // The picture starts above the screen with height 0 and, after 0.5 seconds, drops to its full
    // 222 points in 0.2 seconds. The grey veil is there from the start.
    mHintImgView->setFrame(ui::Rect(0, -222, 320, 0));
    ui::Animation::begin(kAnimationName);
    ui::Animation::setDuration(0.2);
    ui::Animation::setDelay(0.5);
    mHintImgView->setFrame(ui::Rect(0, 0, 320, 222));
    ui::Animation::commit();
}

void UploadHintView::onNeverHintAgain() { mBtnNoHint->setSelected(!mBtnNoHint->isSelected()); }

void UploadHintView::cancel() {
    auto& defaults = core::UserDefaults::standard();
    // The flag means "show again", so it is the opposite of the tick: ticked stores false.
    defaults.setBool(settingKey(), !mBtnNoHint->isSelected());
    defaults.synchronize();
    disappearDlg();
}

void UploadHintView::disappearDlg() {
    // The superview may hold the last reference, so the view keeps itself alive until the removal
    // returns.
    auto keep = shared_from_this();
    removeFromSuperview();
}
