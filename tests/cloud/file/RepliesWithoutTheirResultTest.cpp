// A reply that answers 200 yet lacks what the request asked for (another command type, no
// Response, an action without a readable status) is a failure, -1, on every service: no caller
// ever hears 0 without its result.
#include <gtest/gtest.h>

#include "DiskTestService.h"
#include "cloud/protocol/FileListener.h"
#include "cloud/protocol/ICkSameUserPipeListener.h"
#include "cloud/protocol/TimeLineListener.h"
#include "cloud/protocol/model/CkFile.h"
#include "cloud/protocol/model/CkFileList.h"
#include "cloud/protocol/model/CkSupRecords.h"
#include "cloud/protocol/model/FileRecord.h"

using namespace cloud;

namespace {

// One listener for all the services under test. Each callback reduces its arguments to a code and
// whether a record came, which is all the cases compare.
struct Recorder : FileListener, ICkSameUserPipeListener, TimeLineListener {
    int calls = 0;
    int32_t code = -99;
    bool result = false;  // a record came with the answer
    void hear(int32_t c, bool r) { code = c, result = r, ++calls; }

    void getUserFileListRet(std::shared_ptr<CkFileList> l, int32_t c, const std::any&, int32_t) override { hear(c, l != nullptr); }
    void getFilePropertyRet(std::shared_ptr<CkFile> f, int32_t c, const std::any&, int32_t) override { hear(c, f != nullptr); }
    // Answers without a record pass false, so for these calls only the code is a real check.
    void makeDirRet(const std::optional<std::string>&, int32_t c, const std::any&, int32_t) override { hear(c, false); }
    void deleteFilesWithPathsRet(int32_t c, int32_t, int32_t, const std::any&, int32_t) override { hear(c, false); }
    void onLoginSupRet(int32_t c, const std::any&, int32_t) override { hear(c, false); }
    void onAddSupFileRet(int32_t c, const std::any&, int32_t) override { hear(c, false); }
    // The list is optional: one that is present but empty would still count as a result.
    void commitRecordRet(const BatchRecordList& r, int32_t c, const std::any&, int32_t) override { hear(c, r.has_value()); }
    void getRecordListRet(std::shared_ptr<TimeLine> t, int32_t c, const std::any&, int32_t) override { hear(c, t != nullptr); }
    void getBatchDetailListRet(std::shared_ptr<BatchDetail> d, int32_t c, const std::any&, int32_t) override {
        hear(c, d != nullptr);
    }
    void getImageInfoRet(const std::optional<std::vector<ImageSizeInfo>>& s, int32_t c, const std::any&, int32_t) override {
        hear(c, s.has_value());
    }
};

// Ways in which an answer can arrive without what was asked for; replyOf turns each into a reply.
enum class Shape { OtherType, NoResponse, ActionWithoutStatus, ActionStatusNotANumber, NoAction };

using Call = std::function<int32_t(CkFeedBox&, const std::string& userId, std::shared_ptr<Recorder>)>;

// One row of the table: call sends the request, command names the request type the service is made
// to answer in the given shape, and code is what the listener must hear. command has to be the
// type that call sends, or the replaced answer is not the one the client gets.
struct Case {
    const char* name;
    const char* command;  // the request type whose answer is replaced
    Shape shape;
    Call call;
    int32_t code;
};

// Changes only what the shape is about and leaves the rest of the reply at its defaults.
cloudsvc::PortalReply replyOf(Shape shape) {
    cloudsvc::PortalReply reply;
    switch (shape) {
    case Shape::OtherType: reply.type = "other_resp"; break;
    case Shape::NoResponse: reply.omitResponse = true; break;
    // The action is there, but nothing says how it went; a missing status must not be read as 0,
    // which means success.
    case Shape::ActionWithoutStatus: reply.response.add("action").set("type", "login").set("path", "/x"); break;
    // "ok" cannot be read as a number, and a lenient conversion in the manner of atoi would turn
    // it into 0, a success.
    case Shape::ActionStatusNotANumber: reply.response.add("action").set("path", "/x").set("status", "ok"); break;
    // The Response is sent, with no action in it.
    case Shape::NoAction: break;
    }
    return reply;
}

}  // namespace

TEST(RepliesWithoutTheirResult, FailWithMinusOneOnEveryService) {
    // Makes a new object for each call, so the table holds no record that one request could change
    // for another.
    auto file = [] {
        auto f = std::make_shared<CkSupFile>();
        f->mFilePath = "/x";
        return f;
    };
    auto picture = [] {
        auto r = std::make_shared<FileRecord>();
        r->mPath = "/p.jpg";
        r->mGCID = "ABCDEF";
        return std::vector<std::shared_ptr<FileRecord>>{r};
    };
    const Case cases[] = {
        {"file list of another type", "list_req", Shape::OtherType,
         [](CkFeedBox& b, const std::string& u, auto r) { return b.getUserFileListWithPageNo(u, "/", 1, {}, r); }, -1},
        {"file list without Response", "list_req", Shape::NoResponse,
         [](CkFeedBox& b, const std::string& u, auto r) { return b.getUserFileListWithPageNo(u, "/", 1, {}, r); }, -1},
        {"property of another type", "stat_req", Shape::OtherType,
         [](CkFeedBox& b, const std::string& u, auto r) { return b.getFileProperty(u, "/x", {}, r); }, -1},
        {"make folder, action status not a number", "commit_req", Shape::ActionStatusNotANumber,
         [](CkFeedBox& b, const std::string& u, auto r) { return b.makeDir(u, "/x", {}, r); }, -1},
        {"delete of two paths, no action answered", "commit_req", Shape::NoAction,
         [](CkFeedBox& b, const std::string& u, auto r) {
             // With no action answered neither path counts as deleted, and a multiple delete in
             // which nothing succeeded reports 2. This is the one row that does not expect -1.
             return b.deleteFilesWithPaths({"/a", "/b"}, {1, 1}, u, {}, r);
         },
         2},
        {"pipe login without Response", "commit_login_dev_req", Shape::NoResponse,
         [](CkFeedBox& b, const std::string&, auto r) { return b.loginSupWithObserver(r, {}); }, -1},
        {"pipe login, action without status", "commit_login_dev_req", Shape::ActionWithoutStatus,
         [](CkFeedBox& b, const std::string&, auto r) { return b.loginSupWithObserver(r, {}); }, -1},
        {"pipe file, action status not a number", "commit_trans_file_req", Shape::ActionStatusNotANumber,
         [file](CkFeedBox& b, const std::string&, auto r) { return b.addSupFile(file(), r, {}); }, -1},
        {"memo commit of another type", "commit_batch_req", Shape::OtherType,
         [](CkFeedBox& b, const std::string&, auto r) { return b.commitMemoRecord("m", "", {}, r); }, -1},
        {"timeline page of another type", "list_batch_req", Shape::OtherType,
         [](CkFeedBox& b, const std::string&, auto r) { return b.getRecordList(1, {}, r); }, -1},
        {"batch files without Response", "stat_netdisk_batch_req", Shape::NoResponse,
         [](CkFeedBox& b, const std::string&, auto r) { return b.getBatchDetailList("b1", 1, {}, r); }, -1},
        {"picture sizes of another type", "image_info_req", Shape::OtherType,
         [picture](CkFeedBox& b, const std::string&, auto r) { return b.getImageInfo(picture(), {}, r); }, -1},
    };
    for (const auto& c : cases) {
        // A new environment per row: its destructor resets the client singletons and stops the
        // service, so a replaced command does not reach the next row.
        kvtest::DiskTestService env;
        Shape shape = c.shape;
        // Takes the place of the service's own answer for this command. The shape is captured by
        // value, so the handler does not depend on the loop's row.
        env.service->registerCommand(c.command, [shape](cloudsvc::CloudService&, const cloudsvc::PortalRequest&) {
            return replyOf(shape);
        });
        auto r = std::make_shared<Recorder>();
        // The request itself is accepted; the failure is heard through the callback, not in the
        // return value.
        EXPECT_GT(c.call(CkFeedBox::instance(), env.userId, r), 0) << c.name;
        EXPECT_TRUE(env.pump([&] { return r->calls > 0; })) << c.name;
        EXPECT_EQ(r->calls, 1) << c.name;
        EXPECT_EQ(r->code, c.code) << c.name;
        EXPECT_FALSE(r->result) << c.name;
    }
}
