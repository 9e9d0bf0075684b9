// The transfer history over the real transfer database: one row per stored task with the
// device's name, kind and what was exchanged; a tap opens the conversation; edit mode checks
// rows and deletes their task records (file records stay). Snapshot of the list.
#include <gtest/gtest.h>

#include "TransferFixture.h"
#include "app/transfer/DeviceHistoryRecordViewController.h"
#include "app/transfer/TransferDevInteractionViewController.h"

namespace {

using kvtest::FileSeed;

TEST(DeviceHistoryTexts, NamesAndMessages) {
    EXPECT_EQ(DeviceHistoryRecordViewController::possessive("Bob"), "Bob's");
    EXPECT_EQ(DeviceHistoryRecordViewController::possessive("小明的iPhone"), "小明的iPhone的");
    EXPECT_EQ(DeviceHistoryRecordViewController::possessive("Ünïcødé"), "Ünïcødé's");
    struct Case {
        int type;
        const char* text;
    } cases[] = {{1, "您向他发送了3个文件"}, {2, "他向您发送了3个文件"}, {3, "他的网盘分享了3个文件"},
                 {4, "您的网盘分享了3个文件"}, {5, "他的网盘中转了3个文件"}, {6, "他的网盘中转了3个文件"}, {7, ""}};
    for (const auto& c : cases) EXPECT_EQ(DeviceHistoryRecordViewController::messageFor(c.type, 3), c.text) << c.type;
}

struct History : kvtest::TransferFixture {
    std::shared_ptr<DeviceHistoryRecordViewController> screen;
    void open() {
        screen = DeviceHistoryRecordViewController::init();
        push(screen);
    }
    std::shared_ptr<DeviceHistoryCell> row(int r) {
        settle();
        return std::dynamic_pointer_cast<DeviceHistoryCell>(screen->mTableView->cellForRow({0, r}));
    }
};

TEST_F(History, RowsShowTheDeviceKindAndWhatWasExchanged) {
    using namespace std::chrono;
    DeviceInfoTable::insertItem(peer("aabbccddeeff", "Bob", 26));
    DeviceInfoTable::insertItem(peer("0011AABBCCDD000V", "我的电脑", 28));
    const auto now = system_clock::now();
    seedTask("aabbccddeeff", 1, {{"a.txt", 1, 1, 1}, {"b.txt", 1, 1, 1}}, now - seconds(30));
    seedTask("0011AABBCCDD000V", 6, {{"c.txt", 1, 1, 1}}, now - seconds(20));
    seedTask("ffeeddccbbaa", 2, {{"d.txt", 1, 1, 1}}, now - seconds(10));
    open();
    ASSERT_EQ(screen->mTableView->numberOfRows(0), 3);
    // Newest first; a task whose device was never stored shows its message alone.
    EXPECT_EQ(row(0)->name->text(), "");
    EXPECT_EQ(row(0)->message->text(), "他向您发送了1个文件");
    EXPECT_EQ(row(1)->name->text(), "我的电脑的");
    EXPECT_EQ(row(1)->product->text(), "Cloud");
    EXPECT_EQ(row(1)->message->text(), "他的网盘中转了1个文件");
    EXPECT_EQ(row(2)->name->text(), "Bob's");
    EXPECT_EQ(row(2)->product->text(), "Android");
    EXPECT_EQ(row(2)->message->text(), "您向他发送了2个文件");
    EXPECT_DOUBLE_EQ(row(2)->product->frame().origin.x,
                     row(2)->name->frame().origin.x + row(2)->name->frame().size.width + 3);
    EXPECT_TRUE(row(2)->contentView()->viewWithTag(100));  // the shadow under the last row
    EXPECT_EQ(screen->titleLayerTitleLabel->text(), "对话");
    EXPECT_GT(snapshot("history"), 8);
}

TEST_F(History, ATapOpensTheConversationWithThatDevice) {
    DeviceInfoTable::insertItem(peer("aabbccddeeff", "Bob", 25));
    seedTask("aabbccddeeff", 1, {{"a.txt", 1, 1, 1}});
    open();
    tapView(row(0));
    advance(0.5);
    auto conversation = std::dynamic_pointer_cast<TransferDevInteractionViewController>(nav()->topViewController());
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->mTargetDevice->getPeerId(), "aabbccddeeff");
    EXPECT_EQ(conversation->mTargetDevice->getDeviceName(), "Bob");
    EXPECT_EQ(conversation->groupary.size(), 1u);
}

TEST_F(History, EditModeDeletesTheCheckedTaskRecords) {
    DeviceInfoTable::insertItem(peer("aabbccddeeff", "Bob", 25));
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::string t1 = seedTask("aabbccddeeff", 1, {{"a.txt", 1, 1, 1}}, now - seconds(3));
    const std::string t2 = seedTask("aabbccddeeff", 2, {{"b.txt", 1, 1, 1}}, now - seconds(2));
    const std::string t3 = seedTask("aabbccddeeff", 2, {{"c.txt", 1, 1, 1}}, now - seconds(1));
    open();
    tapView(screen->mEditbtn);
    advance(0.3);
    EXPECT_TRUE(screen->isEditMode);
    EXPECT_EQ(screen->delNumLabel->text(), "3");
    EXPECT_FALSE(screen->delBtn->isHidden());
    EXPECT_TRUE(screen->closeBtn->isHidden());
    EXPECT_TRUE(row(0)->isEdit);
    // Uncheck the newest by a row tap, the next by its check button.
    tapView(row(0));
    advance(0.2);
    tapView(row(1)->selectBtn);
    EXPECT_EQ(screen->delNumLabel->text(), "1");
    tapView(screen->delBtn);
    ASSERT_EQ(countShown("确定要删除这1项吗？"), 1u);
    tapText("确定");
    advance(1.0);
    EXPECT_EQ(screen->mTableView->numberOfRows(0), 2);
    EXPECT_TRUE(screen->isEditMode);
    auto gone = TaskInfoTable::selectItemWhereTaskId(t1);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->empty());
    EXPECT_EQ(FileInfoTable::getItemCountByTaskId(t1), 1);  // only the task record goes
    EXPECT_FALSE(TaskInfoTable::selectItemWhereTaskId(t3)->empty());
    (void)t2;

    // Nothing checked: the alert says so.
    tapView(screen->selectBtn);  // not all checked: checks all
    tapView(screen->selectBtn);  // all checked: unchecks all
    EXPECT_EQ(screen->delNumLabel->text(), "0");
    tapView(screen->delBtn);
    EXPECT_EQ(countShown("您还没选择文件"), 1u);
    tapText("知道了");
    advance(1.0);
    // Leaving edit mode checks every row again.
    tapView(screen->mExitBtn);
    advance(0.3);
    EXPECT_EQ(screen->checkedCount(), 2);
    EXPECT_FALSE(screen->isEditMode);
}

}  // namespace
