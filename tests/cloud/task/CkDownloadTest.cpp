// Downloads into the mirror against the reference service (and a bare server for replies the
// service never gives): every outcome code, the temporary file, three at a time, stop.
#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <random>
#include <thread>

#include "../file/DiskTestService.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkDownloader.h"
#include "platform/foundation/FileManager.h"

using namespace cloud;

namespace {

struct DownloadRecorder : ICkDownloadListenner {
    std::vector<std::pair<uint32_t, int32_t>> calls;
    std::function<void(uint32_t)> during;
    void onDownloadCompleted(uint32_t taskId, int32_t errCode) override {
        calls.emplace_back(taskId, errCode);
        if (during) during(taskId);
    }
};

core::Bytes randomBytes(size_t n, uint32_t seed) {
    core::Bytes b(n);
    std::mt19937 gen(seed);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

class Download : public ::testing::Test {
protected:
    // Stores bytes at path on the service and answers the download URL.
    std::string put(const std::string& path, const core::Bytes& bytes) {
        auto grant = env.disk().addFile(env.userId, path, "", "", bytes.size(), true);
        EXPECT_EQ(grant.status, 0);
        if (grant.needUpload) {
            int status = env.disk().receiveBody(env.userId, grant.transactionId, grant.nodeId, bytes.size(),
                                                [&bytes](const std::function<bool(const char*, size_t)>& sink) {
                                                    return sink(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                                                });
            EXPECT_EQ(status, 200);
        }
        return env.service->baseUrl() + "/disk/file/" + grant.nodeId;
    }
    std::string mirror(const std::string& cloudPath) {
        return *CkFileManager().getUserFilePath(env.userId, cloudPath);
    }
    int32_t runOne(const std::string& url, const std::string& cloudPath) {
        auto r = std::make_shared<DownloadRecorder>();
        uint32_t id = CkTaskManager::startDownloadTaskByUrl(url, cloudPath, env.userId, r);
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(env.pump([&] { return !r->calls.empty(); }));
        EXPECT_EQ(r->calls.size(), 1u);
        if (r->calls.empty()) return -12345;
        EXPECT_EQ(r->calls[0].first, id);
        return r->calls[0].second;
    }

    kvtest::DiskTestService env;
};

}  // namespace

TEST_F(Download, FileArrivesWholeInTheMirrorAndTheRecordStaysVisibleDuringTheCall) {
    auto bytes = randomBytes(300000, 1);
    std::string url = put("/docs/a b.bin", bytes);
    auto r = std::make_shared<DownloadRecorder>();
    std::shared_ptr<CkTaskInfo> seen;
    r->during = [&](uint32_t id) { seen = CkTaskManager::getDownloadTaskInfo(id); };
    uint32_t id = CkTaskManager::startDownloadTaskByUrl(url, "/docs/a b.bin", env.userId, r);
    ASSERT_TRUE(env.pump([&] { return !r->calls.empty(); }));
    EXPECT_EQ(r->calls[0], std::make_pair(id, 0));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->mFileSize.load(), bytes.size());
    // Pieces counted before the size reached the record do not move the progress, so the
    // count may fall short of the size, never past it.
    EXPECT_LE(seen->mAllCompletedSize.load(), bytes.size());
    EXPECT_LE(seen->mProgress.load(), 100);
    EXPECT_EQ(seen->mLocalPath, mirror("/docs/a b.bin"));
    EXPECT_FALSE(CkTaskManager::getDownloadTaskInfo(id));  // gone once it ended
    EXPECT_EQ(*core::files::readFile(mirror("/docs/a b.bin")), bytes);
    EXPECT_FALSE(core::files::exists(mirror("/docs/a b.bin") + "~tmp"));
}

TEST_F(Download, FailureCodes) {
    std::string url = put("/x.bin", randomBytes(5000, 2));

    // A status other than 200 passes through; nothing is written.
    EXPECT_EQ(runOne(env.service->baseUrl() + "/disk/file/00000000000000000000000000000000", "/missing.bin"), 404);
    EXPECT_FALSE(core::files::exists(mirror("/missing.bin") + "~tmp"));

    // The destination exists: the body is fetched whole, then not moved (both files stay).
    ASSERT_TRUE(CkFileManager::createFile(mirror("/x.bin")));
    EXPECT_EQ(runOne(url, "/x.bin"), CkDownloader::kNotMoved);
    EXPECT_EQ(core::files::fileSize(mirror("/x.bin")), 0);
    EXPECT_EQ(core::files::fileSize(mirror("/x.bin") + "~tmp"), 5000);

    // The connection goes in the middle of the body: the part stays in the temporary file.
    env.service->addFault({"/disk/file/", 0, 0, 0, true, 1});
    EXPECT_EQ(runOne(url, "/y.bin"), CkDownloader::kNotCompleted);
    EXPECT_TRUE(core::files::exists(mirror("/y.bin") + "~tmp"));
    EXPECT_FALSE(core::files::exists(mirror("/y.bin")));
}

TEST_F(Download, ReplyWithoutLengthEndsWith2000AndNoTemporaryFile) {
    httplib::Server bare;
    bare.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            sink.write("abc", 3);
            sink.done();
            return true;
        });
    });
    bare.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    int port = bare.bind_to_any_port("127.0.0.1");
    std::thread t([&] { bare.listen_after_bind(); });
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(runOne(base + "/chunked", "/c.bin"), CkDownloader::kNoSize);
    EXPECT_EQ(runOne(base + "/empty", "/e.bin"), CkDownloader::kNoSize);
    EXPECT_FALSE(core::files::exists(mirror("/c.bin") + "~tmp"));
    EXPECT_FALSE(core::files::exists(mirror("/e.bin") + "~tmp"));
    bare.stop();
    t.join();
}

TEST_F(Download, ThreeAtATimeAndStopCallsNobody) {
    std::vector<std::string> urls;
    for (int i = 0; i < 5; ++i) urls.push_back(put("/n" + std::to_string(i), randomBytes(1000, 10 + i)));
    env.service->addFault({"/disk/file/", 0, 0, 600, false, -1});
    auto r = std::make_shared<DownloadRecorder>();
    std::vector<uint32_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(CkTaskManager::startDownloadTaskByUrl(urls[i], "/n" + std::to_string(i), env.userId, r));
    auto running = CkTaskManager::getDownloadTaskInfoListForState(kCkRunnerRunning);
    auto waiting = CkTaskManager::getDownloadTaskInfoListForState(kCkRunnerWaiting);
    ASSERT_TRUE(running && waiting);
    EXPECT_EQ(running->size(), 3u);
    EXPECT_EQ(waiting->size(), 2u);
    CkTaskManager::stopDownloadTask(ids[0]);
    EXPECT_FALSE(CkTaskManager::getDownloadTaskInfo(ids[0]));
    running = CkTaskManager::getDownloadTaskInfoListForState(kCkRunnerRunning);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->size(), 3u);  // the fourth took the stopped one's place
    ASSERT_TRUE(env.pump([&] { return r->calls.size() == 4; }));
    env.pump([] { return false; }, 0.3);
    EXPECT_EQ(r->calls.size(), 4u);
    for (auto& [id, code] : r->calls) {
        EXPECT_NE(id, ids[0]);
        EXPECT_EQ(code, 0);
    }
    EXPECT_FALSE(core::files::exists(mirror("/n0")));
}

TEST_F(Download, CloudPathsThatWouldLeaveTheMirrorAreRefused) {
    auto r = std::make_shared<DownloadRecorder>();
    for (const char* path : {"/../escape", "relative", "/a/../../b", "/a//b", ""}) {
        EXPECT_EQ(CkTaskManager::startDownloadTaskByUrl(env.service->baseUrl() + "/x", path, env.userId, r), 0u) << path;
    }
    EXPECT_EQ(CkTaskManager::startDownloadTaskByUrl(env.service->baseUrl() + "/x", "/ok", "../u", r), 0u);
    EXPECT_FALSE(CkTaskManager::getDownloadTaskInfoListForState(0xFF));
    // Each refusal still reaches the listener, never during the call, on the next pass of the
    // caller's run loop: a caller waiting for its callback is not left waiting.
    EXPECT_TRUE(r->calls.empty());
    core::RunLoop::main().runUntilIdle();
    ASSERT_EQ(r->calls.size(), 6u);
    for (auto& [id, code] : r->calls) {
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(code, CkDownloader::kTempNotCreated);
    }
}
