// The timeline requests against the reference service: commits merged by batch id, pages,
// batch files, deletes and picture sizes.
#include <gtest/gtest.h>

#include <random>

#include "../file/DiskTestService.h"
#include "cloud/protocol/model/BatchDetail.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "cloud/protocol/model/ImageSizeInfo.h"
#include "cloud/protocol/model/TimeLine.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"

using namespace cloud;

namespace {

// Drives the timeline calls of CkFeedBox against the reference service and checks what reaches the
// listener. Each request goes through run(), which hands a new Recorder to the call, pumps the
// environment until a callback arrives and returns the Recorder with the code and model it kept.
// Within a test the requests build on each other, since the service remembers earlier commits and
// uploads. The fixture gives every test its own environment, while CkFeedBox::instance() is one
// shared object whose user and session decide which account is asking.
struct Recorder : TimeLineListener {
    int calls = 0;
    // Starts at a value that none of the tests expect, so a callback that never came cannot pass
    // for success.
    int32_t code = -99;
    // A callback fills only the member for its own kind of result, so the others stay empty.
    // Commits and deletes both use records.
    BatchRecordList records;
    std::shared_ptr<TimeLine> page;
    std::shared_ptr<BatchDetail> detail;
    std::optional<std::vector<ImageSizeInfo>> sizes;
    void commitRecordRet(const BatchRecordList& r, int32_t c, const std::any&, int32_t) override {
        records = r;
        code = c;
        ++calls;
    }
    void deleteRecordRet(const BatchRecordList& r, int32_t c, const std::any&, int32_t) override {
        records = r;
        code = c;
        ++calls;
    }
    void getRecordListRet(std::shared_ptr<TimeLine> t, int32_t c, const std::any&, int32_t) override {
        page = t;
        code = c;
        ++calls;
    }
    void getBatchDetailListRet(std::shared_ptr<BatchDetail> d, int32_t c, const std::any&, int32_t) override {
        detail = d;
        code = c;
        ++calls;
    }
    void getImageInfoRet(const std::optional<std::vector<ImageSizeInfo>>& s, int32_t c, const std::any&, int32_t) override {
        sizes = s;
        code = c;
        ++calls;
    }
};

class TimeLineService : public ::testing::Test {
protected:
    // Starts one request and waits for its answer. A positive return value means the request was
    // accepted. The checks are EXPECT because ASSERT needs a function returning void, so the
    // Recorder comes back even after a failure and callers must assert the model before they
    // dereference it.
    std::shared_ptr<Recorder> run(const std::function<int32_t(CkFeedBox&, std::shared_ptr<Recorder>)>& call) {
        auto r = std::make_shared<Recorder>();
        EXPECT_GT(call(CkFeedBox::instance(), r), 0);
        EXPECT_TRUE(env.pump([&] { return r->calls > 0; }));
        // The pump stops at the first callback, so this catches a second one that arrived by then.
        EXPECT_EQ(r->calls, 1);
        return r;
    }
    // Stores a picture directly in the service's disk, without the client's upload. addFile has to
    // come first, because receiveBody needs the transaction and node ids from its grant. The
    // content id is then read back from the stored file.
    std::string putPicture(const std::string& path, int w, int h) {
        auto jpeg = *gfx::Image(w, h).encodeJpeg(0.8);
        auto grant = env.disk().addFile(env.userId, path, "", "", jpeg.size(), true);
        env.disk().receiveBody(env.userId, grant.transactionId, grant.nodeId, jpeg.size(),
                               [&jpeg](const std::function<bool(const char*, size_t)>& sink) {
                                   return sink(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
                               });
        return env.disk().stat(env.userId, path)->gcid;
    }
    kvtest::DiskTestService env;
};

}  // namespace

TEST_F(TimeLineService, CommitsMergeByBatchIdAndPagesComeNewestFirst) {
    // The two pictures differ in size, so the size check further down can tell which one was
    // answered.
    putPicture("/p/1.jpg", 64, 48);
    putPicture("/p/2.jpg", 32, 32);
    // The text holds markup characters, so it comes back intact only if escaping and parsing undo
    // each other.
    auto memo = run([](CkFeedBox& b, auto r) { return b.commitMemoRecord("hello & <you>", "B1", {}, r); });
    EXPECT_EQ(memo->code, 0);
    ASSERT_TRUE(memo->records);
    ASSERT_EQ(memo->records->size(), 1u);
    EXPECT_EQ((*memo->records)[0]->mBatchType, "memo");
    EXPECT_EQ((*memo->records)[0]->mStatus, "0");
    run([](CkFeedBox& b, auto r) { return b.commitAddFileRecord("/p/1.jpg", "B2", {}, r); });
    // The same batch id as the commit before, so this file joins B2. Four commits therefore leave
    // three batches.
    run([](CkFeedBox& b, auto r) { return b.commitAddFileRecord("/p/2.jpg", "B2", {}, r); });
    // The path is that of a stored picture; the record still comes back as audio, because the
    // class follows the kind of commit.
    run([](CkFeedBox& b, auto r) { return b.commitAutoRecord("/p/1.jpg", 61000, "B3", {}, r); });

    auto page = run([](CkFeedBox& b, auto r) { return b.getRecordList(1, {}, r); });
    EXPECT_EQ(page->code, 0);
    ASSERT_TRUE(page->page);
    EXPECT_EQ(page->page->mBatchNum, 3);
    ASSERT_EQ(page->page->mBatchArray.size(), 3u);
    // Looked up by id, because batches committed this close together may have equal times and then
    // no fixed order.
    std::map<std::string, std::shared_ptr<BatchRecord>> byId;
    for (auto& b : page->page->mBatchArray) byId[b->mBatchId] = b;
    auto m = std::dynamic_pointer_cast<MemoBatchRecord>(byId["B1"]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mContent, "hello & <you>");
    // Counts the unescaped bytes: five for hello, three for the ampersand and its spaces, five for
    // the bracketed word.
    EXPECT_EQ(m->mMemoSize, "13");
    auto n = std::dynamic_pointer_cast<NetdiskBatchRecord>(byId["B2"]);
    ASSERT_TRUE(n);
    // The count covers the whole batch, even though the list carries only its first file.
    EXPECT_EQ(n->mNumFile, "2");
    ASSERT_EQ(n->mFileRecordArray.size(), 1u);  // the list asks for one file per batch
    EXPECT_EQ(n->mFileRecordArray[0]->mPath, "/p/1.jpg");
    EXPECT_TRUE(n->mFileRecordArray[0]->mHasThumbnail);
    auto a = std::dynamic_pointer_cast<AudioBatchRecord>(byId["B3"]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->mPath, "/p/1.jpg");
    EXPECT_FALSE(a->mUrl.empty());
    // Equal neighbours are allowed, so only a batch newer than the one before it fails.
    for (size_t i = 1; i < page->page->mBatchArray.size(); ++i)
        EXPECT_GE(page->page->mBatchArray[i - 1]->mBatchTime, page->page->mBatchArray[i]->mBatchTime);

    // Asking for the batch itself brings both files, in the order they were committed.
    auto files = run([](CkFeedBox& b, auto r) { return b.getBatchDetailList("B2", 1, {}, r); });
    ASSERT_TRUE(files->detail);
    EXPECT_EQ(files->detail->mNumFile, 2);
    ASSERT_EQ(files->detail->mFileArray.size(), 2u);
    EXPECT_EQ(files->detail->mFileArray[1]->mPath, "/p/2.jpg");

    // Reuses the file records from the detail reply, so the content ids come from the service and
    // not from the test.
    auto sizes = run([&](CkFeedBox& b, auto r) { return b.getImageInfo(files->detail->mFileArray, {}, r); });
    ASSERT_TRUE(sizes->sizes);
    ASSERT_EQ(sizes->sizes->size(), 2u);
    EXPECT_EQ((*sizes->sizes)[0].mWidth, 64);
    EXPECT_EQ((*sizes->sizes)[0].mHeight, 48);

    // An unknown id does not make the request fail. It gets its own record with status 5, in the
    // same position as in the request, and the other two are still deleted.
    auto deleted = run([](CkFeedBox& b, auto r) { return b.deleteRecord({"B1", "B3", "nope"}, {}, r); });
    ASSERT_TRUE(deleted->records);
    ASSERT_EQ(deleted->records->size(), 3u);
    EXPECT_EQ((*deleted->records)[0]->mStatus, "0");
    EXPECT_EQ((*deleted->records)[2]->mStatus, "5");
    auto after = run([](CkFeedBox& b, auto r) { return b.getRecordList(1, {}, r); });
    ASSERT_TRUE(after->page);
    // Three batches less B1 and B3 leaves B2.
    EXPECT_EQ(after->page->mBatchNum, 1);
}

TEST_F(TimeLineService, PagesOfFifty) {
    // Every memo has its own batch id, so none are merged and 53 batches make one full page and
    // three more.
    for (int i = 0; i < 53; ++i) {
        run([i](CkFeedBox& b, auto r) { return b.commitMemoRecord("m" + std::to_string(i), "M" + std::to_string(i), {}, r); });
    }
    auto first = run([](CkFeedBox& b, auto r) { return b.getRecordList(1, {}, r); });
    auto second = run([](CkFeedBox& b, auto r) { return b.getRecordList(2, {}, r); });
    auto third = run([](CkFeedBox& b, auto r) { return b.getRecordList(3, {}, r); });
    ASSERT_TRUE(first->page && second->page && third->page);
    // Every page reports the batches the account has; the page past the end holds none.
    EXPECT_EQ(first->page->mBatchNum, 53);
    EXPECT_EQ(first->page->mBatchArray.size(), 50u);
    EXPECT_EQ(second->page->mBatchNum, 53);
    EXPECT_EQ(second->page->mBatchArray.size(), 3u);
    EXPECT_EQ(third->page->mBatchNum, 53);
    EXPECT_TRUE(third->page->mBatchArray.empty());
}

// A content id names a picture only for an account that holds it: another account learns
// nothing of its size, until it holds the same content itself.
TEST_F(TimeLineService, PictureSizesAnswerOnlyForPicturesTheAccountHolds) {
    const std::string gcid = putPicture("/p/a.jpg", 40, 30);
    // Makes sure a full id was returned, so that an empty answer later is due to the account and
    // not to the id.
    ASSERT_EQ(gcid.size(), 40u);
    // Builds the file record by hand, so the question can be asked for a file the current account
    // does not have. The account is whichever one CkFeedBox holds at the time of the call.
    auto asking = [&] {
        auto file = std::make_shared<FileRecord>();
        file->mGCID = gcid;
        file->mPath = "/p/a.jpg";
        return run([file](CkFeedBox& b, auto r) { return b.getImageInfo({file}, {}, r); });
    };
    // The owner asks first, to show that the question itself gets an answer.
    auto own = asking();
    ASSERT_TRUE(own->sizes);
    ASSERT_EQ(own->sizes->size(), 1u);
    EXPECT_EQ((*own->sizes)[0].mWidth, 40);

    // Bob, with sessions of his own.
    auto bob = env.service->accounts().createAccount("bob", 3, "Bob", cloud::Util::md5(cloud::Util::md5("pw2")));
    ASSERT_TRUE(bob);
    // Bob needs two sessions: a member session in the user and a disk session, opened for this
    // client's peer id, in the Vantrel object.
    auto user = std::make_shared<cloud::User>();
    user->mUserId = bob->userId;
    user->mSessionId = env.service->accounts().openMemberSession(bob->userId).sessionId;
    user->mUserName = std::string("bob");
    auto vantrel = std::make_shared<cloud::Vantrel>();
    vantrel->mSessionID = env.service->accounts().openDiskSession(bob->userId, cloud::Util::getPeerId()).sessionId;
    vantrel->mYondraID = bob->yondraId;
    // Both are replaced on the shared instance, so every later asking() runs as Bob.
    CkFeedBox::instance().setUser(user);
    CkFeedBox::instance().setVantrel(vantrel);
    auto other = asking();
    // The answer is a success with an empty list, so Bob gets no error that would tell him the
    // picture exists.
    EXPECT_EQ(other->code, 0);
    ASSERT_TRUE(other->sizes);
    EXPECT_TRUE(other->sizes->empty());

    // Once Bob holds the same picture, its size is his to know.
    auto jpeg = *gfx::Image(40, 30).encodeJpeg(0.8);
    // The same size and quality encode to the same bytes, and so to the same content id. The path
    // differs from the one asking() sends, which shows that the id decides. putPicture() cannot be
    // used here, as it stores for the fixture's user.
    auto grant = env.disk().addFile(bob->userId, "/mine.jpg", "", "", jpeg.size(), true);
    ASSERT_EQ(env.disk().receiveBody(bob->userId, grant.transactionId, grant.nodeId, jpeg.size(),
                                     [&jpeg](const std::function<bool(const char*, size_t)>& sink) {
                                         return sink(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
                                     }),
              200);
    auto held = asking();
    ASSERT_TRUE(held->sizes);
    ASSERT_EQ(held->sizes->size(), 1u);
    EXPECT_EQ((*held->sizes)[0].mHeight, 30);
}

TEST_F(TimeLineService, PictureSizesWithoutPicturesAskNothing) {
    // One record has a long enough id but a text suffix, the other a picture suffix but an id of
    // two characters.
    auto txt = std::make_shared<FileRecord>();
    txt->mGCID = "ABCDEF";
    txt->mPath = "/a.txt";
    auto shortId = std::make_shared<FileRecord>();
    shortId->mGCID = "AB";
    shortId->mPath = "/a.jpg";
    auto r = run([&](CkFeedBox& b, auto rec) { return b.getImageInfo({txt, shortId}, {}, rec); });
    // The listener is still called once, with success and an empty list, so a caller need not
    // treat this case apart.
    EXPECT_EQ(r->code, 0);
    ASSERT_TRUE(r->sizes);
    EXPECT_TRUE(r->sizes->empty());
}

TEST_F(TimeLineService, RefusedSessionEndsItAndGivesNoModel) {
    int expired = 0;
    // The notification center outlives the test and the observer holds a reference to the local
    // counter, so it has to be removed before the counter goes out of scope.
    auto id = core::NotificationCenter::defaultCenter().addObserver("app_session_expire",
                                                                   [&](const core::Notification&) { ++expired; });
    // Makes the service answer the list request with 403.
    env.service->addFault({"list_batch_req", 403, 0, 0, false, 1});
    auto r = run([](CkFeedBox& b, auto rec) { return b.getRecordList(1, {}, rec); });
    core::NotificationCenter::defaultCenter().removeObserver(id);
    // The refusal reaches the listener as its code with no page, and the session's end is
    // announced exactly once.
    EXPECT_EQ(r->code, 403);
    EXPECT_FALSE(r->page);
    EXPECT_EQ(expired, 1);
}

// Bodies larger than a small form reach the service whole, whatever type the loader declares:
// a memo of 12 000 characters that do not compress.
TEST_F(TimeLineService, AMemoOfTwelveThousandCharacters) {
    // A fixed seed gives the same text on every run, as the standard defines this generator's
    // output.
    std::mt19937 gen(12000);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string memo;
    // With 62 possible characters each one carries nearly 6 bits, so even well compressed the memo
    // stays near 9000 bytes.
    for (int i = 0; i < 12000; ++i) memo += alphabet[gen() % alphabet.size()];
    auto r = run([&](CkFeedBox& b, auto rec) { return b.commitMemoRecord(memo, "LONG", {}, rec); });
    EXPECT_EQ(r->code, 0);
    // A code of 0 would not reveal a shortened body, so the memo is read back and compared in
    // full.
    auto page = run([](CkFeedBox& b, auto rec) { return b.getRecordList(1, {}, rec); });
    ASSERT_TRUE(page->page);
    ASSERT_EQ(page->page->mBatchArray.size(), 1u);
    auto m = std::dynamic_pointer_cast<MemoBatchRecord>(page->page->mBatchArray[0]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mContent, memo);
}
