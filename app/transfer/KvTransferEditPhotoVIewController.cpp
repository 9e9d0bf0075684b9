/*
 * Lays out the device card and passes edits of the name and avatar on to the rest of the
 * application. The name field is refilled at each appearance, from lable and then from strName,
 * and finishbtnPress hands its text to the stored nickname, strName and the discovery service
 * before peers are told. The avatar takes another route: connectbtnPress gives imgview to the
 * photo picker, which passes it to the crop screen, and that screen puts the saved picture into
 * it. The text field callbacks limit the name's length and shift the content layer while editing.
 */
#include "app/transfer/KvTransferEditPhotoVIewController.h"

#include "app/base/KQUIManager.h"
#include "app/base/KVRootContainer.h"
#include "app/transfer/LocalPhotoListSelectedViewController.h"
#include "cloud/scheduler/CkThread.h"
#include "common/kv_common.h"
#include "lan/LwSpider.h"
#include "lan/http/ssdp/OvSsdpInterface.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

// The default picture also stands in when the avatar file exists but can't be decoded, or when
// there is no own device or file manager yet.
gfx::PicturePtr KvTransferEditPhotoVIewController::currentAvatar() {
    auto me = LwSpider::defaultSpider().getMyDevice();
    auto files = LwFileManager::manager();
    if (me && files && files->isAvatarExist(me->getPeerId())) {
        if (auto p = gfx::Picture::fromFile(files->getAvatarPath(me->getPeerId()))) return p;
    }
    return gfx::Picture::named("head_default.png");
}

void KvTransferEditPhotoVIewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = std::static_pointer_cast<KvTransferEditPhotoVIewController>(shared_from_this());
    setTitleLayerTitle("名片");

    auto menu = ui::Button::create(ui::Rect(12, 3, 38, 38));
    menu->setBackgroundImageNamed("main_menu_normal.png", ui::Normal);
    menu->setBackgroundImageNamed("main_menu_hover.png", ui::Highlighted);
    menu->addTarget(self, &KvTransferEditPhotoVIewController::backbtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(menu);
    auto save = ui::Button::create(ui::Rect(270, 3, 38, 38));
    save->setBackgroundImageNamed("save_normal.png", ui::Normal);
    save->setBackgroundImageNamed("save_hover.png", ui::Highlighted);
    save->addTarget(self, &KvTransferEditPhotoVIewController::finishbtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(save);

    auto frame = ui::ImageView::create(ui::Rect(97, 14, 126, 126));
    frame->setImageNamed("tr_photo_edit_bg.png");
    frame->setUserInteractionEnabled(false);
    contentLayerView->addSubview(frame);

    // This full-size view catches taps on empty space to end editing. It is added before the
    // avatar button and the text field so that those lie above it and get their own touches.
    auto background = ui::View::create(contentLayerView->bounds());
    background->setBackgroundColor(ui::Color::clear());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(self, &KvTransferEditPhotoVIewController::backgroundTap);
    background->addGestureRecognizer(tap);
    contentLayerView->addSubview(background);

    // The button and the picture share this rectangle, set 20 points inside the 126-point frame at
    // (97, 14). The picture lies on top with interaction off, so a tap goes through to the button.
    const ui::Rect avatarFrame(117, 34, 86, 86);
    auto avatarBtn = ui::Button::create(avatarFrame);
    avatarBtn->setBackgroundColor(ui::Color::clear());
    avatarBtn->addTarget(self, &KvTransferEditPhotoVIewController::connectbtnPress, ui::TouchUpInside);
    contentLayerView->addSubview(avatarBtn);

    imgview = ui::ImageView::create(avatarFrame);
    // connectbtnPress looks the view up by this tag.
    imgview->setTag(kAvatarViewTag);
    imgview->setUserInteractionEnabled(false);
    imgview->setImage(currentAvatar());
    contentLayerView->addSubview(imgview);

    auto row = ui::ImageView::create(ui::Rect(25, 168, 275, 45));
    row->setImageNamed("tr_photo_edit_username.png");
    row->setUserInteractionEnabled(false);
    contentLayerView->addSubview(row);
    auto caption = ui::Label::create(ui::Rect(25, 168, 100, 45));
    caption->setText(" 设备名");
    caption->setFont(ui::Font::system(20));
    caption->setTextColor(ui::Color::rgb255(64, 64, 64));
    caption->setBackgroundColor(ui::Color::clear());
    contentLayerView->addSubview(caption);

    mNameTextField = ui::TextField::create(ui::Rect(125, 168, 160, 45));
    mNameTextField->setBackgroundColor(ui::Color::clear());
    mNameTextField->setPlaceholder("");
    mNameTextField->setText("");
    mNameTextField->contentVerticalAlignment = 1;
    mNameTextField->returnKeyType = 9;  // "Done"
    // The delegate link brings in the length limit and the movement of the content layer.
    mNameTextField->setDelegate(self);
    contentLayerView->addSubview(mNameTextField);

    auto swipe = std::make_shared<ui::SwipeGestureRecognizer>();
    swipe->direction = ui::SwipeRight;
    swipe->addTarget(self, &KvTransferEditPhotoVIewController::handleSwipeFrom);
    view()->addGestureRecognizer(swipe);
}

// Text typed but not saved gives way here to lable's text or strName, for instance on return from
// the photo picker. With neither set the field becomes empty.
void KvTransferEditPhotoVIewController::viewDidAppear(bool animated) {
    TwoLayerViewController::viewDidAppear(animated);
    if (!mNameTextField) return;
    std::string text;
    if (lable) {
        text = lable->text();
        // A label of 15 units loses the range of 3 starting at 12.
        if (ui::utf16Length(text) > kMaxNameLength)
            text = ui::replacingUtf16Range(text, ui::TextRange{kMaxNameLength, ui::utf16Length(text) - kMaxNameLength}, "");
    }
    mNameTextField->setText(text);
    // Comes second so that a name set through setStrName or saved on this screen wins over the
    // label.
    if (strName) mNameTextField->setText(*strName);
}

// Opens the menu without storing what is in the field.
void KvTransferEditPhotoVIewController::backbtnPress() {
    if (auto root = KVRootContainer::shared()) root->menuAction(true);
}

void KvTransferEditPhotoVIewController::handleSwipeFrom() { backbtnPress(); }

void KvTransferEditPhotoVIewController::backgroundTap() {
    if (mNameTextField) mNameTextField->resignFirstResponder();
}

void KvTransferEditPhotoVIewController::connectbtnPress() {
    auto picker = LocalPhotoListSelectedViewController::init();
    // The picker gets the view itself, so the crop screen can replace the avatar shown here
    // without calling back.
    picker->imgview = std::dynamic_pointer_cast<ui::ImageView>(contentLayerView->viewWithTag(kAvatarViewTag));
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(picker, true);
}

void KvTransferEditPhotoVIewController::finishbtnPress() {
    // An empty field leaves the stored name and strName as they were; the steps after this block
    // still run, so a changed avatar is announced too.
    if (mNameTextField && !mNameTextField->text().empty()) {
        kv_common::setNickName(mNameTextField->text());
        // Kept so that the next viewDidAppear shows the saved name instead of the label's text.
        strName = mNameTextField->text();
        // The own device record was made from the name stored at start; without this the
        // announcement below and the discovery datagrams would still carry the old name.
        OvSsdpInterface::instance().setDevName(mNameTextField->text().c_str());
    }
    if (mNameTextField) mNameTextField->resignFirstResponder();
    if (auto root = KVRootContainer::shared()) root->menuAction(true);
    core::NotificationCenter::defaultCenter().post(kEditAuthorFinishNotification);
    // Queued after setDevName so that the announcement finds the new name. The closure captures
    // nothing, so it does not depend on this screen staying alive.
    cloud::CkThread::instance().perform([] { LwSpider::defaultSpider().sendChangeMyDeviceInfo(); });
}

void KvTransferEditPhotoVIewController::textFieldDidBeginEditing(ui::TextField&) {
    // The content layer moves up by the 44 points of the title layer and would otherwise cover it.
    view()->bringSubviewToFront(titleLayerView);
    ui::Animation::begin();
    ui::Animation::setDuration(0.3);
    // Starts from where the layer is at that moment, so editing begun during a running movement
    // does not make it jump.
    ui::Animation::setBeginsFromCurrentState(true);
    contentLayerView->setFrame(ui::Rect(0, 0, 320, contentLayerView->frame().size.height));
    ui::Animation::commit();
}

bool KvTransferEditPhotoVIewController::textFieldShouldEndEditing(ui::TextField&) {
    // Puts the layer back below the title layer, undoing the shift made when editing began.
    contentLayerView->setFrame(ui::Rect(0, 44, 320, contentLayerView->frame().size.height));
    return true;
}

bool KvTransferEditPhotoVIewController::textFieldShouldChangeCharacters(ui::TextField& tf, ui::TextRange range,
                                                                         const std::string& replacement) {
    const size_t before = ui::utf16Length(tf.text());
    const size_t after = ui::utf16Length(ui::replacingUtf16Range(tf.text(), range, replacement));
    // A change that does not lengthen the text passes even above the limit, so an overlong name
    // can be shortened from 15 to 14. Going from 12 to 13 is refused, and a paste that would pass
    // 12 is refused whole, not cut. A character outside the basic plane, such as most emoji,
    // counts as 2.
    return after <= before || after <= kMaxNameLength;
}

bool KvTransferEditPhotoVIewController::textFieldShouldReturn(ui::TextField& tf) {
    // The Return key stores a non-empty name and closes the keyboard; strName, the discovery name
    // and the announcement are left to finishbtnPress.
    if (!tf.text().empty()) kv_common::setNickName(tf.text());
    tf.resignFirstResponder();
    return true;
}
