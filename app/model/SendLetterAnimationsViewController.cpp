/*
 * Fills a paper letter with a target's name, kind, picture and file count and runs the fold
 * animation with it. The data is stored first, by initWithIconPath or a later update; makeUI then
 * builds the three letter faces and the FoldAnimManager, and starAnimation fills the labels and
 * starts the fold. makeUI has to come before starAnimation, because without a manager the start is
 * refused. The manager's two callbacks come back here and are passed on to mDelegate.
 */
#include "app/model/SendLetterAnimationsViewController.h"

#include <algorithm>
#include <cstdio>

#include "platform/graphics/Picture.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPaperHeight = 127.89;
constexpr double kLetterHeight = 204.23;

std::shared_ptr<ui::ImageView> letterPicture(ui::Rect frame) {
    auto letter = ui::ImageView::create(frame);
    letter->setImageNamed("letter_animation.png");
    letter->setBackgroundColor(ui::Color::clear());
    return letter;
}

std::shared_ptr<ui::Label> letterLabel(ui::Rect frame, double size, const ui::Color& colour) {
    auto label = ui::Label::create(frame);
    label->setFont(ui::Font::system(size));
    label->setTextColor(colour);
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

}  // namespace

std::shared_ptr<SendLetterAnimationsViewController> SendLetterAnimationsViewController::initWithIconPath(
    const std::optional<std::string>& iconPath, const std::string& devName, const std::optional<std::string>& devType,
    int32_t fileCount, const ui::ViewPtr& contentView) {
    auto letter = std::make_shared<SendLetterAnimationsViewController>();
    letter->updateAnimationInfoWithIconPath(iconPath, devName, devType, fileCount, contentView);
    return letter;
}

void SendLetterAnimationsViewController::updateAnimationInfoWithIconPath(const std::optional<std::string>& iconPath,
                                                                         const std::string& devName,
                                                                         const std::optional<std::string>& devType,
                                                                         int32_t fileCount, const ui::ViewPtr& contentView) {
    mIconPath = iconPath;
    // The possessive particle joins the name to the kind label beside it, so the two labels read
    // as one phrase: "Desk" becomes "Desk的", followed by the kind.
    mDeviceName = devName + "的";
    mDeviceType = devType;
    mFileCount = fileCount;
    mAnimationContentView = contentView;
}

void SendLetterAnimationsViewController::makeUI() {
    // The letter picture is taller than this clipping view and shifted up by 66.34, so the view
    // shows the picture's rows 66.34 to 194.23 (66.34 + 127.89). The bottom face below has no
    // shift and shows rows 0 to 127.89.
    auto top = ui::View::create(ui::Rect(0, 0, 320, kPaperHeight));
    top->setBackgroundColor(ui::Color::whiteColor());
    top->setClipsToBounds(true);
    top->addSubview(letterPicture(ui::Rect(0, -66.34, 320, kLetterHeight)));

    auto bottom = ui::View::create(ui::Rect(0, 0, 320, kPaperHeight));
    bottom->setBackgroundColor(ui::Color::clear());
    bottom->setClipsToBounds(true);
    bottom->addSubview(letterPicture(ui::Rect(0, 0, 320, kLetterHeight)));

    auto front = ui::View::create(ui::Rect(0, 0, 320, kLetterHeight));
    front->setBackgroundColor(ui::Color::clear());
    front->addSubview(letterPicture(ui::Rect(0, 0, 320, kLetterHeight)));
    auto stamp = ui::ImageView::create(ui::Rect(44, 65, 53, 54));
    stamp->setImageNamed("photo_bg.png");
    stamp->setBackgroundColor(ui::Color::clear());
    front->addSubview(stamp);
    mIconView = ui::ImageView::create(ui::Rect(52, 73, 37, 37));
    mIconView->setBackgroundColor(ui::Color::clear());
    // A tilt of 6 degrees (180 / 30), applied after the frame is set.
    mIconView->setTransform(ui::AffineTransform::rotation(-kPi / 30));
    front->addSubview(mIconView);
    const ui::Color grey = ui::Color::rgb255(76, 76, 76);
    mDeviceNameLabel = letterLabel(ui::Rect(106, 74, 100, 25), 16, grey);
    mDeviceNameLabel->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    front->addSubview(mDeviceNameLabel);
    mDeviceTypeLabel = letterLabel(ui::Rect(206, 74, 74, 25), 16, ui::Color::rgb255(154, 153, 153));
    front->addSubview(mDeviceTypeLabel);
    mFileCountLabel = letterLabel(ui::Rect(106, 94, 108, 25), 14, grey);
    front->addSubview(mFileCountLabel);

    mLetterAnimation = FoldAnimManager::init();
    // The object must already be owned by a shared_ptr, as initWithIconPath makes it; otherwise
    // weak_from_this gives an empty pointer and the manager has nobody to report to.
    mLetterAnimation->delegate = weak_from_this();
    mLetterAnimation->topBgView = top;
    mLetterAnimation->bottomBgView = bottom;
    mLetterAnimation->middleBgView = front;
}

int32_t SendLetterAnimationsViewController::updateAnimationView() {
    auto content = mAnimationContentView.lock();
    // Everything is checked before a label is touched. A present mLetterAnimation also proves that
    // makeUI has run, so the labels and mIconView used below exist.
    if (!mDeviceType || mDeviceType->empty() || mFileCount <= 0 || !content || !mLetterAnimation) return -1;
    const ui::Font font = mDeviceTypeLabel->font();
    // The kind takes its width first, up to 74, and the name gets what is left of 174, so a long
    // name always keeps at least 100 and is cut in the middle. A kind measuring 50 and a name
    // measuring 200 give k 50 and n 124; the kind then starts at 106 + 124 + 3 = 233 and ends at
    // 283. One font measures both, as both labels are made at size 16.
    const double k = std::min(kKindMaxWidth, gfx::measureText(*mDeviceType, font).width);
    mDeviceTypeLabel->setText(*mDeviceType);
    const double n = std::min(kLineWidth - k, gfx::measureText(mDeviceName, font).width);
    mDeviceNameLabel->setText(mDeviceName);
    ui::Rect kind = mDeviceTypeLabel->frame();
    mDeviceTypeLabel->setFrame(ui::Rect(106 + n + 3, kind.y(), k, kind.height()));
    ui::Rect name = mDeviceNameLabel->frame();
    mDeviceNameLabel->setFrame(ui::Rect(106, name.y(), n, name.height()));
    ui::PicturePtr icon;
    // An absent path, an empty one and a file that gives no picture all end in the stock picture.
    if (mIconPath && !mIconPath->empty()) icon = ui::Picture::fromFile(*mIconPath);
    if (icon) mIconView->setImage(icon);
    else mIconView->setImageNamed("takepic_tosend.png");
    char count[64];
    std::snprintf(count, sizeof count, "%d个文件", int(mFileCount));
    mFileCountLabel->setText(count);
    // The view is handed over last, when the front face already carries its texts and picture.
    mLetterAnimation->setFoldView(content);
    return 0;
}

void SendLetterAnimationsViewController::starAnimation() {
    // The labels are filled again at each start, so values stored by
    // updateAnimationInfoWithIconPath show from the next start on, not at once.
    if (updateAnimationView() == 0) mLetterAnimation->startFoldAnim();
}

void SendLetterAnimationsViewController::foldViewAnimDidStop(FoldAnimManager&) {
    // A sender that went away during the animation is skipped; one that is still there is kept
    // alive by d for the length of the call.
    if (auto d = mDelegate.lock()) d->foldAnimationsDidStop();
}

void SendLetterAnimationsViewController::sendViewAnimDidStop(FoldAnimManager&) {
    if (auto d = mDelegate.lock()) d->sendAnimationsDidStop();
}
