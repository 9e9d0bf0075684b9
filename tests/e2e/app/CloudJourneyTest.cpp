// The cloud screens in the running application, driven over the headless socket beside
// kalverno-cloud: logging in through the login guide (the failure texts, the picture after a
// wrong password, a wrong code), the automatic login of a saved account, the net box paging a
// folder of 17 entries and sending a user whose session ended to the re-login screen, a folder
// made and entries deleted with one failing, uploads refused for space and traffic and one whose
// answer the service holds, the cloud album's grid, delete and backup switch, and the album
// backup's listing, retry and second run. What the service saw is read from its journal.
#include <gtest/gtest.h>

#include <httplib.h>

#include <functional>

#include "AppProcess.h"
#include "CloudAppJourney.h"
#include "HostCommands.h"
#include "LoopbackClient.h"
#include "TempHome.h"
#include "common/DataEncryption.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

namespace {

using core::Value;

std::string base64(const std::string& in) { return DataEncryption::base64encode(in); }

std::string jpeg(uint8_t shade) {
    core::Bytes rgba(64 * 64 * 4, shade);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 2] = uint8_t(255 - shade);
        rgba[i + 3] = 255;
    }
    auto bytes = gfx::Image(64, 64, rgba).encodeJpeg(0.9);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

struct CloudJourney : kvtest::CloudAppJourney, kvtest::HostCommands<CloudJourney> {
    static constexpr const char* kName = "alice";
    static constexpr const char* kPassword = "alice-pw";
    static constexpr int kHome = 1, kCloudAlbum = 2, kNetBox = 3;

    CloudJourney() : CloudAppJourney(kName, kPassword, "Alice") {}

    // In place of the shared waitFor: shorter real looks, and the timeout counted in clock time
    // (0.1 s moved between looks), as the login and upload timings here are read against it.
    bool waitFor(const Value& query, double timeout = 10, bool isGone = false) {
        for (double moved = 0; moved < timeout; moved += 0.1) {
            auto a = app->ask({{"cmd", "waitFor"}, {"view", query}, {"gone", isGone}, {"timeout", 0.05}});
            if (a.value("ok", false)) return true;
            ok({{"cmd", "advance"}, {"seconds", 0.1}});
        }
        return false;
    }
    bool gone(const Value& query, double timeout = 10) { return waitFor(query, timeout, true); }
    // Like waitFor, in steps of half a second of clock: for an end state that timers of a
    // second or more lead to (the upload queue's), not for what happens between.
    bool settlesTo(const Value& query, double timeout = 30) {
        for (double moved = 0; moved < timeout; moved += 0.5) {
            if (app->ask({{"cmd", "waitFor"}, {"view", query}, {"timeout", 0.1}}).value("ok", false)) return true;
            advance(0.5);
        }
        return false;
    }
    std::string dump() {
        const std::string all = app->ask({{"cmd", "dump"}}).dump(1);
        core::files::writeFile(std::string(KV_BINARY_DIR) + "/cloud_journey_dump.json", all.data(), all.size());
        return all.substr(0, 2000);
    }
    size_t found(const Value& query) {
        auto a = app->ask({{"cmd", "find"}, {"view", query}});
        return a.contains("views") ? a["views"].size() : (a.value("ok", false) ? 1u : 0u);
    }
    // Answers the alert with its button: the alert goes.
    void answer(const std::string& button) {
        tap({{"text", button}});
        advance(0.6);
    }
    // A snapshot once the pushes and pops under way have ended (a screen pushed a moment ago is
    // still outside the window).
    void png(const std::string& name) {
        advance(0.6);
        const std::string dir = std::string(KV_BINARY_DIR) + "/snapshots";
        core::files::createDirectory(dir);
        ok({{"cmd", "png"}, {"path", dir + "/" + name + ".png"}});
        EXPECT_TRUE(core::files::exists(dir + "/" + name + ".png"));
    }

    // Waits (real time, the clock stays) until the navigation stack no longer holds the screen:
    // a pop takes it off the stack at once, before its animation has run.
    bool waitOffStack(const std::string& screen) {
        return kvtest::waitFor(
            [&] {
                const Value d = app->ask({{"cmd", "dump"}});
                return d.dump().find("\"" + screen + "\"") == std::string::npos;
            },
            std::chrono::seconds(10));
    }
    // The login screen has just been popped: its notification comes 0.5 s later, when the
    // home page (among others) asks for its timeline again.
    void announcedHalfASecondAfterThePop() {
        const size_t before = count("list_batch_req");
        advance(0.4);
        EXPECT_EQ(countAtLeast("list_batch_req", before + 1, 300), before);
        advance(0.2);
        EXPECT_EQ(countAtLeast("list_batch_req", before + 1), before + 1);
    }
    // The tag of the side menu's selected entry (1 the home page .. 4 settings), -1 when none.
    int selectedMenuEntry() {
        const Value d = app->ask({{"cmd", "dump"}});
        int tag = -1;
        std::function<void(const Value&)> walk = [&](const Value& v) {
            if (v.value("class", "") == "TableBarButtonView" && v.value("selected", false)) tag = v.value("tag", -1);
            if (v.contains("subviews"))
                for (const auto& s : v["subviews"]) walk(s);
        };
        walk(d["tree"]);
        return tag;
    }

    // ---- the service ----
    // Requests to a path (or portal commands of a type) the service answered.
    size_t count(const std::string& pathOrCommand) {
        size_t n = 0;
        const Value j = journal();
        for (const auto& e : j["entries"])
            if (e.value("path", "").rfind(pathOrCommand, 0) == 0 || e.value("command", "") == pathOrCommand) ++n;
        return n;
    }
    // Waits (real time) until the count reaches want; the count then.
    size_t countAtLeast(const std::string& what, size_t want, int ms = 8000) {
        kvtest::waitFor([&] { return count(what) >= want; }, std::chrono::milliseconds(ms));
        return count(what);
    }
    void putText(const std::string& path, const std::string& text) {
        adminPost("/_admin/file", {{"account", kName}, {"path", path}, {"text", text}});
    }
    void putPicture(const std::string& path, uint8_t shade) {
        adminPost("/_admin/file", {{"account", kName}, {"path", path}, {"base64", base64(jpeg(shade))}});
    }
    void removeNode(const std::string& path) {
        adminPost("/_admin/file", {{"account", kName}, {"path", path}, {"remove", true}});
    }
    void putFolder(const std::string& path) {
        adminPost("/_admin/file", {{"account", kName}, {"path", path}, {"folder", true}});
    }
    // The frame ([x, y, w, h] in the window) of the front-most view the query names.
    std::vector<double> frameOf(const Value& query) {
        auto a = app->ask({{"cmd", "find"}, {"view", query}});
        if (!a.contains("views") || a["views"].empty()) return {0, 0, 0, 0};
        return a["views"][0]["frame"].get<std::vector<double>>();
    }
    // The photos the library folder holds, as small JPEG files of their own shades.
    std::string photoLibrary(int count, uint8_t firstShade = 20) {
        const std::string library = tmp.path() + "/library";
        core::files::createDirectory(library);
        for (int i = 0; i < count; ++i) addPhoto(library, "p" + std::to_string(i) + ".jpg", uint8_t(firstShade + 60 * i));
        return library;
    }
    void addPhoto(const std::string& library, const std::string& name, uint8_t shade) {
        const std::string bytes = jpeg(shade);
        ASSERT_TRUE(core::files::writeFile(library + "/" + name, bytes.data(), bytes.size()));
    }
    // The cloud paths of the files the client asked to add, in the order the service saw them.
    std::vector<std::string> addedFiles() {
        std::vector<std::string> out;
        for (const auto& p : plainsOf("commit_req")) {
            const size_t at = p.find("type=\"add_file\"");
            if (at == std::string::npos) continue;
            const size_t path = p.find("path=\"", at) + 6;
            out.push_back(p.substr(path, p.find('"', path) - path));
        }
        return out;
    }
    std::string userDefaults() {
        return core::files::readText(tmp.path() + "/home/Library/Preferences/UserDefaults.json").value_or("");
    }

    // ---- the screens ----
    // Opens a page of the root container from its side menu (its entries are 45 points high
    // below the account entry: 1 the home page, 2 the cloud album, 3 the net box, 4 settings).
    void openPage(int entry) {
        tap({{"picture", "main_menu_normal.png"}});
        advance(0.5);
        ok({{"cmd", "tap"}, {"x", 100}, {"y", 20 + 45 * entry + 22}});
        advance(0.5);
        EXPECT_EQ(selectedMenuEntry(), entry);
    }
    // The login screen's fields by their place: 0 name, 1 password, 2 verify code.
    void typeInto(int field, const std::string& text, int clear = 0) {
        const double ys[] = {95, 144, 215};
        ok({{"cmd", "tap"}, {"x", field == 2 ? 150 : 200}, {"y", ys[field]}});
        for (int i = 0; i < clear; ++i) ok({{"cmd", "key"}, {"key", "backspace"}});
        if (!text.empty()) ok({{"cmd", "type"}, {"text", text}});
    }
    void tapLogin() {
        tap({{"picture", "login_l.png"}});
        advance(0.1);
    }
    // The login screen shown from the guide of the net-box page.
    void openLoginFromGuide() {
        openPage(kNetBox);
        ASSERT_TRUE(waitFor({{"text", "登录"}}));
        tap({{"text", "登录"}});
        advance(0.5);
        ASSERT_TRUE(waitFor({{"picture", "login_l.png"}}));
    }
    // Logs in with the account; the login screen pops and the page behind it lists.
    void logInThroughGuide() {
        openLoginFromGuide();
        typeInto(0, kName);
        typeInto(1, kPassword);
        tapLogin();
        ASSERT_TRUE(gone({{"picture", "login_l.png"}}, 15));
        advance(0.6);
    }
};

TEST_F(CloudJourney, LoginFailureTextsPictureWrongCodeThenTheSavedAccountLogsInBySelf) {
    startApp();
    openLoginFromGuide();
    png("login_screen");
    typeInto(0, kName);
    typeInto(1, "wrong-pw");

    // The service's refusals and their texts (the service vouches for the client each time, so
    // no picture is asked for): the client reads 9 to 15 as a locked account, and any code it
    // does not know (6, 16) gives an empty message.
    const std::pair<int, const char*> table[] = {{2, "帐号或密码错误"}, {4, "帐号不存在"}, {9, "用户被锁定"},
                                                 {12, "用户被锁定"}, {16, ""}, {6, ""}};
    for (auto [code, text] : table) {
        SCOPED_TRACE(code);
        adminPost("/_admin/faults", {{"refuse_login", code}});
        tapLogin();
        ASSERT_TRUE(waitFor({{"text", "登录失败"}}));
        if (*text) {
            EXPECT_EQ(found({{"text", text}}), 1u);
        }
        for (const char* other : {"帐号或密码错误", "帐号不存在", "用户被锁定"})
            if (std::string(other) != text) {
                EXPECT_EQ(found({{"text", other}}), 0u) << other;
            }
        answer("确定");
        ASSERT_TRUE(gone({{"text", "登录失败"}}));
    }
    adminPost("/_admin/faults", {{"refuse_login", nullptr}});
    EXPECT_EQ(count("/image"), 0u);
    EXPECT_EQ(countAtLeast("/check/", 6), 6u);

    // A wrong password counts against the account: the next login needs a picture.
    tapLogin();
    ASSERT_TRUE(waitFor({{"text", "帐号或密码错误"}}));
    answer("确定");
    tapLogin();
    ASSERT_TRUE(waitFor({{"picture", "code_bg.png"}}));
    EXPECT_EQ(countAtLeast("/image", 1), 1u);
    png("login_screen_picture");
    // A wrong code: its text, and a new picture at once.
    typeInto(1, kPassword, 8);
    typeInto(2, "ZZZZ");
    tapLogin();
    ASSERT_TRUE(waitFor({{"text", "验证码错误"}}));
    EXPECT_EQ(countAtLeast("/image", 2), 2u);
    answer("确定");
    // The code of the new picture logs in.
    std::string key;
    const Value j = journal();
    for (const auto& e : j["entries"])
        if (e.value("path", "") == "/image") key = e.value("verify_key", "");
    ASSERT_FALSE(key.empty());
    auto code = admin->Get(("/_admin/verify_code?key=" + key).c_str());
    ASSERT_TRUE(code && code->status == 200);
    typeInto(2, Value::parse(code->body)["code"].get<std::string>());
    tapLogin();
    ASSERT_TRUE(waitOffStack("NetBoxLoginViewController"));
    // The net box's login guide stays until the login is announced.
    const size_t timelines = count("list_batch_req");
    advance(0.4);
    EXPECT_EQ(found({{"text", "登录"}}), 1u);
    EXPECT_EQ(countAtLeast("list_batch_req", timelines + 1, 300), timelines);
    advance(0.2);
    EXPECT_EQ(found({{"text", "登录"}}), 0u);
    EXPECT_EQ(countAtLeast("list_batch_req", timelines + 1), timelines + 1);
    // The saved account: the login screen logs in by itself, silently, and leaves.
    const size_t images = count("/image"), checks = count("/check/"), logins = count("/sec2login/");
    ok({{"cmd", "navigate"}, {"screen", "NetBoxLoginViewController"}});
    ASSERT_TRUE(waitOffStack("NetBoxLoginViewController"));
    EXPECT_EQ(countAtLeast("/sec2login/", logins + 1), logins + 1);
    EXPECT_EQ(count("/check/"), checks + 1);
    EXPECT_EQ(count("/image"), images);
    announcedHalfASecondAfterThePop();
}

TEST_F(CloudJourney, BrowsingPagesSeventeenEntriesAndAnEndedSessionAsksForTheLoginAgain) {
    putFolder("/.transport");
    putFolder("/手机相册");
    for (int i = 0; i < 17; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/Docs/f%02d.txt", i);
        putText(name, std::string(size_t(i + 1), 'x'));
    }
    startApp();
    logInThroughGuide();
    ASSERT_TRUE(waitFor({{"text", "Docs"}}));
    EXPECT_EQ(found({{"text", ".transport"}}), 0u);
    EXPECT_EQ(found({{"text", "手机相册"}}), 1u);
    png("netbox_browser_journey");

    // An ended session: the next listing opens the re-login screen.
    adminPost("/_admin/account", {{"account", kName}, {"expire_sessions", true}});
    tap({{"text", "Docs"}});
    advance(0.3);
    ASSERT_TRUE(waitFor({{"text", "长时间未登录，需要重新登录"}}));
    // The expiry forgot the password: the re-login screen waits for it, then logs in and leaves.
    const size_t logins = count("/sec2login/");
    answer("登录");
    ASSERT_TRUE(waitFor({{"tag", 24}}));
    advance(1);
    EXPECT_EQ(count("/sec2login/"), logins);
    EXPECT_EQ(found({{"picture", "login_l.png"}}), 1u);
    typeInto(0, kName, 40);
    typeInto(1, kPassword, 40);
    tapLogin();
    ASSERT_TRUE(gone({{"picture", "login_l.png"}}, 15));
    EXPECT_EQ(countAtLeast("/sec2login/", logins + 1), logins + 1);
    advance(0.6);
    // The expiry put the home page in front, which shows the login again: back to the net box.
    EXPECT_EQ(selectedMenuEntry(), kHome);
    EXPECT_TRUE(waitFor({{"text", "QuorelKalverno"}}, 2)) << dump();
    EXPECT_EQ(found({{"text", "未登录"}}), 0u);
    openPage(kNetBox);
    ASSERT_TRUE(waitFor({{"text", "Docs"}})) << dump();

    // Seventeen entries: the second page only when the load-more row shows.
    const size_t before = count("list_req");
    tap({{"text", "Docs"}});
    advance(0.3);
    ASSERT_TRUE(waitFor({{"text", "f00.txt"}})) << dump();
    EXPECT_EQ(countAtLeast("list_req", before + 1), before + 1);
    advance(1);
    EXPECT_EQ(count("list_req"), before + 1);
    EXPECT_EQ(found({{"text", "f16.txt"}}), 0u);
    for (int i = 0; i < 6 && found({{"text", "f16.txt"}}) == 0; ++i) {
        ok({{"cmd", "swipe"}, {"from", {160, 400}}, {"to", {160, 100}}, {"seconds", 0.3}});
        advance(0.5);
        waitFor({{"text", "f16.txt"}}, 1);
    }
    EXPECT_TRUE(waitFor({{"text", "f16.txt"}}));
    EXPECT_EQ(countAtLeast("list_req", before + 2), before + 2);
}

TEST_F(CloudJourney, UploadsRefusedForSpaceAndTrafficAndOneWhoseAnswerIsHeldShowItOnTheirRows) {
    const std::string library = photoLibrary(3, 40);
    startApp({{"KALVERNO_MEDIA_PHOTO_LIBRARY_DIR", library}});
    logInThroughGuide();
    ASSERT_TRUE(waitFor({{"picture", "btn_upload.png"}}));

    // Picks the photo of a tile (after the take-photo tile) on the upload page and uploads it.
    auto uploadTile = [&](int tile) {
        tap({{"picture", "btn_upload.png"}});
        ASSERT_TRUE(waitFor({{"class", "UIImageViewAdditions"}, {"index", 2}}));
        if (tile == 1) png("upload_page");
        // Front-most first: the first row's tiles from the right (photo 3, photo 2, photo 1).
        tap({{"class", "UIImageViewAdditions"}, {"index", 3 - tile}});
        ASSERT_TRUE(waitFor({{"text", "上传(1)"}})) << dump();
        tap({{"text", "上传(1)"}});
        ASSERT_TRUE(waitFor({{"text", "上传"}}));
        ASSERT_TRUE(gone({{"class", "AlbumBackupCoverView"}}));
        tap({{"picture", "button_exit_normal.png"}});
        ASSERT_TRUE(waitFor({{"picture", "btn_uploadlist.png"}}));
    };

    // No space left: the photo's row says so.
    adminPost("/_admin/account", {{"account", kName}, {"total_space", 10}});
    uploadTile(1);
    tap({{"picture", "btn_uploadlist.png"}});
    EXPECT_TRUE(settlesTo({{"text", "空间不足"}})) << dump();
    png("upload_list_journey_space");
    tap({{"picture", "setting_back_normal.png"}});
    ASSERT_TRUE(waitFor({{"picture", "btn_upload.png"}}));

    // Room again, but the traffic is used up.
    adminPost("/_admin/account", {{"account", kName}, {"total_space", 1ll << 30}, {"used_bandwidth", 20ll << 30}});
    uploadTile(2);
    tap({{"picture", "btn_uploadlist.png"}});
    EXPECT_TRUE(settlesTo({{"text", "流量不足"}})) << dump();
    EXPECT_TRUE(waitFor({{"text", "空间不足"}}, 1));
    png("upload_list_journey");
    tap({{"picture", "setting_back_normal.png"}});
    ASSERT_TRUE(waitFor({{"picture", "btn_upload.png"}}));

    // Traffic again; the service holds its answer to the body: the row shows the whole body
    // sent and the end near, then the success.
    adminPost("/_admin/account", {{"account", kName}, {"used_bandwidth", 0}});
    adminPost("/_admin/faults", {{"match", "/disk/upload"}, {"delay_ms", 1500}, {"times", 1}});
    uploadTile(3);
    tap({{"picture", "btn_uploadlist.png"}});
    ASSERT_TRUE(waitFor({{"text", "即将完成"}}, 30)) << dump();
    // Its size label reads the whole body sent ("692B/692B").
    bool whole = false;
    auto sizes = app->ask({{"cmd", "find"}, {"view", {{"textContains", "B/"}}}});
    for (const auto& v : sizes["views"]) {
        const std::string t = v.value("text", "");
        const size_t slash = t.find('/');
        whole = whole || (t.substr(0, slash) == t.substr(slash + 1) && t.rfind("0B", 0) != 0);
    }
    EXPECT_TRUE(whole) << sizes.dump();
    png("upload_list_journey_progress");
    EXPECT_TRUE(settlesTo({{"text", "上传成功"}})) << dump();
}

TEST_F(CloudJourney, TheAlbumSkipsAGifDeletesTheSelectionInOneRequestAndSwitchesTheBackupOn) {
    putPicture("/手机相册/a.jpg", 30);
    putPicture("/手机相册/b.jpg", 120);
    putText("/手机相册/c.gif", "GIF89a");
    putPicture("/手机相册/d.png", 210);
    const std::string library = tmp.path() + "/library";
    core::files::createDirectory(library);
    const std::string bytes = jpeg(77);
    ASSERT_TRUE(core::files::writeFile(library + "/new.jpg", bytes.data(), bytes.size()));
    startApp({{"KALVERNO_MEDIA_PHOTO_LIBRARY_DIR", library}});
    logInThroughGuide();
    openPage(kCloudAlbum);
    // The backup is off: its prompt first.
    ASSERT_TRUE(waitFor({{"text", "是否开启相册自动同步"}}));
    answer("不开启");
    ASSERT_TRUE(waitFor({{"class", "CloudAblumCell"}}));
    // Three pictures after the take-photo tile: one row of tiles and the load-more row.
    EXPECT_EQ(found({{"class", "CloudAblumCell"}}), 1u);
    EXPECT_TRUE(waitFor({{"text", "没有更多可加载了"}}));
    EXPECT_EQ(found({{"picture", "takepic_tosend.png"}}), 1u);
    advance(1);
    png("cloud_album_journey");

    // Delete mode selects everything; one tile deselected; one request for the other two.
    tap({{"picture", "delete_button_normal.png"}});
    advance(0.3);
    ASSERT_TRUE(waitFor({{"picture", "local_delete_normal.png"}}));
    tap({{"class", "UIImageAdditionCloud"}, {"index", 1}});
    tap({{"picture", "local_delete_normal.png"}});
    ASSERT_TRUE(waitFor({{"text", "确定要删除这2项吗？"}}));
    const size_t commits = count("commit_req");
    answer("确定");
    ASSERT_TRUE(waitFor({{"text", "删除成功"}}));
    EXPECT_EQ(countAtLeast("commit_req", commits + 1), commits + 1);
    auto plains = plainsOf("commit_req");
    ASSERT_FALSE(plains.empty());
    const std::string& rm = plains.back();
    size_t actions = 0;
    for (size_t at = rm.find("type=\"rm\""); at != std::string::npos; at = rm.find("type=\"rm\"", at + 1)) ++actions;
    EXPECT_EQ(actions, 2u) << rm;
    // Two of the three pictures, never the GIF the grid does not show.
    int named = 0;
    for (const char* name : {"a.jpg", "b.jpg", "d.png"}) named += rm.find(name) != std::string::npos;
    EXPECT_EQ(named, 2) << rm;
    EXPECT_EQ(rm.find("c.gif"), std::string::npos);
    answer("确定");
    tap({{"picture", "local_quit_edit_normal.png"}});
    advance(0.3);

    // The switch on: the setting opens, the banner goes, and the backup queues the library photo.
    tap({{"class", "Switch"}});
    advance(0.6);
    EXPECT_TRUE(gone({{"class", "Switch"}}));
    EXPECT_NE(userDefaults().find("\"CloudAlbumAutoSync\": \"OPEN\""), std::string::npos) << userDefaults();
    // The export runs on threads of its own and the queue on the clock: both are given time.
    auto queued = [&] {
        for (const auto& path : addedFiles())
            if (path.rfind("/手机相册/", 0) == 0) return true;
        return false;
    };
    for (int i = 0; i < 30 && !kvtest::waitFor(queued, std::chrono::milliseconds(200)); ++i) advance(1);
    EXPECT_TRUE(queued());
}

}  // namespace

TEST_F(CloudJourney, FoldersAreMadeAndEntriesDeletedWithThePartialFailureTold) {
    putFolder("/A");
    putText("/a.txt", "a");
    putText("/b.txt", "bb");
    putFolder("/C");
    putText("/d.txt", "ddd");
    startApp();
    logInThroughGuide();
    ASSERT_TRUE(waitFor({{"text", "d.txt"}}));

    // The title view with the account's figures.
    ok({{"cmd", "tap"}, {"x", 160}, {"y", 42}});
    ASSERT_TRUE(waitFor({{"textContains", "网盘空间"}}));
    EXPECT_TRUE(waitFor({{"textContains", "网盘流量"}}));
    png("netbox_title_view_journey");
    tap({{"textContains", "网盘空间"}});
    ASSERT_TRUE(gone({{"textContains", "网盘空间"}}));

    // A folder made in "/A" is listed there; the same name again is refused and the page stays.
    tap({{"text", "A"}});
    ASSERT_TRUE(waitFor({{"text", "文件列表为空"}}));
    auto makeFolder = [&](const std::string& name) {
        tap({{"picture", "btn_mkdir.png"}});
        ASSERT_TRUE(waitFor({{"class", "TextField"}}));
        tap({{"class", "TextField"}});
        ok({{"cmd", "type"}, {"text", name}});
        tap({{"picture", "save_normal.png"}});
    };
    makeFolder("新的");
    ASSERT_TRUE(gone({{"picture", "save_normal.png"}}));
    ASSERT_TRUE(waitFor({{"text", "新的"}}));
    bool inA = false;
    for (const auto& p : plainsOf("commit_req")) inA = inA || p.find("/A/新的") != std::string::npos;
    EXPECT_TRUE(inA);
    makeFolder("新的");
    ASSERT_TRUE(waitFor({{"text", "新建文件夹失败"}}));
    answer("确定");
    EXPECT_EQ(found({{"picture", "save_normal.png"}}), 1u);
    tap({{"picture", "setting_back_normal.png"}});
    ASSERT_TRUE(gone({{"picture", "save_normal.png"}}));

    // Back at the root: three entries chosen, one of them gone before the delete arrives.
    tap({{"text", "返回上一层"}});
    ASSERT_TRUE(waitFor({{"text", "d.txt"}})) << dump();
    tap({{"picture", "delete_button_normal.png"}});
    for (const char* name : {"a.txt", "b.txt", "C"}) {
        const auto f = frameOf({{"text", name}});
        ok({{"cmd", "tap"}, {"x", 31}, {"y", f[1] + f[3] / 2}});
    }
    removeNode("/b.txt");
    tap({{"picture", "local_delete_normal.png"}});
    ASSERT_TRUE(waitFor({{"text", "确定要删除这3项吗？"}}));
    answer("确定");
    ASSERT_TRUE(waitFor({{"text", "成功删除2个文件,1个文件删除失败"}}));
    EXPECT_EQ(found({{"text", "删除提示"}}), 1u);
    answer("确定");
    // The page lists again: only what is left.
    ASSERT_TRUE(gone({{"text", "a.txt"}}));
    ASSERT_TRUE(waitFor({{"text", "d.txt"}}));
    EXPECT_EQ(found({{"text", "C"}}), 0u);
    EXPECT_EQ(found({{"text", "A"}}), 1u);
}

TEST_F(CloudJourney, TheBackupListsTheAlbumInFullRetriesAndExportsOnlyNewPhotos) {
    // Twenty entries in the cloud album: more than a page, listed in one request.
    for (int i = 0; i < 20; ++i) putText("/手机相册/old" + std::to_string(i) + ".txt", std::to_string(i));
    const std::string library = photoLibrary(2);
    core::files::createDirectory(tmp.path() + "/home/Library/Preferences");
    const std::string defaults = R"({"CloudAlbumAutoSync": "OPEN"})";
    ASSERT_TRUE(core::files::writeFile(tmp.path() + "/home/Library/Preferences/UserDefaults.json", defaults.data(),
                                       defaults.size()));
    startApp({{"KALVERNO_MEDIA_PHOTO_LIBRARY_DIR", library}});
    // Past the check 15 s after start-up, which finds no user.
    advance(10.5);
    openLoginFromGuide();
    typeInto(0, kName);
    typeInto(1, kPassword);
    tapLogin();
    ASSERT_TRUE(waitOffStack("NetBoxLoginViewController"));
    // The backup's listings: the whole album folder in one request (no page limit).
    auto albumLists = [&] {
        std::vector<Value> out;
        const Value j = journal();
        for (const auto& e : j["entries"]) {
            const std::string plain = e.value("plain", "");
            if (e.value("command", "") == "list_req" && plain.find("path=\"/手机相册/\"") != std::string::npos &&
                plain.find("max=\"-1\"") != std::string::npos)
                out.push_back(e);
        }
        return out;
    };
    auto albumListsAtLeast = [&](size_t n, int ms = 8000) {
        kvtest::waitFor([&] { return albumLists().size() >= n; }, std::chrono::milliseconds(ms));
        return albumLists().size();
    };

    // 15 s after the login is announced (0.5 s after the pop) the backup lists the album; the
    // list fails once and is asked again 30 s after the failure.
    adminPost("/_admin/faults", {{"match", "list_req"}, {"status", 500}, {"times", 1},
                                 {"document_contains", "max=\"-1\""}});
    advance(15.3);
    EXPECT_EQ(albumListsAtLeast(1, 300), 0u);
    advance(0.3);
    ASSERT_EQ(albumListsAtLeast(1), 1u);
    EXPECT_TRUE(albumLists()[0].contains("fault"));
    // The 30 s count from the moment the app has the failed answer, not from the service's
    // journal entry: the clock moves only once the app has said so.
    ASSERT_TRUE(app->process()->waitForErrorOutput("album listing failed (", std::chrono::seconds(10)));
    advance(29.7);
    EXPECT_EQ(albumListsAtLeast(2, 300), 1u);
    advance(0.4);
    ASSERT_EQ(albumListsAtLeast(2), 2u);
    const std::string reply = albumLists()[1].value("reply", "");
    size_t nodes = 0;
    for (size_t at = reply.find("old"); at != std::string::npos; at = reply.find("old", at + 1)) ++nodes;
    EXPECT_GE(nodes, 20u) << reply;

    // Both photos are exported and uploaded into the album.
    for (int i = 0; i < 40 && countAtLeast("/disk/upload", 2, 200) < 2; ++i) advance(1);
    ASSERT_EQ(count("/disk/upload"), 2u);
    auto added = addedFiles();
    ASSERT_EQ(added.size(), 2u);
    for (const auto& path : added) EXPECT_EQ(path.rfind("/手机相册/", 0), 0u) << path;

    // A new photo, and a new login: the next backup asks first, then sends only the new photo.
    addPhoto(library, "p9.jpg", 250);
    ok({{"cmd", "navigate"}, {"screen", "NetBoxLoginViewController"}});
    ASSERT_TRUE(waitOffStack("NetBoxLoginViewController"));
    advance(0.6);
    advance(15);
    ASSERT_TRUE(waitFor({{"text", "已经检查更新过相册,是否重新检查更新"}}));
    EXPECT_EQ(albumListsAtLeast(3, 300), 2u);
    answer("确定");
    EXPECT_EQ(albumListsAtLeast(3), 3u);
    for (int i = 0; i < 40 && countAtLeast("/disk/upload", 3, 200) < 3; ++i) advance(1);
    // Nothing more: the two photos of the first run were dropped by the CIDs the album lists.
    advance(2);
    EXPECT_EQ(countAtLeast("/disk/upload", 4, 300), 3u);
    added = addedFiles();
    ASSERT_EQ(added.size(), 3u);
    EXPECT_NE(added[2], added[0]);
    EXPECT_NE(added[2], added[1]);
}
