// The home timeline in the running application, driven over the headless socket beside
// kalverno-cloud: batches put on the account through the service's admin path, the login asked
// from the timeline's title, pages of 50 asked as the list is scrolled to its end and no more
// after the first empty page (no picture sizes asked for memos), a memo of Chinese text written
// logged out and posted after the login with its UTF-8 size and escaped content, and a batch of
// 30 pictures (their sizes asked once) opened from its row as "1/30" with its grid. What the
// service saw is read from its journal.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>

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

// A JPEG of one shade, so that each picture of a batch has a body of its own.
std::string jpeg(int width, int height, uint8_t shade) {
    gfx::Image image(width, height);
    for (size_t i = 0; i + 3 < image.pixels().size(); i += 4) {
        image.rgba()[i] = shade;
        image.rgba()[i + 1] = uint8_t(255 - shade);
        image.rgba()[i + 2] = uint8_t(i / 4);
        image.rgba()[i + 3] = 255;
    }
    auto bytes = image.encodeJpeg(0.9);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

struct TimelineJourney : kvtest::CloudAppJourney, kvtest::HostCommands<TimelineJourney> {
    static constexpr const char* kName = "tl-user";
    static constexpr const char* kPassword = "tl-pass-1";

    TimelineJourney() : CloudAppJourney(kName, kPassword, "TL") {}

    // ---- the service ----
    void seed(const Value& batches) { adminPost("/_admin/timeline", {{"account", kName}, {"batches", batches}}); }

    // ---- the screens ----
    // The login screen's fields by their place: 0 name, 1 password.
    void typeInto(int field, const std::string& text) {
        const double ys[] = {95, 144};
        ok({{"cmd", "tap"}, {"x", 200}, {"y", ys[field]}});
        ok({{"cmd", "type"}, {"text", text}});
    }
    // Logs in on the login screen in front; it leaves, and the login is told half a second later.
    void logInOnTheLoginScreen() {
        ASSERT_TRUE(waitFor({{"picture", "login_l.png"}}));
        typeInto(0, kName);
        typeInto(1, kPassword);
        tap({{"picture", "login_l.png"}});
        ASSERT_TRUE(gone({{"picture", "login_l.png"}}, 15));
        advance(0.6);
    }
    // From the logged-out timeline: its title asks for the login.
    void logInFromTheTitle() {
        ASSERT_TRUE(waitFor({{"text", "未登录"}}));
        // The logo button lies over the middle of the title: a finger finds the title beside it.
        EXPECT_EQ(ok({{"cmd", "tap"}, {"x", 90}, {"y", 42}})["hit"].value("class", ""), "Label");
        advance(0.5);
        ASSERT_NO_FATAL_FAILURE(logInOnTheLoginScreen());
        ASSERT_TRUE(waitFor({{"text", "QuorelKalverno"}}));
    }
    // The table's vertical offset (from the dump of the timeline's one table).
    double tableOffset() {
        auto d = app->ask({{"cmd", "dump"}});
        double y = -1;
        std::function<void(const Value&)> walk = [&](const Value& v) {
            if (v.value("class", "") == "TableView" && v.contains("contentOffset") && y < 0)
                y = v["contentOffset"][1].get<double>();
            if (v.contains("subviews"))
                for (const auto& s : v["subviews"]) walk(s);
        };
        walk(d["tree"]);
        return y;
    }
    // One flick up the list and the time for it to come to rest.
    void flickUp() {
        ok({{"cmd", "swipe"}, {"from", {160, 440}}, {"to", {160, 90}}, {"seconds", 0.05}, {"steps", 5}});
        advance(3);
    }
};

TEST_F(TimelineJourney, PagesOfFiftyAreAskedAtTheEndOfTheListUntilTheFirstEmptyPage) {
    Value batches = Value::array();
    for (int i = 0; i < 120; ++i) {
        batches.push_back({{"batch_id", "M" + std::to_string(i)},
                           {"class", "memo"},
                           {"batch_time", 1700000000 - i},
                           {"attrs", {{"memo_content", "第" + std::to_string(i) + "条"}}}});
    }
    seed(batches);
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_NO_FATAL_FAILURE(logInFromTheTitle());
    ASSERT_TRUE(waitFor({{"text", "第0条"}}));
    EXPECT_EQ(plainsAtLeast("list_batch_req", 1).size(), 1u);
    // Newest first.
    ASSERT_EQ(found({{"text", "第1条"}}), 1u);
    EXPECT_LT(views({{"text", "第0条"}})[0]["frame"][1].get<double>(), views({{"text", "第1条"}})[0]["frame"][1].get<double>());
    advance(0.5);  // the refresh header goes back
    png("timeline_journey_memos");

    // Halfway down the first page nothing more is asked.
    flickUp();
    EXPECT_GT(tableOffset(), 0);
    EXPECT_EQ(plainsOf("list_batch_req").size(), 1u);
    // At the end of each page the next is asked; 120 batches end with the fourth, empty page.
    for (int i = 0; i < 80 && found({{"text", "没有更多可加载了"}}) == 0; ++i) {
        flickUp();
        waitFor({{"class", "MemoCell"}}, 1);
    }
    ASSERT_TRUE(waitFor({{"text", "没有更多可加载了"}}));
    EXPECT_EQ(found({{"text", "第119条"}}), 1u);
    const auto pages = plainsAtLeast("list_batch_req", 4);
    ASSERT_EQ(pages.size(), 4u);
    // Answers close together may be noted in either order: each page is asked once, 50 a page.
    for (const char* offset : {"offset=\"0\"", "offset=\"50\"", "offset=\"100\"", "offset=\"150\""}) {
        EXPECT_EQ(std::count_if(pages.begin(), pages.end(),
                                [&](const std::string& p) { return p.find(offset) != std::string::npos; }),
                  1)
            << offset;
    }
    for (const auto& p : pages) EXPECT_NE(p.find("max=\"50\""), std::string::npos) << p;
    EXPECT_TRUE(plainsOf("image_info_req").empty());  // memos only: no picture sizes asked
    png("timeline_journey_end_of_list");
    // The end row shown again asks nothing.
    ok({{"cmd", "swipe"}, {"from", {160, 200}}, {"to", {160, 400}}, {"seconds", 0.3}});
    advance(1);
    flickUp();
    advance(1);
    EXPECT_EQ(plainsOf("list_batch_req").size(), 4u);
}

TEST_F(TimelineJourney, AMemoWrittenLoggedOutIsPostedAfterTheLoginWithItsUtf8SizeAndEscapedContent) {
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_TRUE(waitFor({{"text", "未登录"}}));
    // The logo puts out the action buttons; the memo button opens the editor.
    tap({{"picture", "logo_normal.png"}});
    advance(0.5);
    tap({{"picture", "write_memo_normal.png"}});
    advance(0.5);
    ASSERT_TRUE(waitFor({{"text", "添加便签"}}));
    tap({{"text", "请输入便签内容"}});
    const std::string memo = "周末 <买菜> & \"洗车\"";
    ok({{"cmd", "type"}, {"text", memo}});
    tap({{"picture", "save_normal.png"}});
    ASSERT_TRUE(waitFor({{"text", "请先登录再提交便签"}}));
    tap({{"text", "确定"}});
    advance(1.0);  // the alert fades, the login screen comes in
    EXPECT_TRUE(plainsOf("commit_batch_req").empty());
    // The login starts the timeline's first page and the post together. A refresh asked while a
    // page is out only re-merges the LAN tasks, so the post is held a little: its refresh then
    // comes after that page and asks for the list that holds the memo.
    adminPost("/_admin/faults", {{"match", "commit_batch_req"}, {"document_contains", "memo"}, {"delay_ms", 300}, {"times", 1}});
    ASSERT_NO_FATAL_FAILURE(logInOnTheLoginScreen());
    ASSERT_TRUE(waitFor({{"text", "便签已提交"}}));
    auto posts = plainsAtLeast("commit_batch_req", 1);
    ASSERT_EQ(posts.size(), 1u);
    // 6 Chinese characters of 3 bytes each and 8 others; the markup characters escaped.
    EXPECT_NE(posts[0].find("memo_size=\"26\""), std::string::npos) << posts[0];
    EXPECT_NE(posts[0].find("memo_content=\"周末 &lt;买菜&gt; &amp; &quot;洗车&quot;\""), std::string::npos) << posts[0];
    EXPECT_NE(posts[0].find("class=\"memo\""), std::string::npos) << posts[0];
    png("memo_editor_journey_posted");

    // Back on the timeline, reloaded after the post, the memo is the newest row.
    tap({{"text", "确定"}});
    advance(0.6);
    tap({{"picture", "setting_back_normal.png"}});
    advance(0.6);
    ASSERT_TRUE(waitFor({{"class", "MemoCell"}}));
    EXPECT_TRUE(waitFor({{"text", memo}}));
    tap({{"picture", "logo_normal.png"}});  // the action buttons go in again
    EXPECT_TRUE(waitFor({{"text", "没有更多可加载了"}}));
    advance(0.5);
    png("timeline_journey_memo_row");
    EXPECT_EQ(plainsOf("commit_batch_req").size(), 1u);
}

TEST_F(TimelineJourney, ABatchOfThirtyPicturesOpensOneOfThirtyAndItsGrid) {
    Value files = Value::array();
    for (int i = 0; i < 30; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/手机相册/p%02d.jpg", i);
        adminPost("/_admin/file", {{"account", kName}, {"path", path}, {"base64", base64(jpeg(64, 48, uint8_t(i * 8)))}});
        files.push_back(path);
    }
    seed(Value::array({{{"batch_id", "P30"}, {"class", "netdisk"}, {"batch_time", 1700000000}, {"files", files}}}));
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_NO_FATAL_FAILURE(logInFromTheTitle());
    ASSERT_TRUE(waitFor({{"class", "UploadFileCell"}}));
    EXPECT_TRUE(waitFor({{"text", "30个文件"}}));
    // The page holds pictures: their sizes are asked once, by the pictures' name suffix.
    const auto sizes = plainsAtLeast("image_info_req", 1);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NE(sizes[0].find("name_suffix=\"jpg\""), std::string::npos) << sizes[0].substr(0, 500);
    EXPECT_TRUE(waitFor({{"text", "没有更多可加载了"}}));
    advance(0.5);
    png("timeline_journey_picture_batch");

    tap({{"class", "UploadFileCell"}});
    advance(0.6);
    ASSERT_TRUE(waitFor({{"text", "1/30"}}));
    // The picture shown is fetched; its progress goes when it is in.
    EXPECT_TRUE(gone({{"textContains", "%"}}));
    advance(0.5);
    png("batch_viewer_journey");
    tap({{"picture", "all_picture_list_normal.png"}});
    advance(0.6);
    ASSERT_TRUE(waitFor({{"text", "图片列表"}}));
    EXPECT_EQ(found({{"class", "SmallPhotoCell"}}), 30u);
    png("batch_grid_journey");
    const auto pages = plainsAtLeast("stat_netdisk_batch_req", 1);
    EXPECT_EQ(pages.size(), 1u);
}

}  // namespace
