#include <gtest/gtest.h>

#include "TempHome.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkHosts.h"
#include "cloud/protocol/CkProtocolAdapter.h"
#include "cloud/protocol/CkUserRecords.h"
#include "cloud/protocol/box/CkBox.h"
#include "cloud/protocol/box/CkUserCenterImpl.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"

using namespace cloud;

namespace {
CkHeaderMap cookies(const std::string& text) { return CkHeaderMap{{"Set-Cookie", text}}; }
}  // namespace

TEST(User, FromTheLoginCookies) {
    auto u = User::createUserFromDictionary(nullptr);
    EXPECT_FALSE(u);
    CkHeaderMap none;
    EXPECT_FALSE(User::createUserFromDictionary(&none));

    auto h = cookies("blogresult=0; path=/, userid=42; path=/, usernick=%E5%B0%8F%E6%98%8E; path=/, "
                     "sessionid=abc; path=/, usernewno=10000042; path=/, jumpkey=jk");
    auto user = User::createUserFromDictionary(&h);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->mCurLoginStatus, 0);
    EXPECT_EQ(user->mUserId, "42");
    EXPECT_EQ(user->mNickName, "\xE5\xB0\x8F\xE6\x98\x8E");
    EXPECT_EQ(user->mSessionId, "abc");
    EXPECT_EQ(user->mUserName, "10000042");  // no usrname: the account number
    EXPECT_FALSE(user->mJumpKey);            // last in the text, without ";": not taken
    EXPECT_FALSE(user->mSex);

    auto refused = cookies("blogresult=2; path=/");
    EXPECT_EQ(User::createUserFromDictionary(&refused)->mCurLoginStatus, 2);
    auto noStatus = cookies("userid=1;");
    EXPECT_EQ(User::createUserFromDictionary(&noStatus)->mCurLoginStatus, 0);
}

TEST(User, VerifyKeyInCookies) {
    EXPECT_FALSE(User::getVerifyKeyInCookies(std::nullopt));
    EXPECT_FALSE(User::getVerifyKeyInCookies(std::string("a=b")));
    EXPECT_EQ(User::getVerifyKeyInCookies(std::string("x=1; VERIFY_KEY=abc,def")), "abc");
    EXPECT_EQ(User::getVerifyKeyInCookies(std::string("VERIFY_KEY=abc;")), "abc");
    EXPECT_EQ(User::getVerifyKeyInCookies(std::string("VERIFY_KEY=")), "");
    EXPECT_EQ(User::getVerifyKeyInCookies(std::string("VERIFY_KEY=") + std::string(200, 'k')), std::string(127, 'k'));
}

TEST(User, PasswordPower) {
    struct Row {
        std::optional<std::string> password;
        int32_t score;
    };
    const Row rows[] = {
        {std::nullopt, 0},
        {std::string(""), 5},
        {std::string("abcdefgh"), 20},
        {std::string("aB1!x"), 5 + 20 + 10 + 10 + 2},
        {std::string("aBcdef123!?"), 87},
        {std::string("12345678901"), 20 + 20},  // digits alone: no bonus
        {std::string("\xE5\xB0\x8F"), 5 + 25},  // non-ASCII bytes count as symbols
    };
    for (const auto& row : rows) EXPECT_EQ(User::calcPasswordPower(row.password), row.score) << row.password.value_or("(none)");
}

TEST(CheckInfo, FromTheCheckCookies) {
    auto vouched = cookies("result=0|AB3D; path=/, VERIFY_KEY=key1; path=/");
    auto info = CheckInfo::createCheckInfoFromDictionary(&vouched);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mResult, 0);
    EXPECT_EQ(info->mVerifycode, "AB3D");
    EXPECT_EQ(info->mVerifyKey, "key1");

    auto picture = cookies("result=1; path=/");
    info = CheckInfo::createCheckInfoFromDictionary(&picture);
    EXPECT_EQ(info->mResult, 1);
    EXPECT_FALSE(info->mVerifycode);
    EXPECT_FALSE(info->mVerifyKey);

    auto short_ = cookies("result=0|AB");
    EXPECT_FALSE(CheckInfo::createCheckInfoFromDictionary(&short_)->mVerifycode);
    auto empty = cookies("");
    info = CheckInfo::createCheckInfoFromDictionary(&empty);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mResult, 0);
}

TEST(CkUserCenterImpl, ChangeErrCode) {
    const std::pair<int32_t, int32_t> rows[] = {{0, -1}, {1, 1}, {2, 2}, {3, -1}, {4, 4},  {5, -1},   {6, 6},
                                                {9, 9},  {12, 9}, {15, 9}, {16, -1}, {-5, -1}, {-1004, -1}};
    for (auto [in, out] : rows) EXPECT_EQ(CkUserCenterImpl::changeErrCode(in), out) << in;
}

TEST(CkUserCenterImpl, LoginBodyAndDigest) {
    std::string digest = Util::md5(Util::md5(Util::md5("pw")) + "AB1C");
    EXPECT_EQ(CkUserCenterImpl::passwordDigest("pw", "ab1c"), digest);
    EXPECT_EQ(CkUserCenterImpl::loginBody("me@x.com", "pw", "ab1c"), "u=me@x.com&p=" + digest + "&verifycode=AB1C");
    EXPECT_EQ(CkUserCenterImpl::passwordDigest("pw", ""), Util::md5(Util::md5(Util::md5("pw"))));
    EXPECT_EQ(CkUserCenterImpl::loginBody("u", "pw", "a+b").substr(CkUserCenterImpl::loginBody("u", "pw", "a+b").rfind('=') + 1),
              "A%2BB");
}

TEST(CkUserCenterImpl, CommandDocumentsEscapeTheirValues) {
    EXPECT_EQ(CkUserCenterImpl::sessionRequestDocument("logout_req", "1\"2", "<s>"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Vantrel version=\"1.0\" device=\"iOS\">\n"
              "<Command type=\"logout_req\">\n<Request userid=\"1&quot;2\" sessionid=\"&lt;s&gt;\"/>\n</Command>\n"
              "</Vantrel>\r\n");
}

TEST(Vantrel, DiskReplies) {
    auto reply = [](const std::string& type, std::optional<std::string> status, core::Value response) {
        core::Value command = {{"type", type}};
        if (status) command["status"] = *status;
        if (!response.is_null()) command["Response"] = response;
        return core::Value{{"Vantrel", {{"Command", command}}}};
    };
    Vantrel v;
    EXPECT_EQ(v.getLoginResultFromDictionary(core::Value::object()), -1);
    EXPECT_EQ(v.getLoginResultFromDictionary(reply("account_resp", "200", nullptr)), -1);
    EXPECT_EQ(v.getLoginResultFromDictionary(reply("login_resp", "500", nullptr)), 500);
    EXPECT_EQ(v.getLoginResultFromDictionary(reply("login_resp", std::nullopt, nullptr)), -1);
    EXPECT_EQ(v.getLoginResultFromDictionary(reply("login_resp", "200", {{"sessionid", "d1"}})), 0);
    EXPECT_EQ(v.mSessionID, "d1");

    core::Value quota = {{"total_space", "10737418240"}, {"used_space", "5"}, {"total_bandwidth", "7"},
                         {"used_bandwidth", "3"},        {"cookie", "y"},     {"is_vip", "true"},
                         {"ref_page", "p"}};
    EXPECT_EQ(v.getAccountResultFromVantrel(reply("anything", "403", quota)), 403);
    EXPECT_EQ(v.getAccountResultFromVantrel(reply("anything", "0", quota)), 0);
    EXPECT_EQ(v.mAllSize, 10737418240ull);
    EXPECT_EQ(v.mUsedBandwidth, 3u);
    EXPECT_EQ(v.mYondraID, "y");

    auto info = CkAccountInfo::createCkAccountInfoFromDictionary(reply("account_resp", "200", quota));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mIsVip, 1);
    EXPECT_EQ(info->mRefPage, "p");
    EXPECT_EQ(info->mTotalSpace, 10737418240ull);
    EXPECT_FALSE(CkAccountInfo::createCkAccountInfoFromDictionary(reply("account_resp", "201", quota)));
    EXPECT_FALSE(CkAccountInfo::createCkAccountInfoFromDictionary(reply("login_resp", "200", quota)));
    EXPECT_FALSE(CkAccountInfo::createCkAccountInfoFromDictionary(reply("account_resp", "200", nullptr)));
}

TEST(BasicInfo, ProfileReplies) {
    EXPECT_FALSE(BasicInfo::createBasicInfoFromDictionary(nullptr));
    core::Value noData = {{"rtn", 0}};
    EXPECT_FALSE(BasicInfo::createBasicInfoFromDictionary(&noData));
    core::Value reply = {{"data", {{"nickname", "N"}, {"username", "U"}, {"isVip", 1}, {"themeCount", "4"}}}};
    auto info = BasicInfo::createBasicInfoFromDictionary(&reply);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mNickName, "N");
    EXPECT_EQ(info->mIsVip, 1);
    EXPECT_EQ(info->mFolderCount, 4);
    EXPECT_EQ(info->mFollowerCount, 0);
    EXPECT_FALSE(info->mStorageInfo);
    reply["data"]["storageInfo"] = {{"maxStorage", 100}, {"usedStorage", "50"}, {"cookie", "c"}};
    info = BasicInfo::createBasicInfoFromDictionary(&reply);
    ASSERT_TRUE(info->mStorageInfo);
    EXPECT_EQ(info->mStorageInfo->mUsedStorage, 50u);
    core::Value old = {{"data", {{"_max_storage", "9"}, {"_used_storage", 1}, {"_cookie", "o"}}}};
    auto s = StorageInfo::createOldStorageInfoFromDictionary(&old);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mMaxStorage, 9u);
    EXPECT_EQ(s->mCookie, "o");
}

TEST(CkBox, StatusOfAnXmlReply) {
    core::NotificationCenter::defaultCenter().removeAllForTesting();
    int expired = 0;
    core::NotificationCenter::defaultCenter().addObserver("app_session_expire", [&](const core::Notification& n) {
        ++expired;
        EXPECT_FALSE(n.object.has_value());
    });
    struct Row {
        core::Value parse;
        int32_t status;
    };
    const Row rows[] = {
        {core::Value(), -1},
        {{{"Other", 1}}, -1},
        {{{"Vantrel", {{"x", 1}}}}, -1},
        {{{"Vantrel", {{"Command", {{"type", "t"}}}}}}, -1},  // no readable status is a failure
        {{{"Vantrel", {{"Command", {{"status", "abc"}}}}}}, -1},
        {{{"Vantrel", {{"Command", {{"status", "200"}}}}}}, 200},
        {{{"Vantrel", {{"Command", {{"status", "5"}}}}}}, 5},
    };
    for (const auto& row : rows) {
        CkDataLoaderResult r;
        r.mParseResult = row.parse;
        EXPECT_EQ(CkBox::getStatusCodeFromParseResult(r), row.status) << row.parse.dump();
    }
    EXPECT_EQ(expired, 0);
    CkDataLoaderResult r;
    r.mParseResult = {{"Vantrel", {{"Command", {{"status", "403"}}}}}};
    EXPECT_EQ(CkBox::getStatusCodeFromParseResult(r), 403);
    EXPECT_EQ(expired, 1);
    core::NotificationCenter::defaultCenter().removeAllForTesting();
}

TEST(CkBox, ReturnCodeOfAJsonReply) {
    struct SessionListener : ICkSessionListener {
        std::vector<std::optional<std::string>> calls;
        void onSessionIdError(const std::optional<std::string>& userId) override { calls.push_back(userId); }
    };
    auto listener = std::make_shared<SessionListener>();
    CkFeedBox::instance().setSessionListener(listener);
    CkDataLoaderResult r;
    r.mErrCode = 500;
    EXPECT_EQ(CkBox::getRtnCodeFromParseResult(r), 500);
    r.mErrCode = 0;
    EXPECT_EQ(CkBox::getRtnCodeFromParseResult(r), -1);
    r.mParseResult = {{"rtn", 0}};
    EXPECT_EQ(CkBox::getRtnCodeFromParseResult(r), 0);
    r.mParseResult = {{"rtn", 11}};
    EXPECT_EQ(CkBox::getRtnCodeFromParseResult(r), 11);
    EXPECT_EQ(listener->calls.size(), 1u);
    CkFeedBox::instance().resetForTesting();
}

TEST(CkProtocolAdapter, EndpointsByPath) {
    kvtest::TempHome home;
    core::Settings::instance().set("cloud.portal_host", "https://portal.example:8443");
    EXPECT_EQ(CkProtocolAdapter::getUrlByPath("/_auto_sync_photos"),
              "https://portal.example:8443/wireless_interface_vantrel?encrypt=1");
    EXPECT_EQ(CkProtocolAdapter::getUrlByPath("/docs/_auto_sync_x"),
              "https://portal.example:8443/wireless_interface_netdisk?encrypt=1");
    EXPECT_TRUE(CkProtocolAdapter::isNetDiskPath("/a"));
    EXPECT_FALSE(CkProtocolAdapter::isNetDiskPath("/_auto_sync_"));
}

TEST(CkHosts, CloudUrlsAreTheConfiguredOriginsOnly) {
    kvtest::TempHome home;
    core::Settings::instance().set("cloud.portal_host", "http://127.0.0.1:8960");
    core::Settings::instance().set("cloud.member_host", "https://member.example");
    struct Row {
        const char* url;
        bool cloud;
        bool portal;
    };
    const Row rows[] = {
        {"http://127.0.0.1:8960/wireless_interface_netdisk?encrypt=1", true, true},
        {"HTTP://127.0.0.1:8960/x", true, true},
        {"http://127.0.0.1:8961/x", false, false},
        {"https://127.0.0.1:8960/x", false, false},
        {"https://member.example/sec2login/", true, false},
        {"https://member.example:443/check/", true, false},
        {"https://member.example.evil.com/", false, false},
        {"http://127.0.0.1:8960@evil.com/", false, false},
        {"http://127.0.0.1:8960/check/?u=1", true, false},
        {"not a url", false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CkHosts::isCloudUrl(row.url), row.cloud) << row.url;
        EXPECT_EQ(CkHosts::isPortalUrl(row.url), row.portal) << row.url;
    }
}

TEST(CkFeedBox, EmptySession) {
    auto& box = CkFeedBox::instance();
    box.resetForTesting();
    EXPECT_EQ(box.getAllSpace(), 0u);
    EXPECT_EQ(box.getUsedBandwidth(), 0u);
    EXPECT_FALSE(box.getUserId());
    EXPECT_FALSE(box.getYondraId());
    EXPECT_EQ(box.getComputerName(), "ipad");
    EXPECT_EQ(box.getUIVersion(), "1.9.1.0");
    box.setOsVersion("Linux 6.1.0");
    EXPECT_EQ(box.getDeviceName(), "ipad_Linux 6.1.0");
    box.resetForTesting();
}
