#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cloud/box/CloudTestService.h"
#include "cloud/box/RecordingListener.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/box/CkUserCenterImpl.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/Clock.h"
#include "services/cloud/Envelope.h"

using namespace cloud;

namespace {

class UserCenterTest : public ::testing::Test {
protected:
    kvtest::CloudTestService cloud;
    std::shared_ptr<kvtest::RecordingListener> listener = std::make_shared<kvtest::RecordingListener>();
    CkFeedBox& box = CkFeedBox::instance();

    bool waitCalls(size_t n) {
        return cloud.pump([&] { return listener->calls.size() >= n; });
    }

    // The verify check of the demo account: the service supplies code and key.
    std::pair<std::string, std::string> check(const std::string& account = "demo") {
        size_t before = listener->calls.size();
        box.checkVerifyCodeWithUser(account, {}, listener);
        EXPECT_TRUE(waitCalls(before + 1));
        auto& c = listener->calls.back();
        return {c.text1.value_or(""), c.text2.value_or("")};
    }

    // A verify key with its code from the picture service (read back through the admin side).
    std::pair<std::string, std::string> pictureCode() {
        size_t before = listener->calls.size();
        box.getVerifyCode({}, listener);
        EXPECT_TRUE(waitCalls(before + 1));
        std::string key = listener->calls.back().text1.value_or("");
        return {cloud.service->accounts().verifyCode(key).value_or(""), key};
    }

    const kvtest::RecordingListener::Call& loginDemo(const std::string& password = cloudsvc::CloudService::kDemoPassword) {
        auto [code, key] = check();
        size_t before = listener->calls.size();
        box.login("demo", password, code, key, std::string("ud"), listener);
        EXPECT_TRUE(waitCalls(before + 1));
        return listener->calls.back();
    }
};

}  // namespace

TEST_F(UserCenterTest, LoginChainOnTheWireInOrderWithItsDigests) {
    auto [code, key] = check();
    ASSERT_EQ(code.size(), 4u);
    ASSERT_FALSE(key.empty());
    ASSERT_EQ(listener->calls[0].code, 0);
    std::string lower = code;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int32_t task = box.login("demo", "demo1234", lower, key, std::string("ud"), listener);
    EXPECT_EQ(task, 2);
    ASSERT_TRUE(waitCalls(2));
    auto& call = listener->calls[1];
    EXPECT_EQ(call.name, "login");
    EXPECT_EQ(call.code, 0);
    EXPECT_EQ(call.taskId, 2);
    EXPECT_EQ(std::any_cast<std::string>(call.userData), "ud");
    ASSERT_TRUE(call.user);
    EXPECT_EQ(call.user->mUserName, "demo");
    EXPECT_EQ(call.user->mNickName, "Demo");

    // The session holds the member and the disk session with its quota.
    auto account = cloud.service->accounts().findByName("demo");
    EXPECT_EQ(box.getUserId(), account->userId);
    EXPECT_EQ(box.getYondraId(), account->yondraId);
    EXPECT_EQ(box.getAllSpace(), account->totalSpace);
    EXPECT_TRUE(box.getVantrelSessionId());

    // On the wire: check, member login, disk login, quota. The service notes a request after
    // answering it, so its journal need not list them in the order they came: each is found by
    // name, and their order shows in what each carries from the answer before it (the check's
    // key, the member session, the disk session).
    ASSERT_TRUE(cloud.pump([&] { return cloud.entries().size() >= 4; }, 30));
    std::multiset<std::string> names;
    std::map<std::string, nlohmann::json> byName;
    for (auto& e : cloud.entries()) {
        std::string name = e["path"].get<std::string>() + (e.contains("command") ? " " + e["command"].get<std::string>() : "");
        names.insert(name);
        byName[name] = e;
    }
    EXPECT_EQ(names, (std::multiset<std::string>{"/check/", "/sec2login/", "/wireless_interface_netdisk login_req",
                                                 "/wireless_interface_netdisk account_req"}));
    std::vector<nlohmann::json> all = {byName["/check/"], byName["/sec2login/"],
                                       byName["/wireless_interface_netdisk login_req"],
                                       byName["/wireless_interface_netdisk account_req"]};
    EXPECT_EQ(all[0]["params"]["u"], "demo");
    EXPECT_EQ(all[0]["params"]["type"], "ipad");
    // Secrets appear as their marks, which stay one per secret.
    auto mark = [&](const std::string& secret) { return cloud.service->journalMark(secret); };
    std::string digest = Util::md5(Util::md5(Util::md5("demo1234")) + code);
    EXPECT_EQ(all[1]["body"], "u=demo&p=" + mark(digest) + "&verifycode=" + code);
    EXPECT_EQ(all[1]["cookies"]["VERIFY_KEY"], key);
    EXPECT_EQ(all[1]["method"], "POST");
    std::string session = *box.getSessionId();
    EXPECT_EQ(all[2]["cookies"]["sessionid"], mark(session));
    EXPECT_EQ(all[2]["params"]["encrypt"], "1");
    EXPECT_EQ(all[2]["plain"],
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Vantrel version=\"1.0\" device=\"iOS\">\n"
              "<Command type=\"login_req\">\n<Request userid=\"" + account->userId + "\" peerid=\"" + Util::getPeerId() +
                  "\" computer_name=\"iOS\" login_key=\"" + mark(session) + "\"/>\n</Command>\n</Vantrel>\r\n");
    EXPECT_EQ(all[3]["plain"],
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Vantrel version=\"1.0\" device=\"iOS\">\n"
              "<Command type=\"account_req\">\n<Request userid=\"" + account->userId + "\" sessionid=\"" +
                  mark(*box.getVantrelSessionId()) + "\"/>\n</Command>\n</Vantrel>\r\n");
    // No secret is anywhere in the journal as it was sent.
    const std::string text = cloud.entries().dump();
    for (const std::string& secret : {digest, session, *box.getVantrelSessionId(), *box.getYondraId()})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(UserCenterTest, MemberRefusalsMapToTheScreensCodes) {
    auto account = cloud.service->accounts().findByName("demo");
    struct Row {
        const char* name;
        std::function<void(std::string& user, std::string& password, std::string& code, std::string& key)> setup;
        int32_t expected;
    };
    const Row rows[] = {
        {"wrong verify code", [](std::string&, std::string&, std::string& code, std::string&) { code = "????"; }, 1},
        {"wrong password", [](std::string&, std::string& pw, std::string&, std::string&) { pw = "nope"; }, 2},
        // The demo account's key serves the demo account only: the unknown name reads a picture.
        {"no such account",
         [this](std::string& user, std::string&, std::string& code, std::string& key) {
             user = "nobody";
             std::tie(code, key) = pictureCode();
         },
         4},
        {"another account's key", [](std::string& user, std::string&, std::string&, std::string&) { user = "nobody"; }, 1},
        {"refused with 6", [this](std::string&, std::string&, std::string&, std::string&) { cloud.service->setRefusedLogin(6); }, 6},
        {"refused with 12", [this](std::string&, std::string&, std::string&, std::string&) { cloud.service->setRefusedLogin(12); }, 9},
        {"refused with 3", [this](std::string&, std::string&, std::string&, std::string&) { cloud.service->setRefusedLogin(3); }, -1},
        {"locked", [this, account](std::string&, std::string&, std::string&, std::string&) { cloud.service->accounts().setLocked(account->userId, true); }, 9},
        {"member service fails", [this](std::string&, std::string&, std::string&, std::string&) { cloud.service->addFault({"/sec2login/", 0, 500, 0, false, 1}); }, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        cloud.service->clearFaults();
        cloud.service->accounts().setLocked(account->userId, false);
        auto [code, key] = check();
        std::string user = "demo", password = "demo1234";
        row.setup(user, password, code, key);
        size_t before = listener->calls.size();
        box.login(user, password, code, key, {}, listener);
        ASSERT_TRUE(waitCalls(before + 1));
        EXPECT_EQ(listener->calls.back().code, row.expected);
        EXPECT_FALSE(listener->calls.back().user);
        EXPECT_FALSE(box.getUser());
        EXPECT_FALSE(box.getVantrel());
    }
}

TEST_F(UserCenterTest, PictureCodeWhenTheServiceDoesNotVouch) {
    auto account = cloud.service->accounts().findByName("demo");
    cloud.service->accounts().recordLoginFailure(account->userId);
    box.checkVerifyCodeWithUser("demo", {}, listener);
    ASSERT_TRUE(waitCalls(1));
    EXPECT_EQ(listener->calls[0].code, 1);
    EXPECT_FALSE(listener->calls[0].text1);
    EXPECT_FALSE(listener->calls[0].text2);

    auto [code, key] = pictureCode();
    auto& image = listener->calls.back();
    EXPECT_EQ(image.code, 0);
    ASSERT_TRUE(image.bytes);
    EXPECT_EQ(std::string(image.bytes->begin(), image.bytes->begin() + 4), "\x89PNG");
    auto img = cloud.waitEntries("/image", 1);
    EXPECT_EQ(img[0]["params"]["onlyjson"], "1");
    EXPECT_FALSE(img[0]["params"]["cachetime"].get<std::string>().empty());
    box.login("demo", "demo1234", code, key, {}, listener);
    ASSERT_TRUE(waitCalls(3));
    EXPECT_EQ(listener->calls.back().code, 0);
    EXPECT_TRUE(listener->calls.back().user);
}

TEST_F(UserCenterTest, VerifyPictureAddressesGrow) {
    auto clock = core::ManualClock::install();
    pictureCode();
    clock->advanceSeconds(1);
    pictureCode();
    auto e = cloud.waitEntries("/image", 2);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_LT(std::stoull(e[0]["params"]["cachetime"].get<std::string>()),
              std::stoull(e[1]["params"]["cachetime"].get<std::string>()));
}

TEST_F(UserCenterTest, QuotaRequestOfANewLoginCarriesNoEarlierDiskId) {
    // A disk session left from before: the disk login still goes out beside it, but the quota
    // request belongs to the new disk session, which has no disk id yet.
    auto previous = std::make_shared<Vantrel>();
    previous->mSessionID = std::string("old");
    previous->mYondraID = std::string("old-disk");
    box.setVantrel(previous);
    auto& call = loginDemo();
    ASSERT_EQ(call.code, 0);
    auto disk = cloud.waitEntries("/wireless_interface_netdisk", 2);
    ASSERT_EQ(disk.size(), 2u);
    EXPECT_EQ(disk[0]["command"], "login_req");
    EXPECT_EQ(disk[0]["cookies"]["yondraid"], cloud.service->journalMark("old-disk"));
    EXPECT_EQ(disk[1]["command"], "account_req");
    EXPECT_FALSE(disk[1]["cookies"].contains("yondraid"));
    EXPECT_EQ(disk[1]["cookies"]["sessionid"], cloud.service->journalMark(*box.getSessionId()));
    EXPECT_EQ(box.getYondraId(), cloud.service->accounts().findByName("demo")->yondraId);
}

TEST_F(UserCenterTest, DiskLoginRefusedLeavesTheSessionAndReportsTheStatus) {
    auto previous = std::make_shared<Vantrel>();
    previous->mSessionID = std::string("old");
    box.setVantrel(previous);
    cloud.service->addFault({"login_req", 500, 0, 0, false, 1});
    auto& call = loginDemo();
    EXPECT_EQ(call.code, 500);
    EXPECT_FALSE(call.user);
    EXPECT_FALSE(box.getUser());
    EXPECT_EQ(box.getVantrel(), previous);
}

TEST_F(UserCenterTest, QuotaFailureInTransportEndsTheLoginWithTheLoaderCode) {
    cloud.service->addFault({"account_req", 0, 502, 0, false, 1});
    auto& call = loginDemo();
    EXPECT_EQ(call.code, 502);
    EXPECT_FALSE(call.user);
    EXPECT_FALSE(box.getUser());
}

TEST_F(UserCenterTest, LoginCancelledDuringTheDiskLoginCallsNothingBack) {
    cloud.service->addFault({"login_req", 0, 0, 400, false, 1});
    auto [code, key] = check();
    int32_t task = box.login("demo", "demo1234", code, key, {}, listener);
    cloud.waitEntries("/sec2login/", 1);
    core::RunLoop::main().runFor(std::chrono::milliseconds(100));
    box.cancel(static_cast<uint32_t>(task));
    core::RunLoop::main().runFor(std::chrono::milliseconds(700));
    EXPECT_EQ(listener->calls.size(), 1u);  // the check only
    EXPECT_FALSE(box.getUser());
    EXPECT_EQ(CkBoxManager::defaultManager()->mRunnerQueue.count(), 0u);
}

TEST_F(UserCenterTest, QuotaRefreshNotifiesOnlyWhenSomethingChanged) {
    ASSERT_EQ(loginDemo().code, 0);
    int notes = 0;
    core::NotificationCenter::defaultCenter().addObserver(CkUserCenterImpl::kQuotaUpdatedNotification,
                                                          [&](const core::Notification&) { ++notes; });
    box.getAccountInfo("ignored", 1, listener);
    ASSERT_TRUE(waitCalls(3));
    EXPECT_EQ(listener->calls.back().code, 0);
    ASSERT_TRUE(listener->calls.back().account);
    EXPECT_EQ(notes, 0);

    auto account = cloud.service->accounts().findByName("demo");
    cloud.service->accounts().setBandwidth(account->userId, account->totalBandwidth, 4096);
    box.getAccountInfo("ignored", 2, listener);
    ASSERT_TRUE(waitCalls(4));
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(box.getUsedBandwidth(), 4096u);
    EXPECT_EQ(box.getAllSpace(), account->totalSpace);
    EXPECT_EQ(listener->calls.back().account->mUsedBandwidth, 4096u);
    EXPECT_EQ(std::any_cast<int>(listener->calls.back().userData), 2);
    auto e = cloud.waitEntries("/wireless_interface_netdisk", 4);
    EXPECT_EQ(e[3]["cookies"]["sessionid"], cloud.service->journalMark(*box.getSessionId()));
}

TEST_F(UserCenterTest, ExpiredSessionReplyPostsSessionExpireOnce) {
    ASSERT_EQ(loginDemo().code, 0);
    int expired = 0;
    core::NotificationCenter::defaultCenter().addObserver("app_session_expire",
                                                          [&](const core::Notification&) { ++expired; });
    cloud.service->accounts().expireSessionsOf(*box.getUserId());
    box.getAccountInfo("x", {}, listener);
    ASSERT_TRUE(waitCalls(3));
    EXPECT_EQ(listener->calls.back().code, 403);
    EXPECT_FALSE(listener->calls.back().account);
    EXPECT_EQ(expired, 1);
}

TEST_F(UserCenterTest, LogoutClearsTheSessionAsItsRepliesArriveAndCallsNothingBack) {
    ASSERT_EQ(loginDemo().code, 0);
    std::string session = *box.getSessionId();
    std::string disk = *box.getVantrelSessionId();
    int32_t task = box.logout({}, listener);
    EXPECT_GT(task, 0);
    ASSERT_TRUE(cloud.pump([&] { return !box.getUser(); }));
    EXPECT_FALSE(box.getVantrel());
    core::RunLoop::main().runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(listener->calls.size(), 2u);
    auto disks = cloud.waitEntries("/wireless_interface_netdisk", 3);
    EXPECT_EQ(disks[2]["command"], "logout_req");
    auto members = cloud.waitEntries("/unregister/", 1);
    EXPECT_EQ(members[0]["cookies"]["sessionid"], cloud.service->journalMark(session));
    EXPECT_FALSE(cloud.service->accounts().memberSession(session));
    EXPECT_FALSE(cloud.service->accounts().diskSession(disk));
}

TEST_F(UserCenterTest, CookiesBeforeAndAfterLogin) {
    auto before = CkUrlLoader::create();
    EXPECT_TRUE(before->getMCookies().empty());
    EXPECT_EQ(before->getMArgus().at("type"), "ipad");
    ASSERT_EQ(loginDemo().code, 0);
    auto after = CkUrlLoader::create();
    EXPECT_EQ(after->getMCookies().at("sessionid"), *box.getSessionId());
    EXPECT_EQ(after->getMCookies().at("yondraid"), *box.getYondraId());
}

TEST_F(UserCenterTest, TaskIdsCountUpAndSixRequestsRunFiveAtATime) {
    cloud.service->addFault({"/check/", 0, 0, 300, false, 6});
    std::vector<int32_t> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(box.checkVerifyCodeWithUser("demo", i, listener));
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    auto manager = CkBoxManager::defaultManager();
    EXPECT_EQ(manager->mCurrentRunningRunnerCount.load(), 5);
    auto queue = manager->mRunnerQueue.getEnumerator();
    ASSERT_EQ(queue.size(), 6u);
    EXPECT_EQ(queue[5]->getRunnerStatus(), kCkRunnerWaiting);
    ASSERT_TRUE(waitCalls(1));
    EXPECT_NE(queue[5]->getRunnerStatus(), kCkRunnerWaiting);
    ASSERT_TRUE(waitCalls(6));
    EXPECT_EQ(manager->mRunnerQueue.count(), 0u);
    // Cancelling an answered task changes nothing.
    box.cancel(1);
    EXPECT_EQ(listener->calls.size(), 6u);
}

TEST_F(UserCenterTest, RegistrationChecksAndTheFullRegistration) {
    // Availability and password.
    EXPECT_EQ(box.queryIsAvailableAccount(std::string("demo@example.com"), 3, {}, listener), -1);
    EXPECT_EQ(box.queryIsAvailableAccount(std::nullopt, 1, {}, listener), -1);
    EXPECT_EQ(box.queryIsAvailablePassword(std::nullopt, {}, listener), -1);
    EXPECT_EQ(box.sendVerifyCodeToMobile(std::nullopt, {}, listener), -1);
    EXPECT_EQ(box.registerAccount(std::string("a"), std::string("b"), "n", 4, "c", std::nullopt, {}, listener), -1);
    core::RunLoop::main().runFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(cloud.entriesFor("/register").empty());

    // Type 1 is a mail address, type 2 a mobile number.
    box.queryIsAvailableAccount(std::string("new@example.com"), 1, {}, listener);
    ASSERT_TRUE(waitCalls(1));
    EXPECT_EQ(listener->calls.back().code, 0);
    auto e = cloud.waitEntries("/register", 1);
    // The address ends in "?", so every argument is joined with "&".
    EXPECT_EQ(e[0]["query"], "&type=1&onlyjson=1&m=checkBind&account=new%40example.com");

    box.queryIsAvailablePassword(std::string("123456"), {}, listener);
    ASSERT_TRUE(waitCalls(2));
    EXPECT_EQ(listener->calls.back().code, 2001);
    e = cloud.waitEntries("/register", 2);
    // A password digest is a secret of the journal too.
    EXPECT_EQ(e[1]["params"]["psw"], cloud.service->journalMark(Util::md5(Util::md5("123456"))));

    // Register with the picture code.
    size_t n = listener->calls.size();
    box.getImageVerification({}, listener);
    ASSERT_TRUE(waitCalls(n + 1));
    auto& image = listener->calls.back();
    EXPECT_EQ(image.code, 0);
    ASSERT_TRUE(image.text1);
    std::string code = *cloud.service->accounts().verifyCode(*image.text1);
    auto pics = cloud.waitEntries("/image", 1);
    EXPECT_EQ(pics[0]["params"]["t"], "MEA");
    EXPECT_EQ(pics[0]["params"]["cachetime"].get<std::string>().size(), 32u);

    box.registerAccount(std::string("newuser"), std::string("Secret99!x"), "Newbie", 3, code, image.text1, std::string("r"), listener);
    ASSERT_TRUE(waitCalls(n + 2));
    auto& reg = listener->calls.back();
    EXPECT_EQ(reg.code, 0);
    ASSERT_TRUE(reg.text1);
    EXPECT_EQ(cloud.service->accounts().findByName("newuser")->userId, *reg.text1);
    e = cloud.waitEntries("/register", 3);
    EXPECT_EQ(e[2]["method"], "POST");
    EXPECT_EQ(e[2]["body"], "m=new&type=3&account=newuser&psw=" + cloud.service->journalMark(Util::md5(Util::md5("Secret99!x"))) +
                                "&nickname=Newbie&verifycode=" + code + "&f=1001&psw2=" +
                                std::to_string(User::calcPasswordPower(std::string("Secret99!x"))));
    EXPECT_EQ(e[2]["cookies"]["VERIFY_KEY"], *image.text1);

    // The new account is taken now, and can log in.
    box.queryIsAvailableAccount(std::string("newuser"), 1, {}, listener);
    ASSERT_TRUE(waitCalls(n + 3));
    EXPECT_EQ(listener->calls.back().code, 4001);  // not a mail address
    box.queryIsAvailableAccount(std::string("newuser"), 2, {}, listener);
    ASSERT_TRUE(waitCalls(n + 4));
    EXPECT_EQ(listener->calls.back().code, 4001);  // not a mobile number
    auto [vcode, key] = check("newuser");
    box.login("newuser", "Secret99!x", vcode, key, {}, listener);
    ASSERT_TRUE(waitCalls(n + 6));
    EXPECT_EQ(listener->calls.back().code, 0);
}

TEST_F(UserCenterTest, RegisteringAMailAddressEndToEnd) {
    box.queryIsAvailableAccount(std::string("mail@example.com"), 1, {}, listener);
    ASSERT_TRUE(waitCalls(1));
    EXPECT_EQ(listener->calls.back().code, 0);
    box.queryIsAvailableAccount(std::string("mail@example.com"), 2, {}, listener);
    ASSERT_TRUE(waitCalls(2));
    EXPECT_EQ(listener->calls.back().code, 4001);  // a mail address is not a mobile number

    // A mail address proves itself with the registration picture's code.
    auto [code, key] = pictureCode();
    size_t n = listener->calls.size();
    box.registerAccount(std::string("mail@example.com"), std::string("Secret99!x"), "Mail", 1, code, key, {}, listener);
    ASSERT_TRUE(waitCalls(n + 1));
    EXPECT_EQ(listener->calls.back().code, 0);
    ASSERT_TRUE(listener->calls.back().text1);
    auto account = cloud.service->accounts().findByName("mail@example.com");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->type, 1);
    EXPECT_EQ(account->userId, *listener->calls.back().text1);
    auto e = cloud.waitEntries("/register", 3);
    std::string body = e[2]["body"];
    EXPECT_EQ(body.substr(body.size() - 15), "&verifytype=MEA");

    auto [vcode, vkey] = check("mail@example.com");
    box.login("mail@example.com", "Secret99!x", vcode, vkey, {}, listener);
    ASSERT_TRUE(waitCalls(n + 3));
    EXPECT_EQ(listener->calls.back().code, 0);
    EXPECT_TRUE(listener->calls.back().user);
}

TEST_F(UserCenterTest, RegistrationRefusalsAndTextMessages) {
    box.sendVerifyCodeToMobile(std::string("13800001111"), {}, listener);
    ASSERT_TRUE(waitCalls(1));
    EXPECT_EQ(listener->calls.back().code, 0);
    auto e = cloud.waitEntries("/register", 1);
    EXPECT_EQ(e[0]["params"]["m"], "sendSms");
    EXPECT_EQ(e[0]["params"]["f"], "1001");
    std::string sms = *cloud.service->accounts().smsCode("13800001111");

    // A mobile number (type 2) proves itself with its text message.
    box.registerAccount(std::string("13800001111"), std::string("Secret99!x"), "M", 2, sms, std::nullopt, {}, listener);
    ASSERT_TRUE(waitCalls(2));
    EXPECT_EQ(listener->calls.back().code, 0);
    EXPECT_EQ(cloud.service->accounts().findByName("13800001111")->type, 2);
    e = cloud.waitEntries("/register", 2);
    std::string body = e[1]["body"];
    EXPECT_EQ(body.find("verifytype"), std::string::npos);

    box.registerAccount(std::string("13800001111"), std::string("Secret99!x"), "M", 2, sms, std::nullopt, {}, listener);
    ASSERT_TRUE(waitCalls(3));
    EXPECT_EQ(listener->calls.back().code, 4002);

    box.registerAccount(std::string("someone"), std::string("Secret99!x"), "M", 3, "WRNG", std::string("nokey"), {}, listener);
    ASSERT_TRUE(waitCalls(4));
    EXPECT_EQ(listener->calls.back().code, 4006);

    box.registerAccount(std::string("someone"), std::string("abc"), "M", 3, "WRNG", std::string("nokey"), {}, listener);
    ASSERT_TRUE(waitCalls(5));
    EXPECT_EQ(listener->calls.back().code, 4003);

    // A registration service that cannot be reached reports the loader's code, never 0.
    core::Settings::instance().set("cloud.register_host", "http://127.0.0.1:" + std::to_string(kvtest::freeTcpPort()));
    box.registerAccount(std::string("x1"), std::string("Secret99!x"), "M", 3, "C", std::nullopt, {}, listener);
    box.queryIsAvailablePassword(std::string("pw"), {}, listener);
    ASSERT_TRUE(waitCalls(7));
    EXPECT_EQ(listener->calls[5].code, core::UrlError::CannotConnectToHost);
    EXPECT_FALSE(listener->calls[5].text1);
    EXPECT_EQ(listener->calls[6].code, core::UrlError::CannotConnectToHost);
}

TEST_F(UserCenterTest, BasicInformation) {
    auto account = cloud.service->accounts().findByName("demo");
    // Without a member session nobody's information is told.
    box.getBasicInfo(account->userId, std::string("b"), listener);
    ASSERT_TRUE(waitCalls(1));
    EXPECT_EQ(listener->calls.back().code, 401);
    EXPECT_FALSE(listener->calls.back().basic);

    ASSERT_EQ(loginDemo().code, 0);
    size_t n = listener->calls.size();
    box.getBasicInfo(account->userId, std::string("b"), listener);
    ASSERT_TRUE(waitCalls(n + 1));
    auto& call = listener->calls.back();
    EXPECT_EQ(call.code, 0);
    ASSERT_TRUE(call.basic);
    EXPECT_EQ(call.basic->mNickName, "Demo");
    EXPECT_EQ(call.basic->mUserName, "demo");
    ASSERT_TRUE(call.basic->mStorageInfo);
    EXPECT_EQ(call.basic->mStorageInfo->mMaxStorage, account->totalSpace);
    EXPECT_EQ(call.basic->mStorageInfo->mCookie, account->yondraId);
    auto e = cloud.waitEntries("/aboutUser/getBasicInfo", 1);
    EXPECT_EQ(e[0]["params"]["userId"], account->userId);

    // Only the session's own user.
    auto other = cloud.service->accounts().createAccount("other", 3, "Other", Util::md5(Util::md5("pw")));
    box.getBasicInfo(other->userId, {}, listener);
    ASSERT_TRUE(waitCalls(n + 2));
    EXPECT_EQ(listener->calls.back().code, 403);
    EXPECT_FALSE(listener->calls.back().basic);
}

// A test that ends while requests are under way clears the run loop that would have answered
// them; the reset between tests stops them, so the loaders, boxes and listeners go.
TEST_F(UserCenterTest, ResetBetweenTestsStopsRequestsUnderWay) {
    cloud.service->addFault({"/check/", 0, 0, 2000, false, 6});
    auto waiting = std::make_shared<kvtest::RecordingListener>();
    std::weak_ptr<kvtest::RecordingListener> weak = waiting;
    for (int i = 0; i < 6; ++i) box.checkVerifyCodeWithUser("demo", i, waiting);  // five run, one waits
    waiting.reset();
    core::RunLoop::main().runFor(std::chrono::milliseconds(50));
    ASSERT_FALSE(weak.expired());
    core::RunLoop::main().clearForTesting();
    CkBoxManager::resetDefaultForTesting();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(listener->calls.empty());
}
