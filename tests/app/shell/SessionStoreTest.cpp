// The session and settings store: size texts, the network policy, the saved records and where
// they live (a private file, never the user defaults), and the screen base.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AppFixture.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVCredentialStore.h"
#include "app/base/TwoLayerViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

using Store = kvtest::AppFixture;

// Holds the texts the record writer insists on, so a write of it succeeds until a test takes one
// away. mSex is left unset, which lets RecordsRoundTripAndClear see the writer fill it in. Each
// call returns a new object, so a change in one test step does not reach the next.
std::shared_ptr<cloud::User> fullUser() {
    auto u = std::make_shared<cloud::User>();
    u->mUserId = "1001";
    u->mUserName = "alice";
    u->mNickName = "Alice";
    u->mJumpKey = "jump-secret";
    u->mSessionId = "session-secret";
    u->mCurLoginStatus = 3;
    return u;
}

// The single decimal is cut off, not rounded: 1535 / 1024 is 1.499 and 1048575 / 1024 is 1023.999,
// which give 1.4K and 1023.9K rather than 1.5K and 1024.0K. Below 1024 the number stands bare. The
// units end at P, and 2 to the power 60 gives no text, so callers must handle an empty optional.
TEST_F(Store, SizeTexts) {
    const std::vector<std::pair<uint64_t, std::optional<std::string>>> cases = {
        {0, "0"},          {1023, "1023"},         {1024, "1.0K"},         {1535, "1.4K"},
        {1048575, "1023.9K"}, {1048576, "1.0M"},   {1073741823, "1023.9M"}, {1ull << 30, "1.0G"},
        {1ull << 40, "1.0T"}, {1ull << 50, "1.0P"}, {1ull << 60, std::nullopt},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(CKSystem::formattedFileSize(n), text) << n;
}

TEST_F(Store, NetworkPolicy) {
    auto& defaults = core::UserDefaults::standard();
    EXPECT_EQ(CKSystem::getCurNetType(), 0);
    EXPECT_EQ(defaults.stringForKey("networkType"), "WIFI");
    int posts = 0;
    // posts is checked as soon as the setter returns, so the notification has to be delivered
    // inside setCurNetType and not queued for later.
    core::NotificationCenter::defaultCenter().addObserver(kNetworkChangeNotify, [&](const core::Notification&) { ++posts; });
    CKSystem::setCurNetType(0);  // the current value: nothing
    EXPECT_EQ(posts, 0);
    CKSystem::setCurNetType(1);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(defaults.stringForKey("networkType"), "ALLNET");
    EXPECT_EQ(CKSystem::getCurNetType(), 1);
    // A text the store does not know reads as 0, just as WIFI does, and reading leaves it in
    // place. The getter therefore cannot be relied on to normalise the setting.
    defaults.setString("networkType", "4G");
    EXPECT_EQ(CKSystem::getCurNetType(), 0);
    EXPECT_EQ(defaults.stringForKey("networkType"), "4G");  // not rewritten
}

TEST_F(Store, UserInMemory) {
    EXPECT_FALSE(CKSystem::isLoged());
    auto u = fullUser();
    CKSystem::setLoginStatus(2);
    EXPECT_TRUE(CKSystem::inLogging());
    // Taking a new user moves the status from 2 to 1 by itself, so a caller that wants another
    // status must set it after setUser.
    CKSystem::setUser(u);
    EXPECT_EQ(CKSystem::loginStatus(), 1);
    EXPECT_EQ(CKSystem::getUserId(), "1001");
    // The status is put to 0 first to make a repeated setUser visible: if the second call did its
    // full work, the status would be 1 again.
    CKSystem::setLoginStatus(0);
    CKSystem::setUser(u);  // the same user: nothing happens
    EXPECT_EQ(CKSystem::loginStatus(), 0);
    CKSystem::setUser(nullptr);
    EXPECT_FALSE(CKSystem::isLoged());
    EXPECT_EQ(CKSystem::getUserName(), std::nullopt);
}

TEST_F(Store, RecordsRoundTripAndClear) {
    auto u = fullUser();
    // The writer also alters the object it is given, so a caller's user can differ after a save.
    ASSERT_EQ(CKSystem::writeUserInfoToPlist(u), 0);
    EXPECT_EQ(u->mSex, "");  // a missing sex is stored as the empty text
    auto back = CKSystem::loadUserInfoFromPlist();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mSessionId, "session-secret");
    EXPECT_EQ(back->mCurLoginStatus, 3);
    CKSystem::cleanUserInfoFromPlist();
    EXPECT_FALSE(CKSystem::loadUserInfoFromPlist());

    auto missingNick = fullUser();
    missingNick->mNickName.reset();
    // The record was cleared just before, so the failing load that follows shows that a refused
    // write leaves nothing partial behind.
    EXPECT_EQ(CKSystem::writeUserInfoToPlist(missingNick), -1);
    EXPECT_FALSE(CKSystem::loadUserInfoFromPlist());

    auto v = std::make_shared<cloud::Vantrel>();
    v->mYondraID = "y";
    v->mSessionID = "disk-secret";
    v->mTotalBandwidth = 10;
    EXPECT_EQ(CKSystem::writeVantrelInfoToPlist(v), -1);  // total space 0
    // The largest unsigned 64-bit number must come back exactly. Storing it as a signed 64-bit
    // integer or a double would change it.
    v->mAllSize = 18446744073709551615ull;
    v->mUsedSize = 5;
    ASSERT_EQ(CKSystem::writeVantrelInfoToPlist(v), 0);
    auto vb = CKSystem::loadVantrelInfoFromPlist();
    ASSERT_TRUE(vb);
    EXPECT_EQ(vb->mAllSize, 18446744073709551615ull);
    EXPECT_EQ(vb->mUsedSize, 5u);

    EXPECT_EQ(CKSystem::writeAccountInfoToPlist("alice", ""), -1);
    // The umlauts take two bytes each in UTF-8, so scrambling and its reverse must keep bytes
    // outside ASCII intact.
    ASSERT_EQ(CKSystem::writeAccountInfoToPlist("alice", "pässwörd"), 0);
    EXPECT_EQ(CKSystem::loadAccountInfoFromPlist(), (std::vector<std::string>{"alice", "pässwörd"}));

    // With a user in memory and the two records above on disk, one logout has to remove all three.
    CKSystem::setUser(u);
    CKSystem::logout();
    EXPECT_FALSE(CKSystem::isLoged());
    EXPECT_FALSE(CKSystem::loadVantrelInfoFromPlist());
    EXPECT_EQ(CKSystem::loadAccountInfoFromPlist(), std::nullopt);
}

TEST_F(Store, SecretsLiveInAPrivateFileScrambled) {
    ASSERT_EQ(CKSystem::writeUserInfoToPlist(fullUser()), 0);
    ASSERT_EQ(CKSystem::writeAccountInfoToPlist("alice", "hunter22"), 0);
    // An ordinary value serves as a control. value_or turns an unreadable file into empty text,
    // where no secret could be found, so finding this key first proves that the searches below
    // look at real content.
    CKSystem::writeValue("OPEN", "CloudAlbumAutoSync");
    const auto defaults = core::files::readText(core::UserDefaults::filePath()).value_or("");
    EXPECT_NE(defaults.find("CloudAlbumAutoSync"), std::string::npos);
    for (const char* secret : {"hunter22", "session-secret", "jump-secret", "userpassword"})
        EXPECT_EQ(defaults.find(secret), std::string::npos) << secret;
    const std::string path = KVCredentialStore::filePath();
    const auto stored = core::files::readText(path).value_or("");
    EXPECT_NE(stored.find("session-secret"), std::string::npos);
    EXPECT_EQ(stored.find("hunter22"), std::string::npos);  // scrambled
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving read and write for the
    // owner alone. The directory needs the execute bit as well, or the owner could not enter it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(core::files::deletingLastPathComponent(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The scrambler's key is a setting: another key does not read the password back.
    core::Settings::instance().set("common.scrambler_key", "another key entirely....");
    // The fallback pair keeps index 1 valid when nothing is loaded, so the check accepts either
    // outcome of a wrong key: no record or a different text.
    EXPECT_NE(CKSystem::loadAccountInfoFromPlist().value_or(std::vector<std::string>{"", ""})[1], "hunter22");
}

TEST_F(Store, ValuesAndDeviceFacts) {
    EXPECT_EQ(CKSystem::writeValue("", "k"), -1);
    EXPECT_EQ(CKSystem::writeValue(std::nullopt, "k"), -1);
    EXPECT_EQ(CKSystem::getValueWithKey("k"), std::nullopt);
    EXPECT_EQ(CKSystem::writeValue("1", "DeviceGuideValue"), 0);
    EXPECT_EQ(CKSystem::getValueWithKey("DeviceGuideValue"), "1");
    EXPECT_TRUE(CKSystem::isFileExist(std::string(home.path())));
    // The parameter is a std::any, so a wrong type compiles. An int or an empty any must answer
    // false rather than throw.
    EXPECT_FALSE(CKSystem::isFileExist(std::any(42)));
    EXPECT_FALSE(CKSystem::isFileExist(std::any()));
    EXPECT_EQ(CKSystem::deviceNameForMachine("iPhone5,1"), "iPhone5 ");
    EXPECT_EQ(CKSystem::deviceNameForMachine("x86_64"), "simulator");
    EXPECT_EQ(CKSystem::deviceNameForMachine("aarch64"), "unknow");
}

// A screen that asks for a taller content layer in its loadView.
struct Tall : TwoLayerViewController {
    void loadView() override {
        TwoLayerViewController::loadView();
        // Set after the base loadView has run, yet ScreenBase finds a content layer 300 high, so
        // the base has to pick the size up later than its own loadView.
        contentLayerViewSize = ui::Size{320, 300};
    }
};

TEST_F(Store, ScreenBase) {
    auto screen = ui::makeController<Tall>();
    screen->setTitleLayerTitle("网盘");  // before the view exists: only kept
    EXPECT_FALSE(screen->isViewLoaded());
    screen->hideActivity();  // nothing to stop
    EXPECT_FALSE(screen->isLoading);
    // The first call to view() loads the screen, and the title kept earlier must reach the label
    // here.
    auto root = screen->view();
    EXPECT_EQ(root->frame(), ui::Rect(0, 0, 320, 460));
    EXPECT_EQ(screen->titleLayerTitleLabel->text(), "网盘");
    // The label is centred in the 320 by 44 title layer: (320 - 175) / 2 = 72.5 and (44 - 24) / 2
    // = 10.
    EXPECT_EQ(screen->titleLayerTitleLabel->frame(), ui::Rect(72.5, 10, 175, 24));
    EXPECT_EQ(screen->titleLayerView->frame(), ui::Rect(0, 0, 320, 44));
    EXPECT_EQ(screen->contentLayerView->frame(), ui::Rect(0, 44, 320, 300));
    EXPECT_EQ(screen->titleLayerViewBkg->pictureForDump(), "layer_title.png");
    screen->showActivity();
    // A repeated show must reuse the spinner; the count below would be 2 if it added another.
    screen->showActivity();
    auto spinner = screen->activityIndicator();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(root->subviews().back(), spinner);
    // The middle of the content layer in root coordinates: half of 300 is 150, plus the 44 points
    // of the title layer above it.
    EXPECT_EQ(spinner->center(), (ui::Point{160, 150 + 44}));
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_TRUE(screen->isLoading);
    size_t spinners = 0;
    for (auto& v : root->subviews()) spinners += std::dynamic_pointer_cast<ui::ActivityIndicatorView>(v) != nullptr;
    EXPECT_EQ(spinners, 1u);
    screen->hideActivity();
    EXPECT_FALSE(screen->isLoading);
    EXPECT_FALSE(screen->activityIndicator());
    EXPECT_EQ(KQUIManager::mainNavigationController(), nullptr);  // no delegate built a window yet
    EXPECT_EQ(KQUIManager::rootController(), nullptr);
}

}  // namespace
