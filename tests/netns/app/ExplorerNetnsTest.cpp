// The explorer of received files in the running application: a kalverno-lan peer in the other
// namespace sends pictures, a GIF and documents; once accepted, the explorer (opened by name over
// the headless socket) lists each on its tab, documents in pinyin-initial order, and deleting one
// removes it from the disk while the others stay.
#include <gtest/gtest.h>

#include <thread>

#include "AppProcess.h"
#include "Netns.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Image.h"

namespace {

using namespace std::chrono_literals;

// Matches a view by the file name of the picture it shows, for buttons and tabs that have no text
// to search for.
core::Value byPicture(const std::string& picture) { return {{"picture", picture + ".png"}}; }

TEST(ExplorerNetns, ReceivedFilesAreListedByKindAndDeleted) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string appHome = pair->makeHome(0), peerHome = pair->makeHome(1);
    kvtest::AppProcess::Options o;
    o.home = appHome + "/home";
    core::files::createDirectory(o.home);
    std::map<std::string, std::string> env{{"KALVERNO_UI_RESOURCES_DIR", KV_BINARY_DIR "/resources/pictures"}};
    auto* appProcess = pair->spawn(0, kvtest::AppProcess::argv(o), env);
    std::string why;
    auto app = kvtest::AppProcess::attach(*appProcess, o, &why);
    ASSERT_TRUE(app) << why << appProcess->errorOutput();
    std::string peerId;
    // The sender addresses the app by peer id, which is the MAC address of en0 in the app's
    // namespace, so it is read from there before the sender starts.
    auto* link = pair->spawn(0, {"ip", "-o", "link", "show", "en0"});
    link->wait(5000ms);
    const std::string out = link->output();
    const size_t at = out.find("link/ether ");
    ASSERT_NE(at, std::string::npos) << out;
    // "link/ether " is 11 characters long and the address after it 17; without its five colons
    // that leaves 12 lower-case hex digits.
    for (char c : out.substr(at + 11, 17)) {
        if (c != ':') peerId += char(std::tolower(static_cast<unsigned char>(c)));
    }

    // The peer's files: a real JPEG, a GIF and three documents whose order is the point.
    std::vector<std::string> argv = {KV_BINARY_DIR "/kalverno-lan", "--home", peerHome, "--product", "24",
                                     "--exit-when-done", "--send", peerId + "@" + pair->address(0)};
    gfx::Image image(40, 30);
    // The product wraps at 256, so byte 20 gets 260 - 256 = 4. The varying bytes give the encoder
    // a picture that is not one flat colour.
    for (size_t i = 0; i < image.pixels().size(); ++i) image.rgba()[i] = uint8_t(i * 13);
    const auto jpeg = *image.encodeJpeg(0.9);
    core::files::writeFile(peerHome + "/photo.jpg", jpeg.data(), jpeg.size());
    argv.push_back(peerHome + "/photo.jpg");
    // Each of these files holds its own name as its content, so anim.gif is eight bytes of text
    // and not a decodable picture.
    for (const std::string name : {"anim.gif", "b.txt", "A.txt", "阿.txt"}) {
        core::files::writeFile(peerHome + "/" + name, name.data(), name.size());
        argv.push_back(peerHome + "/" + name);
    }
    auto* sender = pair->spawn(1, argv);
    // With gone set the wait is turned round: it succeeds once no such view is left.
    auto waitFor = [&](const core::Value& view, double seconds = 20, bool gone = false) {
        return app->ask({{"cmd", "waitFor"}, {"view", view}, {"timeout", seconds}, {"gone", gone}}).value("ok", false);
    };
    // A refused command is recorded with its answer, but the test runs on, since EXPECT does not
    // return.
    auto ok = [&](const core::Value& command) {
        auto answer = app->ask(command);
        EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
    };
    // An answer without a views list counts as zero.
    auto count = [&](const core::Value& query) {
        auto answer = app->ask({{"cmd", "find"}, {"view", query}});
        return answer.contains("views") ? answer["views"].size() : size_t(0);
    };
    auto png = [&](const std::string& name) {
        core::files::createDirectory(std::string(KV_BINARY_DIR) + "/snapshots");
        ok({{"cmd", "png"}, {"path", std::string(KV_BINARY_DIR) + "/snapshots/" + name + ".png"}});
    };
    ASSERT_TRUE(waitFor({{"text", "的5个文件"}})) << sender->output() << sender->errorOutput();
    ok({{"cmd", "advance"}, {"seconds", 0.3}});
    // The card's top is at 20 + 146.5 = 166.5, and 150 points below it is y 316.5. The button
    // covers 129 to 172 within the card, so the tap lands inside it once the card has come to
    // rest.
    ok({{"cmd", "tap"}, {"x", 160}, {"y", 20 + 146.5 + 150}});  // the card's accept button
    ASSERT_TRUE(sender->waitForOutput("\"event\":\"task_end\"", 30s)) << sender->output() << sender->errorOutput();
    const std::string txt = appHome + "/home/Documents/Kalverno/Cache/Spider/Home/txt/";
    // The sender's task_end may come before the app has put the last file in its folder, so the
    // last one sent is polled for, up to 100 times 100 ms.
    for (int i = 0; i < 100 && !core::files::exists(txt + "阿.txt"); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(waitFor({{"class", "TransferAlertView"}}, 5, true));

    ok({{"cmd", "navigate"}, {"screen", "LocalFileViewExplorer"}});
    ASSERT_TRUE(waitFor({{"text", "阿.txt"}}));
    EXPECT_TRUE(waitFor({{"text", "收件夹"}}, 1));
    EXPECT_EQ(count({{"text", "photo.jpg"}}), 1u);
    png("explorer_journey_all_files");

    ok({{"cmd", "tap"}, {"view", byPicture("local_image_normal")}});
    ASSERT_TRUE(waitFor({{"class", "LocalPictureCell"}}));
    EXPECT_EQ(count({{"class", "LocalPictureCell"}}), 1u);  // the JPEG; the GIF is not a tile
    png("explorer_journey_pictures");

    ok({{"cmd", "tap"}, {"view", byPicture("local_other_normal")}});
    ASSERT_TRUE(waitFor({{"text", "anim.gif"}}));
    auto rows = app->ask({{"cmd", "find"}, {"view", {{"class", "Label"}}}});
    std::vector<std::string> names;
    for (const auto& v : rows["views"]) {
        const std::string t = v.value("text", "");
        // Keeps the file names among all labels: a title has no dot, and a text such as "1.5 KB"
        // would fall out for its space.
        if (t.find('.') != std::string::npos && t.find(' ') == std::string::npos) names.push_back(t);
    }
    // 阿 sorts by its pinyin "a", and case does not count. Plain byte order would instead give
    // A.txt, anim.gif, b.txt, 阿.txt.
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "阿.txt", "anim.gif", "b.txt"}));
    EXPECT_EQ(count({{"text", "photo.jpg"}}), 0u);

    // Delete mode selects all; untick everything, tick b.txt, delete it.
    ok({{"cmd", "tap"}, {"view", byPicture("delete_button_normal")}});
    ok({{"cmd", "advance"}, {"seconds", 0.3}});
    ok({{"cmd", "tap"}, {"view", byPicture("local_all_unselect_normal")}});
    ok({{"cmd", "tap"}, {"view", {{"text", "b.txt"}}}});
    ok({{"cmd", "tap"}, {"view", byPicture("local_delete_normal")}});
    // The number in the question shows that exactly one row is still ticked before anything is
    // deleted.
    ASSERT_TRUE(waitFor({{"text", "确定要删除这1项吗？"}}, 2));
    ok({{"cmd", "advance"}, {"seconds", 0.3}});  // the rows' slide and the alert
    png("explorer_journey_delete_question");
    ok({{"cmd", "tap"}, {"view", {{"text", "确定"}}}});
    EXPECT_TRUE(waitFor({{"text", "b.txt"}}, 5, true));
    // Read with no further wait, so the file must be gone from the disk by the time its row is.
    EXPECT_FALSE(core::files::exists(txt + "b.txt"));
    EXPECT_TRUE(core::files::exists(txt + "A.txt"));
    EXPECT_TRUE(core::files::exists(txt + "阿.txt"));
    EXPECT_EQ(app->quit(), 0);
}

}  // namespace
