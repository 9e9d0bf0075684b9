// Alerts that say something and offer one answer draw that one button in the middle of the box,
// with nothing beside it: the viewers' missing-file, not-logged-in and failed-download alerts, the
// explorer's and the history's nothing-chosen alert, the download panel's and the conversation's
// failed download. Pressing the button closes the alert (and, where the alert has a delegate,
// does what any answer does).
#include <functional>

#include "../transfer/TransferFixture.h"
#include "app/base/KVAlertView.h"
#include "app/base/TwoLayerViewController.h"
#include "app/model/DownloadView.h"
#include "app/transfer/DeviceHistoryRecordViewController.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "app/viewers/LocalFileTableViewController.h"
#include "app/viewers/MusicConsumer.h"
#include "app/viewers/PhotoConsumer.h"
#include "app/viewers/UnKnownFileConsumer.h"
#include "app/viewers/VideoConsumer.h"
#include "platform/host/ViewQuery.h"
#include "platform/ui/AlertView.h"

namespace {

// Runs a table of cases through one loop: a case's closure brings an alert up, and the loop checks
// its text and its button, taps that button and expects the alert to go. The fixture supplies a
// lasting page at the bottom and, inside it, a holder view for content that is added as a subview
// instead of being pushed. The cases share one navigation stack and KVAlertView's static list of
// alerts, so each round clears that list before it starts and puts the stack and the holder back
// when it ends.
struct OneButtonAlerts : kvtest::TransferFixture {
    std::shared_ptr<ui::ViewController> below;
    // Where a case puts a page or a panel that is not a screen of its own.
    ui::ViewPtr holder;
    void SetUp() override {
        TransferFixture::SetUp();
        // Kept as a member because the loop pops back to this very controller after each case.
        below = std::make_shared<TwoLayerViewController>();
        push(below);
        holder = ui::View::create({0, 0, 320, 460});
        below->view()->addSubview(holder);
    }
    // The cases ask for names that this test never writes, which is what makes a file missing.
    std::string file(const std::string& name) { return home.path() + "/" + name; }
    // Reads the last alert in the list. The message wins over the title, and an empty string
    // stands for no alert or for one with neither.
    static std::string alertText() {
        auto alerts = KVAlertView::visibleAlerts();
        if (alerts.empty()) return "";
        return alerts.back()->mMsg.value_or(alerts.back()->mTitle.value_or(""));
    }
};

struct Case {
    std::string name;
    std::string text;     // the message, or the title of an alert without one
    std::string caption;  // its one button
    // Gets the fixture as an argument, so the table's lambdas capture nothing. It must leave an
    // alert showing.
    std::function<void(OneButtonAlerts&)> show;
};

TEST_F(OneButtonAlerts, DrawOneButtonInTheMiddle) {
    const std::vector<Case> cases{
        {"movie missing", "该文件不存在", "知道了",
         [](OneButtonAlerts& t) { t.push(VideoConsumer::initWithLocalPath(t.file("gone.mp4"))); }},
        {"movie logged out", "您还没登录", "确定",
         [](OneButtonAlerts& t) { t.push(VideoConsumer::initWithDownloadUrl("http://127.0.0.1:9/m.mp4", "/v/m.mp4")); }},
        {"song missing", "该文件不存在", "知道了",
         [](OneButtonAlerts& t) { t.push(MusicConsumer::initWithLocalPath(t.file("gone.mp3"))); }},
        {"song logged out", "您还没登录", "确定",
         [](OneButtonAlerts& t) { t.push(MusicConsumer::initWithDownloadUrl("http://127.0.0.1:9/s.mp3", "/m/s.mp3")); }},
        {"other file missing", "该文件不存在", "知道了",
         [](OneButtonAlerts& t) {
             auto viewer = UnKnownFileConsumer::initWithLocalPath(t.file("gone.bin"));
             t.push(viewer);
             // Clears whatever the push has raised, so that the alert checked below comes from
             // startDownload.
             KVAlertView::hideAll();
             viewer->startDownload();
         }},
        {"picture logged out", "您还没登录", "确定",
         [](OneButtonAlerts& t) { t.push(PhotoConsumer::initWithDownloadUrl("http://127.0.0.1:9/p.jpg", "/p/p.jpg")); }},
        {"picture missing", "该文件不存在", "知道了",
         [](OneButtonAlerts& t) { t.push(PhotoConsumer::initWithPathList({t.file("gone.jpg")}, t.file("gone.jpg"))); }},
        {"picture to send missing", "文件不存在", "知道了",
         [](OneButtonAlerts& t) {
             auto viewer = PhotoConsumer::initWithPathList({t.file("gone.jpg")}, t.file("gone.jpg"));
             t.push(viewer);
             // The push alone already raises the missing-file alert, as the case before shows. Its
             // text differs from the one expected here by a single character, so it has to go
             // first.
             KVAlertView::hideAll();
             viewer->sentBtnClick();
         }},
        {"picture download failed", "下载失败", "确定",
         [](OneButtonAlerts& t) {
             auto viewer = PhotoConsumer::initWithPathList({t.file("gone.jpg")}, t.file("gone.jpg"));
             t.push(viewer);
             KVAlertView::hideAll();
             // Calls the completion callback by hand, so the failure needs no real transfer.
             viewer->onDownloadCompleted(1, 1);
         }},
        {"explorer nothing chosen", "您还没选择文件", "知道了",
         [](OneButtonAlerts& t) {
             auto page = LocalFileTableViewController::initWithViewFrame({0, 0, 320, 400},
                                                                          LocalFileTableViewController::kAllFiles);
             t.holder->addSubview(page->view());
             // Edit mode comes first and no row is picked, so the delete button finds an empty
             // selection.
             page->switchToEditMode();
             page->deleteBtnClick();
         }},
        {"history nothing chosen", "您还没选择文件", "知道了",
         [](OneButtonAlerts& t) {
             auto history = DeviceHistoryRecordViewController::init();
             t.push(history);
             history->deleteBtnClick();
         }},
        {"download panel failed", "下载失败", "确定",
         [](OneButtonAlerts& t) {
             auto panel = DownloadView::initWithUrl("http://127.0.0.1:9/d.txt", "/d.txt");
             // The panel is a view and not a controller, so it goes into the holder and is removed
             // at the end of the round.
             t.holder->addSubview(panel);
             panel->onDownloadCompleted(1, 1);
         }},
        {"conversation download failed", "下载失败,请重试", "确定",
         [](OneButtonAlerts& t) {
             auto conversation = TransferDevInteractionViewController::initWithDevice(peer("p1", "Bob's phone"));
             t.push(conversation);
             conversation->DownloadCallBackWithStatus(0, std::nullopt);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // alertText and the tap below both take the last alert, so one left from an earlier case
        // must not be in the list.
        KVAlertView::hideAll();
        c.show(*this);
        settle();
        // Has to be fatal: calling back() on an empty list further down would be undefined
        // behaviour.
        ASSERT_FALSE(KVAlertView::visibleAlerts().empty());
        EXPECT_EQ(alertText(), c.text);
        // Comparing the whole list checks number, caption and place together; a second button
        // would make it longer and fail.
        const std::vector<std::pair<std::string, double>> one{{c.caption, 76.75}};
        EXPECT_EQ(alertButtons(), one);
        // Pictures are picked by case name, so renaming the case in the table would drop its
        // snapshot without any failure.
        if (c.name == "movie missing") {
            EXPECT_GT(snapshot("viewer_missing_file_one_button"), 8);
        }
        if (c.name == "explorer nothing chosen") {
            EXPECT_GT(snapshot("explorer_nothing_chosen_one_button"), 8);
        }
        // Holds the alert itself, so it can still be asked whether it shows after it has left the
        // list.
        auto alert = KVAlertView::visibleAlerts().back();
        // Searches inside this alert only, so the same caption elsewhere in the window is not hit.
        tapView(host::findView(alert->backgroudView, core::Value{{"text", c.caption}}));
        advance(0.6);
        EXPECT_FALSE(alert->isShowing());
        KVAlertView::hideAll();
        // A viewer that offered its file to other applications leaves that sheet behind.
        for (auto& v : host::findViews(window(), core::Value{{"class", "ActionSheet"}}))
            if (auto sheet = std::dynamic_pointer_cast<ui::ActionSheet>(v)) sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        nav()->popToViewController(below, false);
        advance(0.6);
        // Walks a copy, because removing a view changes the holder's own list.
        for (auto& v : std::vector<ui::ViewPtr>(holder->subviews())) v->removeFromSuperview();
    }
}

}  // namespace
