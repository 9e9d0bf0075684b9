// The memo editor against the reference cloud service: what a memo sends, the login it asks for
// and the post after it, the length limit, the save button and the colour marks.
#include "../cloud/CloudScreenFixture.h"

#include <regex>

#include "app/cloud/NetBoxLoginViewController.h"
#include "app/model/UploadInfo.h"
#include "app/timeline/NotesViewController.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "cloud/protocol/model/TimeLine.h"
#include "platform/graphics/TextLayout.h"
#include "platform/host/ViewQuery.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

using kvtest::CloudScreenFixture;

struct MemoEditor : CloudScreenFixture {
    std::shared_ptr<NotesViewController> editor;
    int refreshes = 0;

    void SetUp() override {
        CloudScreenFixture::SetUp();
        launch();
        app->setCurNetStatus(1);
        core::NotificationCenter::defaultCenter().addObserver(kTimelineRefreshNotification,
                                                              [this](const core::Notification&) { ++refreshes; }, this);
    }
    void TearDown() override {
        core::NotificationCenter::defaultCenter().removeObserver(this);
        CloudScreenFixture::TearDown();
    }
    void open() {
        editor = NotesViewController::create();
        push(editor);
    }
    // Types as a keyboard would: editing begins (the placeholder goes), the text arrives.
    void write(const std::string& text) {
        editor->_textView->becomeFirstResponder();
        editor->_textView->insertText(text);
        core::RunLoop::main().runUntilIdle();
    }
    void tap(const ui::ViewPtr& v) {
        window()->tap(host::windowRect(*v).center());
        core::RunLoop::main().runUntilIdle();
    }
    void tapAlertButton(const std::string& title) {
        auto alerts = KVAlertView::visibleAlerts();
        ASSERT_FALSE(alerts.empty());
        auto b = host::findView(alerts.back()->backgroudView, core::Value{{"text", title}});
        ASSERT_TRUE(b) << title;
        tap(b);
    }
    // The plain documents of the memo posts the service answered.
    std::vector<std::string> memoPosts() {
        std::vector<std::string> out;
        const auto journal = service->journal(0);
        for (auto& e : journal["entries"])
            if (e.value("path", "") == "/wireless_interface_memo") out.push_back(e.value("plain", ""));
        return out;
    }
    std::shared_ptr<cloud::MemoBatchRecord> firstMemoOnService() {
        struct Page : cloud::TimeLineListener {
            std::shared_ptr<cloud::TimeLine> page;
            int calls = 0;
            void getRecordListRet(std::shared_ptr<cloud::TimeLine> t, int32_t, const std::any&, int32_t) override {
                page = t;
                ++calls;
            }
        };
        auto p = std::make_shared<Page>();
        cloud::CkFeedBox::instance().getRecordList(1, {}, p);
        EXPECT_TRUE(pump([&] { return p->calls > 0; }));
        if (!p->page || p->page->mBatchArray.empty()) return nullptr;
        return std::dynamic_pointer_cast<cloud::MemoBatchRecord>(p->page->mBatchArray[0]);
    }
};

TEST_F(MemoEditor, AChineseMemoReachesTheServiceWithItsUtf8SizeAndEscapedContent) {
    logIn();
    open();
    EXPECT_EQ(editor->titleLayerTitleLabel->text(), "添加便签");
    const std::string memo = "周末 <买菜> & \"洗车\"";
    write(memo);
    ASSERT_TRUE(editor->_saveBtn->isEnabled());
    window()->tap(host::windowRect(*editor->_saveBtn).center());
    // "Posted" is said only once the service has kept the memo.
    EXPECT_TRUE(alertMessages().empty());
    ASSERT_TRUE(pump([&] { return !alertMessages().empty(); }));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"便签已提交"});
    EXPECT_EQ(refreshes, 1);

    // The service journals a request just after it has answered it.
    ASSERT_TRUE(pump([&] { return memoPosts().size() == 1; }));
    auto posts = memoPosts();
    EXPECT_NE(posts[0].find("memo_size=\"" + std::to_string(memo.size()) + "\""), std::string::npos) << posts[0];
    EXPECT_EQ(memo.size(), 26u);  // 6 Chinese characters of 3 bytes and 8 others
    EXPECT_NE(posts[0].find("memo_content=\"周末 &lt;买菜&gt; &amp; &quot;洗车&quot;\""), std::string::npos) << posts[0];
    std::smatch id;
    ASSERT_TRUE(std::regex_search(posts[0], id, std::regex("batch_id=\"([^\"]*?)([0-9]{14})\""))) << posts[0];
    // The cloud peer id (empty on a test machine whose Wi-Fi interface is loopback) and the time.
    EXPECT_EQ(id[1].str(), cloud::Util::getPeerId());
    EXPECT_NE(posts[0].find("class=\"memo\""), std::string::npos);
    // The paper colour is not part of it, and the page stays open with its text.
    EXPECT_EQ(posts[0].find("green"), std::string::npos);
    EXPECT_EQ(nav()->topViewController(), editor);
    EXPECT_EQ(editor->_textView->text(), memo);

    auto kept = firstMemoOnService();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->mContent, memo);
    EXPECT_EQ(kept->mMemoSize, "26");
    snapshot("memo_editor_posted");
}

TEST_F(MemoEditor, ARefusedPostIsReportedAndTheTimelineIsNotTold) {
    logIn();
    open();
    write("买牛奶");
    service->addFault({"commit_batch_req", 500, 0, 0, false, 1});
    tap(editor->_saveBtn);
    ASSERT_TRUE(pump([&] { return !alertMessages().empty(); }));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{NotesViewController::kPostFailedMessage});
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(editor->_textView->text(), "买牛奶");
}

TEST_F(MemoEditor, AMemoWrittenLoggedOutIsPostedAfterTheLoginItAskedFor) {
    open();
    write("记得带伞");
    tap(editor->_saveBtn);
    ASSERT_EQ(alertMessages(), std::vector<std::string>{"请先登录再提交便签"});
    EXPECT_EQ(KVAlertView::visibleAlerts().back()->tag(), 555);
    EXPECT_TRUE(memoPosts().empty());

    tapAlertButton("确定");
    auto login = std::dynamic_pointer_cast<NetBoxLoginViewController>(nav()->topViewController());
    ASSERT_TRUE(login);
    advance(1.0);  // the alert fades
    login->mNameTextField->setText(kName);
    login->mPasswordTextField->setText(kPassword);
    login->login();
    ASSERT_TRUE(pump([&] { return nav()->topViewController() == editor; }));
    EXPECT_TRUE(memoPosts().empty());
    advance(0.6);  // the login screen tells of its success half a second after it left
    ASSERT_TRUE(pump([&] { return memoPosts().size() == 1; }));
    EXPECT_NE(memoPosts()[0].find("memo_content=\"记得带伞\""), std::string::npos);
    ASSERT_TRUE(pump([&] { return refreshes == 1; }));

    // A later login that the editor did not ask for posts nothing.
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
    core::RunLoop::main().runUntil([] { return false; }, core::seconds(0.2));
    EXPECT_EQ(memoPosts().size(), 1u);
}

TEST_F(MemoEditor, ACancelledLoginLeavesTheTextAndPostsNothingLater) {
    open();
    write("草稿");
    tap(editor->_saveBtn);
    tapAlertButton("取消");
    EXPECT_EQ(nav()->topViewController(), editor);
    advance(1.0);
    tap(editor->_saveBtn);
    tapAlertButton("确定");
    ASSERT_NE(nav()->topViewController(), editor);
    core::NotificationCenter::defaultCenter().post(kLoginCancelMessage);
    logIn();
    core::NotificationCenter::defaultCenter().post(kLoginSucceedMessage);
    core::RunLoop::main().runUntil([] { return false; }, core::seconds(0.2));
    EXPECT_TRUE(memoPosts().empty());
    EXPECT_EQ(editor->_textView->text(), "草稿");
}

TEST_F(MemoEditor, TheSaveButtonFollowsTheTextAndThePlaceholderComesBack) {
    open();
    EXPECT_EQ(editor->_textView->text(), NotesViewController::kPlaceholder);
    EXPECT_FALSE(editor->_saveBtn->isEnabled());
    editor->_textView->becomeFirstResponder();
    EXPECT_EQ(editor->_textView->text(), "");
    EXPECT_FALSE(editor->_saveBtn->isEnabled());
    editor->_textView->insertText("a");
    EXPECT_TRUE(editor->_saveBtn->isEnabled());
    editor->_textView->deleteBackward();
    EXPECT_FALSE(editor->_saveBtn->isEnabled());
    // A touch on empty space closes the keyboard; the empty text shows the placeholder again.
    const auto content = host::windowRect(*editor->contentLayerView).origin;
    window()->tap({content.x + 30, content.y + 185});
    core::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(editor->_textView->isFirstResponder());
    EXPECT_EQ(editor->_textView->text(), NotesViewController::kPlaceholder);
}

TEST_F(MemoEditor, TooLongATextIsCutFromItsEndWithOneAlert) {
    open();
    editor->_textView->becomeFirstResponder();
    std::string line = "这是一段很长的便签内容，用来检查长度限制。";
    for (int i = 0; i < 6; ++i) editor->_textView->insertText(line);
    core::RunLoop::main().runUntilIdle();
    const std::string kept = editor->_textView->text();
    EXPECT_LT(kept.size(), line.size() * 6);
    EXPECT_EQ(kept.rfind(line.substr(0, 9), 0), 0u);  // cut from the end, whole characters
    EXPECT_LT(gfx::measureText(kept, editor->_textView->font, 267).height, 100);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"便签文本过长"});
    EXPECT_FALSE(editor->_textView->isFirstResponder());
    EXPECT_TRUE(editor->_saveBtn->isEnabled());
    EXPECT_TRUE(editor->_alerting);
}

// A long paste is cut back in one step: a few dozen measurements of starts of the text, not one
// measurement of the whole text per character dropped. The cut falls between whole characters
// and keeps all that fits.
TEST_F(MemoEditor, ALongPasteIsCutInOneStepBetweenWholeCharacters) {
    open();
    const std::string unit = "便签😀ab长";  // characters of three, four and one bytes
    std::string paste;
    while (paste.size() < 12 * 1024) paste += unit;
    const int32_t before = editor->measurementsForTesting();
    write(paste);
    const std::string kept = editor->_textView->text();
    EXPECT_LT(editor->measurementsForTesting() - before, 64);
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), paste.size());
    EXPECT_EQ(paste.compare(0, kept.size(), kept), 0);
    auto continuation = [&](size_t i) { return (static_cast<unsigned char>(paste[i]) & 0xC0) == 0x80; };
    EXPECT_FALSE(continuation(kept.size()));
    EXPECT_LT(gfx::measureText(kept, editor->_textView->font, 267).height, 100);
    size_t next = kept.size() + 1;
    while (next < paste.size() && continuation(next)) ++next;
    EXPECT_GE(gfx::measureText(paste.substr(0, next), editor->_textView->font, 267).height, 100);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"便签文本过长"});
}

TEST_F(MemoEditor, TheMarkColumnPicksThePaperUnderTheFinger) {
    EXPECT_EQ(TouchRespondView::markAtPoint({10, 18}), 0);
    EXPECT_EQ(TouchRespondView::markAtPoint({10, 46}), 0);
    EXPECT_EQ(TouchRespondView::markAtPoint({10, 46.5}), 1);
    EXPECT_EQ(TouchRespondView::markAtPoint({53, 102}), 2);
    EXPECT_EQ(TouchRespondView::markAtPoint({30, 131}), 4);
    EXPECT_EQ(TouchRespondView::markAtPoint({30, 173}), 4);
    EXPECT_EQ(TouchRespondView::markAtPoint({54, 50}), -1);
    EXPECT_EQ(TouchRespondView::markAtPoint({9.5, 50}), -1);
    EXPECT_EQ(TouchRespondView::markAtPoint({30, 17}), -1);

    open();
    EXPECT_EQ(editor->currentMark(), 4);
    EXPECT_EQ(editor->_backgroundTextView->superview(), editor->contentLayerView);
    EXPECT_EQ(editor->_backgroundView->superview(), nullptr);
    auto area = editor->_markView;
    const auto origin = host::windowRect(*area).origin;
    // With the keyboard open a touch only closes it.
    editor->_textView->becomeFirstResponder();
    window()->tap({origin.x + 30, origin.y + 60});
    EXPECT_FALSE(editor->_textView->isFirstResponder());
    EXPECT_EQ(editor->currentMark(), 4);
    window()->tap({origin.x + 30, origin.y + 60});
    EXPECT_EQ(editor->currentMark(), 1);
    EXPECT_EQ(editor->_backgroundView->superview(), editor->contentLayerView);
    EXPECT_EQ(editor->contentLayerView->subviews().front(), editor->_backgroundView);
    EXPECT_EQ(editor->_backgroundTextView->superview(), nullptr);
    EXPECT_TRUE(editor->_markViewArray[1]->isSelected());
    EXPECT_FALSE(editor->_markViewArray[4]->isSelected());
    EXPECT_NEAR(editor->_markViewArray[1]->transform().b, std::sin(MarkImageView::kSelectedAngle), 1e-9);
    EXPECT_TRUE(editor->_markViewArray[4]->transform().isIdentity());
    write("周六上午十点\n带上相机和雨伞");
    snapshot("memo_editor_red_paper");
}

}  // namespace
