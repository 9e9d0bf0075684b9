// Uploads against the reference service: the commit, the streamed body with its cookies, the
// status queries on the manual clock, their limit, stop, and a 100 MB round trip.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "../file/DiskTestService.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkUploadTask.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"

using namespace cloud;

namespace {

struct UploadRecorder : ICkUploadListenner {
    std::vector<std::pair<uint32_t, int32_t>> calls;
    void onUploadCompleted(uint32_t taskId, int32_t errCode) override { calls.emplace_back(taskId, errCode); }
};

// The unnamed namespace keeps this type apart from the one of the same name in the download tests,
// which records task ids as well.
struct DownloadRecorder : ICkDownloadListenner {
    std::vector<int32_t> codes;
    void onDownloadCompleted(uint32_t, int32_t errCode) override { codes.push_back(errCode); }
};

class Upload : public ::testing::Test {
protected:
    // env is declared before clock, so the service is set up before the manual clock is installed.
    // From then on task timers move only when a test advances the clock.
    Upload() : clock(core::ManualClock::install()) {}

    // The same size and seed give the same bytes, and the same name overwrites the earlier file.
    // Size 0 makes an empty file.
    std::string localFile(const std::string& name, size_t size, uint32_t seed) {
        std::string path = env.home.path() + "/" + name;
        core::Bytes b(size);
        std::mt19937 gen(seed);
        for (size_t i = 0; i < size; i += 4) {
            uint32_t v = gen();
            // Each generator value fills four bytes, lowest first. The second condition guards the
            // tail when the size is not a multiple of 4: for size 10 the last round starts at 8
            // and writes only bytes 8 and 9.
            for (size_t k = 0; k < 4 && i + k < size; ++k) b[i + k] = static_cast<uint8_t>(v >> (8 * k));
        }
        EXPECT_TRUE(core::files::writeFile(path, b.data(), b.size()));
        return path;
    }
    // Answers 0 when the record is gone. Statuses are mask bits, so 0 cannot be mistaken for one
    // of them.
    uint32_t status(uint32_t id) {
        auto info = CkTaskManager::getUploadTaskInfo(id);
        return info ? info->mStatus.load() : 0;
    }
    // Fetches the whole journal again on each call. Callers get a copy, so a loop over the result
    // is not disturbed by a later fetch.
    nlohmann::json entries() {
        mJournal = env.service->journal(0);
        return mJournal["entries"];
    }
    // Journal entries of the service whose path is path (and, for the portal, whose command is cmd).
    int count(const std::string& path, const std::string& cmd = "") {
        int n = 0;
        for (auto& e : entries()) {
            if (e["path"] != path) continue;
            if (!cmd.empty() && (!e.contains("command") || e["command"] != cmd)) continue;
            ++n;
        }
        return n;
    }
    // Answers the text of the last matching entry in the journal, or an empty string while there
    // is none, so it can be polled until the request appears.
    std::string plainOf(const std::string& cmd) {
        std::string last;
        for (auto& e : entries())
            if (e.contains("command") && e["command"] == cmd && e.contains("plain")) last = e["plain"];
        return last;
    }
    // Runs one upload to its end, moving the clock on whenever it waits for a status query.
    int32_t finish(uint32_t id, UploadRecorder& r) {
        auto task = CkTaskManager::uploadManager()->getTaskByTaskId(id);
        auto upload = std::dynamic_pointer_cast<CkUploadTask>(task);
        // The 200 rounds exceed the 150 queries a task makes, so an upload that is never settled
        // still reaches its own end before this loop gives up. If the id has no upload task, the
        // loop is skipped and the call count check below reports it.
        for (int i = 0; i < 200 && upload && r.calls.empty(); ++i) {
            env.pump([&] { return !r.calls.empty() || upload->isWaitingForQuery(); }, 60);
            if (!r.calls.empty()) break;
            clock->advanceSeconds(CkUploadTask::kQueryIntervalSeconds);
            // Waits until the due query has left the waiting state. Otherwise the next round could
            // find the task still waiting and move the clock twice for one query.
            env.pump([&] { return !r.calls.empty() || !upload->isWaitingForQuery(); }, 5);
        }
        EXPECT_EQ(r.calls.size(), 1u);
        // -12345 stands for "no callback came" and differs from the codes the tests expect.
        return r.calls.empty() ? -12345 : r.calls[0].second;
    }

    kvtest::DiskTestService env;
    std::shared_ptr<core::ManualClock> clock;
    nlohmann::json mJournal;
};

}  // namespace

TEST_F(Upload, HundredMegabytesUpAndDownByteForByte) {
    std::string local = localFile("big.bin", 100u * 1024 * 1024, 7);
    auto r = std::make_shared<UploadRecorder>();
    uint32_t id = CkTaskManager::startUploadTaskByFile(local, "/big/one.bin", env.userId, "", r);
    EXPECT_EQ(finish(id, *r), 0);
    EXPECT_EQ(r->calls[0].first, id);
    auto info = CkTaskManager::getUploadTaskInfo(id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mStatus.load(), uint32_t{kCkRunnerSucceeded});
    EXPECT_EQ(info->mProgress.load(), 100);
    EXPECT_EQ(info->mErrCode.load(), 0);
    // The journal notes a request after its answer went out: wait for it.
    env.pump([&] { return count("/disk/upload") > 0; }, 30);
    EXPECT_EQ(count("/disk/upload"), 1);

    auto node = env.disk().stat(env.userId, "/big/one.bin");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->status, 0);
    EXPECT_EQ(node->size, 100u * 1024 * 1024);
    auto d = std::make_shared<DownloadRecorder>();
    // The download goes to the same cloud path. Its mirror file does not exist yet, because the
    // upload read from a local file elsewhere, so the finished download can be moved into place.
    CkTaskManager::startDownloadTaskByUrl(env.service->baseUrl() + "/disk/file/" + node->nodeId, "/big/one.bin",
                                          env.userId, d);
    ASSERT_TRUE(env.pump([&] { return !d->codes.empty(); }, 120));
    EXPECT_EQ(d->codes[0], 0);
    std::string mirror = *CkFileManager().getUserFilePath(env.userId, "/big/one.bin");
    EXPECT_TRUE(*core::files::readFile(mirror) == *core::files::readFile(local));
    EXPECT_FALSE(core::files::exists(mirror + "~tmp"));
}

TEST_F(Upload, KnownContentNeedsNoBodyAndPathsAreEscaped) {
    std::string local = localFile("same.bin", 70000, 8);
    auto first = std::make_shared<UploadRecorder>();
    EXPECT_EQ(finish(CkTaskManager::startUploadTaskByFile(local, "/one.bin", env.userId, "", first), *first), 0);
    auto cid = cloudsvc::DiskStore::fileCid(local);
    ASSERT_TRUE(cid);
    auto second = std::make_shared<UploadRecorder>();
    // The first upload passes no content id, while this one passes the id of the same bytes. The
    // service recognises the content and asks for no body.
    uint32_t id = CkTaskManager::startUploadTaskByFile(local, "/a&b<c>.bin", env.userId, *cid, second);
    EXPECT_EQ(finish(id, *second), 0);
    EXPECT_TRUE(env.disk().stat(env.userId, "/a&b<c>.bin"));
    // The journal notes a request after its answer went out, in no fixed order: wait for the
    // first file's body and the second file's last query.
    env.pump([&] {
        return count("/disk/upload") > 0 && plainOf("query_req").find("a&amp;b") != std::string::npos;
    }, 30);
    EXPECT_EQ(count("/disk/upload"), 1);  // the second file's body was never sent
    std::string commit = plainOf("commit_req");
    std::string query = plainOf("query_req");
    // The path is escaped inside the XML attribute, yet the service stored the file under its
    // plain name, as the stat above shows.
    EXPECT_NE(query.find("path=\"/a&amp;b&lt;c&gt;.bin\""), std::string::npos) << query;
    // No body went out, so no transfer was opened: the query names the file by its path alone.
    EXPECT_NE(query.find("transaction_id=\"\""), std::string::npos) << query;
    EXPECT_NE(commit.find("gcid=\"\""), std::string::npos);
}

TEST_F(Upload, CookiesOfTheBodyPost) {
    std::string local = localFile("c.bin", 1000, 9);
    auto r = std::make_shared<UploadRecorder>();
    EXPECT_EQ(finish(CkTaskManager::startUploadTaskByFile(local, "/c.bin", env.userId, "", r), *r), 0);
    for (auto& e : entries()) {
        if (e["path"] != "/disk/upload") continue;
        // The file travels as a single chunk, so the chunk size equals the file size of 1000 and
        // the sequence number is 0. The transaction and node ids come from the commit reply, so
        // only their presence can be checked.
        auto& c = e["cookies"];
        EXPECT_EQ(c["userid"], env.userId);
        EXPECT_EQ(c["peerid"], Util::getPeerId());
        EXPECT_EQ(c["encrypttype"], "0");
        EXPECT_EQ(c["iscompress"], "0");
        EXPECT_EQ(c["filesize"], "1000");
        EXPECT_EQ(c["chunksize"], "1000");
        EXPECT_EQ(c["chunkseq"], "0");
        EXPECT_FALSE(c["transactionid"].get<std::string>().empty());
        EXPECT_FALSE(c["nodeid"].get<std::string>().empty());
        EXPECT_EQ(e["headers"]["Content-Length"], "1000");
    }
}

TEST_F(Upload, QueriesGoOnWhileWaitingAndStopAfterOneHundredFifty) {
    // Node statuses 6 and 1 both mean that the task goes on asking. After the three scripted
    // answers the service keeps answering 1, so only the limit on queries can end the upload.
    std::vector<int> script{6, 1, 6};
    std::atomic<int> queries{0};  // counted on the service's thread, read on this one
    env.service->registerCommand("query_req", [&](cloudsvc::CloudService&, const cloudsvc::PortalRequest&) {
        cloudsvc::PortalReply reply;
        const int n = queries++;
        int s = n < static_cast<int>(script.size()) ? script[n] : 1;
        reply.response.add("node").set("status", std::to_string(s));
        return reply;
    });
    std::string local = localFile("q.bin", 10, 3);
    auto r = std::make_shared<UploadRecorder>();
    uint32_t id = CkTaskManager::startUploadTaskByFile(local, "/q.bin", env.userId, "", r);
    ASSERT_TRUE(env.pump([&] { return status(id) == kCkRunnerVerifying; }));
    auto task = std::dynamic_pointer_cast<CkUploadTask>(CkTaskManager::uploadManager()->getTaskByTaskId(id));
    ASSERT_TRUE(task);
    for (int i = 1; i <= 150; ++i) {
        EXPECT_TRUE(r->calls.empty());
        EXPECT_EQ(status(id), uint32_t{kCkRunnerVerifying});
        // 3.9 and 0.1 seconds make up one interval of 4. After the first step the count must still
        // be i - 1, and after the second it must be i. The short pump in between gives a query
        // sent too early the chance to be noticed.
        clock->advanceSeconds(3.9);
        env.pump([] { return false; }, 0.002);
        ASSERT_EQ(queries.load(), i - 1);  // not before 4 seconds
        clock->advanceSeconds(0.1);
        // The last round has no next query to wait for: the 150th reply ends the upload, so the
        // callback is awaited instead.
        ASSERT_TRUE(env.pump([&] { return queries == i && (i < 150 || !r->calls.empty()); })) << i;
        if (i < 150) {
            // The reply is handled (and the next query scheduled) once the task holds no request.
            ASSERT_TRUE(env.pump([&] { return task->mQueryCount == i && task->isWaitingForQuery(); }));
        }
    }
    ASSERT_TRUE(env.pump([&] { return !r->calls.empty(); }));
    EXPECT_EQ(r->calls[0].second, -1);
    EXPECT_EQ(status(id), uint32_t{kCkRunnerFailed});
    // Eight seconds cover two more intervals. A query still scheduled after the failure would
    // raise the count to 151 or more.
    clock->advanceSeconds(8);
    env.pump([] { return false; }, 0.05);
    EXPECT_EQ(queries.load(), 150);
}

// Status 4 ends the upload with 0, while 5 and 0 end it with -1. All three are final after one
// query, unlike the statuses that keep a task waiting.
TEST_F(Upload, NodeStatusDecidesTheOutcome) {
    struct Case {
        int nodeStatus;
        int32_t code;
    } cases[] = {{4, 0}, {5, -1}, {0, -1}};
    for (const auto& c : cases) {
        // Replaces the handler of the previous case. c is captured by value, because the handler
        // stays registered after this round of the loop is over.
        env.service->registerCommand("query_req", [c](cloudsvc::CloudService&, const cloudsvc::PortalRequest&) {
            cloudsvc::PortalReply reply;
            reply.response.add("node").set("status", std::to_string(c.nodeStatus));
            return reply;
        });
        auto r = std::make_shared<UploadRecorder>();
        uint32_t id = CkTaskManager::startUploadTaskByFile(localFile("n.bin", 0, 1), "/n" + std::to_string(c.nodeStatus),
                                                           env.userId, "", r);
        EXPECT_EQ(finish(id, *r), c.code) << c.nodeStatus;
    }
}

TEST_F(Upload, StopWhileWaitingWithdrawsTheQuery) {
    auto r = std::make_shared<UploadRecorder>();
    uint32_t id = CkTaskManager::startUploadTaskByFile(localFile("s.bin", 0, 1), "/s.bin", env.userId, "", r);
    // Verifying means that the commit is done and the first query waits on the clock, so the stop
    // arrives before any query was sent.
    ASSERT_TRUE(env.pump([&] { return status(id) == kCkRunnerVerifying; }));
    CkTaskManager::stopUploadTask(id);
    EXPECT_FALSE(CkTaskManager::getUploadTaskInfo(id));
    // Goes well past the 4-second interval, so a query timer that survived the stop would fire and
    // show up in the journal.
    clock->advanceSeconds(10);
    env.pump([] { return false; }, 0.1);
    EXPECT_EQ(count("/wireless_interface_netdisk", "query_req"), 0);
    // Stopping is the caller's own decision, so the listener is not told about it.
    EXPECT_TRUE(r->calls.empty());
}

TEST_F(Upload, VerifyingUploadsFreeTheirPlaces) {
    auto r = std::make_shared<UploadRecorder>();
    std::vector<uint32_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(CkTaskManager::startUploadTaskByFile(localFile("v" + std::to_string(i), 0, 1),
                                                           "/v" + std::to_string(i), env.userId, "", r));
    // The clock stands still, so no upload can get past Verifying. All five being there together
    // shows that a verifying upload does not hold back the ones queued behind it.
    ASSERT_TRUE(env.pump([&] {
        auto v = CkTaskManager::getUploadTaskInfoListForState(kCkRunnerVerifying);
        return v && v->size() == 5;
    }));
    // Every task scheduled its query at the same clock time, so a single step of 4 seconds makes
    // all five due.
    clock->advanceSeconds(4);
    ASSERT_TRUE(env.pump([&] { return r->calls.size() == 5; }));
    for (auto& call : r->calls) EXPECT_EQ(call.second, 0);
}

// The code the listener gets tells where the upload failed: the HTTP status of the body POST, the
// status of the portal reply, the status of the action inside that reply, or -1 when the client
// itself refuses to go on.
TEST_F(Upload, FailuresOfCommitAndBody) {
    // The body POST answered 500: reported as is, and no status query follows.
    env.service->addFault({"/disk/upload", 0, 500, 0, false, 1});
    auto r500 = std::make_shared<UploadRecorder>();
    uint32_t id = CkTaskManager::startUploadTaskByFile(localFile("f.bin", 100, 2), "/f.bin", env.userId, "", r500);
    ASSERT_TRUE(env.pump([&] { return !r500->calls.empty(); }));
    EXPECT_EQ(r500->calls[0].second, 500);
    EXPECT_EQ(status(id), uint32_t{kCkRunnerFailed});
    // Longer than one query interval, so a query scheduled in spite of the failure would have been
    // sent by now.
    clock->advanceSeconds(5);
    env.pump([] { return false; }, 0.05);
    EXPECT_EQ(count("/wireless_interface_netdisk", "query_req"), 0);

    // A refused commit: the portal's status.
    env.service->addFault({"commit_req", 503, 0, 0, false, 1});
    auto refused = std::make_shared<UploadRecorder>();
    CkTaskManager::startUploadTaskByFile(localFile("g.bin", 100, 2), "/g.bin", env.userId, "", refused);
    ASSERT_TRUE(env.pump([&] { return !refused->calls.empty(); }));
    EXPECT_EQ(refused->calls[0].second, 503);

    // An action refused (the path is a folder): its status.
    ASSERT_EQ(env.disk().makeDir(env.userId, "/dir"), 0);
    auto taken = std::make_shared<UploadRecorder>();
    CkTaskManager::startUploadTaskByFile(localFile("h.bin", 100, 2), "/dir", env.userId, "", taken);
    ASSERT_TRUE(env.pump([&] { return !taken->calls.empty(); }));
    EXPECT_EQ(taken->calls[0].second, cloudsvc::DiskStore::kExists);

    // The body would go to a host that is not a configured cloud host: refused.
    env.service->registerCommand("commit_req", [](cloudsvc::CloudService&, const cloudsvc::PortalRequest&) {
        cloudsvc::PortalReply reply;
        reply.response.add("action").set("status", "0").set("need_upload", "true").set("url", "http://127.0.0.2:9/up");
        return reply;
    });
    auto elsewhere = std::make_shared<UploadRecorder>();
    CkTaskManager::startUploadTaskByFile(localFile("i.bin", 100, 2), "/i.bin", env.userId, "", elsewhere);
    ASSERT_TRUE(env.pump([&] { return !elsewhere->calls.empty(); }));
    EXPECT_EQ(elsewhere->calls[0].second, -1);
}

TEST_F(Upload, RepliesWithoutAReadableStatusFailWithMinusOne) {
    // Builds the result a loader would deliver after parsing a reply. The command is copied first,
    // because the type is written into it next to the fields of the case.
    auto parsed = [](const char* type, const nlohmann::json& command) {
        auto result = std::make_shared<CkDataLoaderResult>();
        nlohmann::json c = command;
        c["type"] = type;
        result->mParseResult = {{"Vantrel", {{"Command", c}}}};
        return result;
    };
    // Each reply lacks a status at some level or has one that is not a number. "4x" is the telling
    // one: a lenient conversion would read 4, the status that means success, so the whole text has
    // to be numeric.
    struct Case {
        const char* name;
        bool commit;  // the answer to the commit, else to a status query
        nlohmann::json command;
    } cases[] = {
        {"query without status", false, nlohmann::json::object()},
        {"query status not a number", false, {{"status", "ok"}}},
        {"query status empty", false, {{"status", ""}}},
        {"query 200 whose node status is not a number", false,
         {{"status", "200"}, {"Response", {{"node", {{"status", "4x"}}}}}}},
        {"commit 200 without its action", true, {{"status", "200"}}},
        {"commit action without status", true, {{"status", "200"}, {"Response", {{"action", {{"need_upload", "false"}}}}}}},
    };
    for (const auto& c : cases) {
        auto info = std::make_shared<CkTaskInfo>();
        info->mCloudPath = "/r.bin";
        auto r = std::make_shared<UploadRecorder>();
        // The task is never queued or started. The reply handlers are called directly, so the
        // callback has to come during the call, and no run loop is turned before the checks.
        auto task = std::make_shared<CkUploadTask>(info, "", localFile("r.bin", 1, 1), r);
        if (c.commit)
            task->onAddFile(parsed("commit_resp", c.command));
        else
            task->onQueryFile(parsed("query_resp", c.command));
        // Exactly one call: a reply that cannot be read must neither go unreported nor be reported
        // twice.
        ASSERT_EQ(r->calls.size(), 1u) << c.name;
        EXPECT_EQ(r->calls[0].second, -1) << c.name;
        EXPECT_EQ(info->mStatus.load(), uint32_t{kCkRunnerFailed}) << c.name;
        // An unreadable answer to a query ends the upload instead of leading to another query.
        EXPECT_FALSE(task->isWaitingForQuery()) << c.name;
    }
}

// A file queued for another account than the session's is refused before anything is sent: the
// listener hears -1 after it has the task id, and the service sees no commit.
TEST_F(Upload, AFileOfAnotherAccountThanTheSessionIsRefusedBeforeAnythingIsSent) {
    auto r = std::make_shared<UploadRecorder>();
    const uint32_t id =
        CkTaskManager::startUploadTaskByFile(localFile("theirs.bin", 100, 3), "/theirs.bin", "someone-else", "", r);
    EXPECT_NE(id, 0u);
    // The refusal is already certain at this point, yet it is not reported from inside the start
    // call. The caller would otherwise hear of a task whose id it does not have yet.
    EXPECT_TRUE(r->calls.empty());
    ASSERT_TRUE(env.pump([&] { return !r->calls.empty(); }));
    EXPECT_EQ(r->calls[0], std::make_pair(id, -1));
    // Leaves time for a commit sent by mistake to reach the journal, so the zero below is not
    // simply read too early.
    env.pump([] { return false; }, 0.1);
    EXPECT_EQ(count("/wireless_interface_netdisk", "commit_req"), 0);
    EXPECT_FALSE(env.disk().stat(env.userId, "/theirs.bin"));
}
