// The file service against the reference cloud service: listings in pages of 16 with hidden
// uploads, properties, make folder, delete one or many, move and copy.
#include <gtest/gtest.h>

#include "DiskTestService.h"
#include "cloud/protocol/model/CkFile.h"
#include "cloud/protocol/model/CkFileList.h"

using namespace cloud;

namespace {

// Keeps the arguments of the latest answer and counts the answers. The starting values -99 and -1
// differ from each code and count the tests ask for by value, so a callback that did not run
// cannot pass for a result.
struct Recorder : FileListener {
    int calls = 0;
    int32_t code = -99;
    int32_t taskId = 0;
    std::any userData;
    std::shared_ptr<CkFileList> list;
    std::shared_ptr<CkFile> file;
    std::optional<std::string> path;
    int32_t successes = -1, failures = -1;

    void note(int32_t c, const std::any& d, int32_t id) {
        ++calls;
        code = c;
        userData = d;
        taskId = id;
    }
    void getUserFileListRet(std::shared_ptr<CkFileList> l, int32_t c, const std::any& d, int32_t id) override {
        list = l;
        note(c, d, id);
    }
    void getFilePropertyRet(std::shared_ptr<CkFile> f, int32_t c, const std::any& d, int32_t id) override {
        file = f;
        note(c, d, id);
    }
    void makeDirRet(const std::optional<std::string>& p, int32_t c, const std::any& d, int32_t id) override {
        path = p;
        note(c, d, id);
    }
    void deleteFileRet(const std::optional<std::string>& p, int32_t c, const std::any& d, int32_t id) override {
        path = p;
        note(c, d, id);
    }
    void moveFileRet(const std::optional<std::string>& p, int32_t c, const std::any& d, int32_t id) override {
        path = p;
        note(c, d, id);
    }
    void copyFileRet(const std::optional<std::string>& p, int32_t c, const std::any& d, int32_t id) override {
        path = p;
        note(c, d, id);
    }
    void deleteFilesWithPathsRet(int32_t c, int32_t s, int32_t f, const std::any& d, int32_t id) override {
        successes = s;
        failures = f;
        note(c, d, id);
    }
};

class FileService : public ::testing::Test {
protected:
    // Starts one request and turns the main loop until its answer is in, so the tests read as if
    // the calls were synchronous. The checks are expectations, not assertions: after a timeout the
    // recorder still comes back, with calls at 0 and code at -99.
    std::shared_ptr<Recorder> run(const std::function<int32_t(CkFeedBox&, std::shared_ptr<Recorder>)>& call) {
        auto r = std::make_shared<Recorder>();
        int32_t id = call(CkFeedBox::instance(), r);
        EXPECT_GT(id, 0);
        EXPECT_TRUE(env.pump([&] { return r->calls > 0; }));
        EXPECT_EQ(r->calls, 1);
        EXPECT_EQ(r->taskId, id);
        return r;
    }
    // Belongs to the fixture, so each test has its own service and disk, and the destructor resets
    // the client singletons before the next test.
    kvtest::DiskTestService env;
};

}  // namespace

// Twenty entries are stored, 19 complete and one pending. With 16 to a page that gives 2 pages,
// the second with 20 - 16 = 4 entries, of which 3 are shown.
TEST_F(FileService, ListsPagesOfSixteenAndHidesUploadsUnderWay) {
    auto& disk = env.disk();
    ASSERT_EQ(disk.makeDir(env.userId, "/pics"), 0);
    for (int i = 0; i < 19; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/pics/f%02d.jpg", i);
        ASSERT_EQ(disk.addFile(env.userId, name, "", "", 0, true).status, 0);
    }
    // A committed file whose body has not arrived: counted, but not shown.
    auto pending = disk.addFile(env.userId, "/pics/zz-pending.bin", "", "", 1234, true);
    ASSERT_TRUE(pending.needUpload);

    // The user id passed is "x", yet the folder made for env.userId is found: the session set by
    // the environment decides whose tree is listed. The user data is a std::string, not a literal,
    // because any_cast below needs the exact type.
    auto page1 = run([](CkFeedBox& b, auto r) { return b.getUserFileListWithPageNo("x", "/pics", 1, std::string("ud"), r); });
    EXPECT_EQ(page1->code, 0);
    ASSERT_TRUE(page1->list);
    EXPECT_EQ(std::any_cast<std::string>(page1->userData), "ud");
    EXPECT_EQ(page1->list->mTotalNum, 20);
    EXPECT_EQ(page1->list->mPageNum, 2);
    EXPECT_EQ(page1->list->mCurReturnNum, 16);
    ASSERT_EQ(page1->list->mFileList.size(), 16u);
    // A listed file has its folder, with a closing slash, in mPath and its name in mFileName,
    // whereas getFileProperty puts the full path in mPath.
    EXPECT_EQ(page1->list->mFileList[0]->mPath, "/pics/");
    EXPECT_EQ(page1->list->mFileList[0]->mFileName, "f00.jpg");

    auto page2 = run([](CkFeedBox& b, auto r) { return b.getUserFileListWithPageNo("x", "/pics/", 2, {}, r); });
    ASSERT_TRUE(page2->list);
    // Counts the pending upload too, so it can be larger than mFileList and must not be used as a
    // bound for indexing it.
    EXPECT_EQ(page2->list->mCurReturnNum, 4);
    ASSERT_EQ(page2->list->mFileList.size(), 3u);  // the pending upload is left out
    EXPECT_EQ(page2->list->mFileList.back()->mFileName, "f18.jpg");

    auto rest = run([](CkFeedBox& b, auto r) { return b.getUserFileListWithOffset("x", "/pics", 10, {}, r); });
    ASSERT_TRUE(rest->list);
    EXPECT_EQ(rest->list->mCurReturnNum, 10);

    auto missing = run([](CkFeedBox& b, auto r) { return b.getUserFileListWithPageNo("x", "/nowhere", 1, {}, r); });
    EXPECT_EQ(missing->code, 404);
    EXPECT_FALSE(missing->list);
}

TEST_F(FileService, MakeFolderStatMoveCopyAndDelete) {
    // The space and the ampersand in the name must come through the request unharmed, which the
    // path in the answer confirms.
    auto made = run([](CkFeedBox& b, auto r) { return b.makeDir("x", "/docs & more", {}, r); });
    EXPECT_EQ(made->code, 0);
    EXPECT_EQ(made->path, "/docs & more");
    auto again = run([](CkFeedBox& b, auto r) { return b.makeDir("x", "/docs & more", {}, r); });
    EXPECT_NE(again->code, 0);

    ASSERT_EQ(env.disk().addFile(env.userId, "/docs & more/a.txt", "", "", 0, true).status, 0);
    auto stat = run([](CkFeedBox& b, auto r) { return b.getFileProperty("x", "/docs & more/a.txt", {}, r); });
    EXPECT_EQ(stat->code, 0);
    ASSERT_TRUE(stat->file);
    EXPECT_EQ(stat->file->mPath, "/docs & more/a.txt");
    EXPECT_EQ(stat->file->mType, 1);
    EXPECT_FALSE(stat->file->mNodeId.empty());

    auto moved = run([](CkFeedBox& b, auto r) { return b.moveFile("x", "/docs & more/a.txt", "/b.txt", false, {}, r); });
    EXPECT_EQ(moved->code, 0);
    auto copied = run([](CkFeedBox& b, auto r) { return b.copyFile("x", "/b.txt", "/c.txt", false, {}, r); });
    EXPECT_EQ(copied->code, 0);
    auto refused = run([](CkFeedBox& b, auto r) { return b.copyFile("x", "/b.txt", "/c.txt", false, {}, r); });
    EXPECT_NE(refused->code, 0);  // the destination exists and overwrite is off
    auto overwritten = run([](CkFeedBox& b, auto r) { return b.copyFile("x", "/b.txt", "/c.txt", true, {}, r); });
    EXPECT_EQ(overwritten->code, 0);

    // The 2 marks a folder, as 1 marks a file in mType and in the type list of the multiple
    // delete.
    auto removed = run([](CkFeedBox& b, auto r) { return b.deleteFile("x", "/docs & more", 2, {}, r); });
    EXPECT_EQ(removed->code, 0);
    EXPECT_FALSE(env.disk().stat(env.userId, "/docs & more"));
    // b.txt was moved out before the folder went, so deleting the folder must leave it.
    EXPECT_TRUE(env.disk().stat(env.userId, "/b.txt"));
}

TEST_F(FileService, MultipleDeleteCountsEachAction) {
    ASSERT_EQ(env.disk().addFile(env.userId, "/a", "", "", 0, true).status, 0);
    ASSERT_EQ(env.disk().makeDir(env.userId, "/b"), 0);
    // The second list gives the type of the path at the same index. Two of the three actions
    // succeed, /nope does not, and a mixed outcome answers 1.
    auto mixed = run([](CkFeedBox& b, auto r) { return b.deleteFilesWithPaths({"/a", "/b", "/nope"}, {1, 2, 1}, "x", {}, r); });
    EXPECT_EQ(mixed->code, 1);
    EXPECT_EQ(mixed->successes, 2);
    EXPECT_EQ(mixed->failures, 1);

    // /a is already gone, so no action succeeds, which answers 2.
    auto none = run([](CkFeedBox& b, auto r) { return b.deleteFilesWithPaths({"/a"}, {1}, "x", {}, r); });
    EXPECT_EQ(none->code, 2);
    EXPECT_EQ(none->failures, 1);

    // Two paths with one type cannot be paired, so the call returns -1 at once instead of a task
    // id.
    EXPECT_EQ(CkFeedBox::instance().deleteFilesWithPaths({"/a", "/b"}, {1}, "x", {}, std::make_shared<Recorder>()), -1);
}

TEST_F(FileService, CancelledRequestCallsNobody) {
    auto r = std::make_shared<Recorder>();
    int32_t id = CkFeedBox::instance().getUserFileListWithPageNo("x", "/", 1, {}, r);
    CkFeedBox::instance().cancel(static_cast<uint32_t>(id));
    // This later request goes the full round trip, giving the cancelled one's answer time to
    // arrive; without the wait, zero calls could just mean that nothing had been delivered yet.
    auto after = run([](CkFeedBox& b, auto r2) { return b.getUserFileListWithPageNo("x", "/", 1, {}, r2); });
    EXPECT_EQ(after->code, 0);
    EXPECT_EQ(r->calls, 0);
}
