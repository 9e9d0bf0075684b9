// The device card and the avatar crop screen inside the running application: the 12-character
// name, saving the name (stored, announced, the menu row refreshed), and the crop screen that
// writes the 100 x 100 JPEG avatar at the own avatar path and shows it on the card.
#include <gtest/gtest.h>

#include "SettingsFixture.h"
#include "app/transfer/KvMoveAndMergePicViewController.h"
#include "app/transfer/KvTransferEditPhotoVIewController.h"
#include "cloud/scheduler/CkThread.h"
#include "common/kv_common.h"
#include "lan/LwSpider.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

class DeviceCard : public kvtest::SettingsFixture {
protected:
    std::shared_ptr<KvTransferEditPhotoVIewController> openCard() {
        launch();
        auto root = KVViewController::shared();
        root->setViewControllerIndex(0, false);
        advance(0.5);
        auto card = std::dynamic_pointer_cast<KvTransferEditPhotoVIewController>(root->mViewControllers.at(0));
        EXPECT_TRUE(card);
        if (card) card->viewDidAppear(false);
        return card;
    }
    // The announcement runs on the cloud worker thread; the engine must outlive it.
    static void waitForAnnouncement() { cloud::CkThread::instance().performAndWait([] {}); }
    static std::string writePhoto(const std::string& path, int w, int h) {
        gfx::Image image(w, h);
        auto jpeg = image.encodeJpeg(0.9);
        EXPECT_TRUE(jpeg);
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(jpeg->data(), 1, jpeg->size(), f);
        fclose(f);
        return path;
    }
};

TEST_F(DeviceCard, TheNameFieldTakesTwelveCharactersAndRefusesALongerPasteWhole) {
    kv_common::setNickName("Kitchen");
    auto card = openCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->titleLayerTitleLabel->text(), "名片");
    EXPECT_EQ(card->mNameTextField->text(), "Kitchen");
    EXPECT_EQ(card->imgview->tag(), KvTransferEditPhotoVIewController::kAvatarViewTag);
    EXPECT_EQ(card->imgview->pictureForDump(), "head_default.png");
    EXPECT_GT(snapshot("device_card"), 8);

    auto& tf = *card->mNameTextField;
    struct Case {
        const char* before;
        ui::TextRange range;
        const char* replacement;
        bool accepted;
    } cases[] = {
        {"abcdefghijk", {11, 0}, "l", true},      // the 12th character
        {"abcdefghijkl", {12, 0}, "m", false},    // the 13th
        {"abcdefghijklmn", {13, 1}, "", true},    // deleting from a longer text
        {"abc", {3, 0}, "defghijklmnop", false},  // a paste that would not fit is refused whole
        {"名字名字名字名字名字名", {11, 0}, "字", true},
        {"名字名字名字名字名字名字", {12, 0}, "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        tf.setText(c.before);
        EXPECT_EQ(card->textFieldShouldChangeCharacters(tf, c.range, c.replacement), c.accepted);
    }
    // Through the keyboard.
    tf.setText("abcdefghijkl");
    tf.becomeFirstResponder();
    window()->sendText("m");
    EXPECT_EQ(tf.text(), "abcdefghijkl");
}

TEST_F(DeviceCard, SavingStoresTheNameAnnouncesItAndRefreshesTheMenuRow) {
    kv_common::setNickName("Kitchen");
    auto card = openCard();
    int posts = 0;
    core::NotificationCenter::defaultCenter().addObserver(kEditAuthorFinishNotification,
                                                          [&](const core::Notification&) { ++posts; }, this);
    card->mNameTextField->setText("NewName");
    card->finishbtnPress();
    waitForAnnouncement();
    advance(0.5);
    EXPECT_EQ(kv_common::getNickName(), "NewName");
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(KVViewController::shared()->isTabbarShowing());
    EXPECT_TRUE(shown("NewName"));  // the menu row of page 0
    // The own device record, which the announcement describes, carries the new name.
    EXPECT_EQ(LwSpider::defaultSpider().getMyDevice()->getDeviceName(), "NewName");

    // An empty field keeps the old name and still tells the container.
    card->mNameTextField->setText("");
    card->finishbtnPress();
    waitForAnnouncement();
    advance(0.5);
    EXPECT_EQ(kv_common::getNickName(), "NewName");
    EXPECT_EQ(posts, 2);
}

TEST_F(DeviceCard, TheCropScreenWritesAHundredPixelJpegAtTheOwnAvatarPath) {
    auto card = openCard();
    ASSERT_TRUE(card);
    const std::string avatar = KvMoveAndMergePicViewController::ownAvatarPath();
    ASSERT_FALSE(avatar.empty());
    const std::string photo = writePhoto(home.path() + "/photo.jpg", 400, 300);

    auto crop = KvMoveAndMergePicViewController::init();
    crop->imagefilePath = photo;
    crop->imgview = card->imgview;
    KQUIManager::mainNavigationController()->pushViewController(crop, false);
    advance(0.5);
    ASSERT_TRUE(crop->img);
    EXPECT_EQ(crop->realpic->frame(), ui::Rect(0, 0, 400, 300));
    EXPECT_EQ(crop->realpic->tag(), KvMoveAndMergePicViewController::kPhotoViewTag);
    // One finger moves the photo by exactly the finger's movement.
    window()->drag(ui::Point{150, 200}, ui::Point{120, 180}, 4, 0.2);
    advance(0.1);
    EXPECT_NEAR(crop->realpic->frame().origin.x, -30, 0.01);
    EXPECT_NEAR(crop->realpic->frame().origin.y, -20, 0.01);
    EXPECT_GT(snapshot("avatar_crop_screen"), 4);

    crop->editPress();
    advance(0.6);
    ASSERT_TRUE(core::files::exists(avatar));
    auto written = gfx::Image::loadFromFile(avatar);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width(), 100);
    EXPECT_EQ(written->height(), 100);
    EXPECT_EQ(card->imgview->image()->pixelWidth(), 100);
    EXPECT_EQ(KQUIManager::mainNavigationController()->viewControllers().size(), 1u);
    // Nothing is left beside the avatar.
    auto entries = core::files::listDirectory(avatar.substr(0, avatar.rfind('/')));
    for (const auto& e : entries) EXPECT_EQ(e.find(".tmp"), std::string::npos) << e;
    EXPECT_EQ(KvMoveScaleImageView::distanceBetweenPoint1({0, 0}, {3, 4}), 5);
    EXPECT_EQ(KvMoveScaleImageView::distanceBetweenPoint1({0, 0}, {1, 1}), 1);
}

TEST_F(DeviceCard, ACropScreenWithoutAPictureWritesNothingAndBackTellsThePicker) {
    struct Picker : KvMoveAndMergePicViewControllerDelegate {
        int backs = 0;
        void OnKvMoveAndMergePicViewControllerPopBack() override { ++backs; }
    };
    auto card = openCard();
    auto picker = std::make_shared<Picker>();
    auto crop = KvMoveAndMergePicViewController::init();
    crop->imagefilePath = home.path() + "/missing.jpg";
    crop->delegate = picker;
    KQUIManager::mainNavigationController()->pushViewController(crop, false);
    advance(0.5);
    EXPECT_FALSE(crop->img);
    crop->editPress();
    advance(0.6);
    EXPECT_FALSE(core::files::exists(KvMoveAndMergePicViewController::ownAvatarPath()));
    auto again = KvMoveAndMergePicViewController::init();
    again->delegate = picker;
    KQUIManager::mainNavigationController()->pushViewController(again, false);
    advance(0.5);
    again->backbtnPress();
    advance(0.6);
    EXPECT_EQ(picker->backs, 1);
}

TEST_F(DeviceCard, PinchingTheCropPhotoStaysBetweenAFactorOfPointFourAndThreePointNine) {
    openCard();
    auto crop = KvMoveAndMergePicViewController::init();
    crop->imagefilePath = writePhoto(home.path() + "/photo.jpg", 320, 320);
    KQUIManager::mainNavigationController()->pushViewController(crop, false);
    advance(0.5);
    ASSERT_TRUE(crop->realpic);
    auto factor = [&] { return crop->realpic->transform().a; };
    const ui::Point middle{160, 20 + 44 + 160};

    // A moderate spread scales the photo up by about its ratio.
    window()->pinch(middle, 60, 120, 8, 0.3);
    advance(0.1);
    EXPECT_GT(factor(), 1.5);
    EXPECT_LT(factor(), 2.5);
    // Spreading far beyond stops short of 3.9, and spreading again from there changes nothing.
    window()->pinch(middle, 20, 300, 16, 0.3);
    advance(0.1);
    const double high = factor();
    EXPECT_LT(high, 3.9);
    EXPECT_GT(high, 2.5);
    window()->pinch(middle, 40, 200, 8, 0.3);
    advance(0.1);
    EXPECT_LT(factor(), 3.9);
    EXPECT_GE(factor(), high - 1e-6);

    // Pinching far in stops above 0.4.
    for (int i = 0; i < 3; ++i) {
        window()->pinch(middle, 300, 20, 16, 0.3);
        advance(0.1);
    }
    EXPECT_GT(factor(), 0.4);
    EXPECT_LT(factor(), 0.6);
    EXPECT_DOUBLE_EQ(crop->realpic->transform().a, crop->realpic->transform().d);  // never stretched
    EXPECT_GT(snapshot("avatar_crop_pinched_in"), 2);
}

}  // namespace
