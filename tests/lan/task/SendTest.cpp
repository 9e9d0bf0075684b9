// The sending side of a push: offers and file bodies go to a peer's server played by the test.
#include <gtest/gtest.h>

#include <atomic>

#include "RawPeer.h"
#include "TempHome.h"
#include "lan/LwSpider.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/http/LwHttpInterface.h"
#include "lan/processor/LwShakeFile.h"
#include "lan/task/LwTaskManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace {

// Fixture that runs the real sending code against a peer played by the test on loopback.
// Databases, spider, HTTP interface and notification centre are process-wide, so SetUp() brings
// them to a fresh state and TearDown() takes them down again, keeping one test's tasks and
// observers out of the next. Two observers turn the finish and reject notifications into counters,
// which the tests wait on while they run the main loop.
class Sending : public ::testing::Test {
protected:
    void SetUp() override {
        core::setLogEnabled(false);
        // The observers below capture this fixture by pointer, so none may outlive its test; they
        // are removed here and again in TearDown().
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        SMPDbUtil::releaseDefault();
        SMPDbUtil::defaultSMPDb().createDatabase();
        LwSpider::resetForTesting();
        LwHttpInterface::resetForTesting();
        // Port 0 is the usual way to let the system pick a free port, which avoids clashes with
        // other processes. It has to be set before startServer() to count for this start.
        core::Settings::instance().set("lan.http.port", "127.0.0.1:0");
        LwHttpInterface::instance().startServer();
        auto& nc = core::NotificationCenter::defaultCenter();
        // The counter goes up before the other two fields are written. A test that waits on
        // mFinished and then reads mLast therefore depends on this handler running on the main
        // loop, the same one runUntil() drives.
        nc.addObserver("kv_app_file_transfer_finish", [this](const core::Notification& n) {
            ++mFinished;
            mFinishedOnMain = core::RunLoop::main().isCurrent();
            // The pointer form of any_cast gives null for another type instead of throwing, so
            // mLast then simply keeps its old value.
            if (auto* t = std::any_cast<LwTaskInfoPtr>(&n.object)) mLast = *t;
        });
        nc.addObserver("kv_app_file_transfer_reject", [this](const core::Notification& n) {
            ++mRejected;
            if (auto* t = std::any_cast<LwTaskInfoPtr>(&n.object)) mLast = *t;
        });
    }
    void TearDown() override {
        LwSpider::resetForTesting();
        LwHttpInterface::resetForTesting();
        // Drops what is still queued on the main loop after the spider and the HTTP interface are
        // reset, so that it does not run within a later test.
        core::RunLoop::main().clearForTesting();
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        SMPDbUtil::releaseDefault();
        core::setLogEnabled(true);
    }

    // Describes the test's own server as a peer. The id is fixed because tests look up the task
    // controller by the same string.
    std::shared_ptr<LwPeer> peerAt(int port) {
        auto p = LwPeer::create();
        p->mPeerId = "112233445566";
        p->mIp = "127.0.0.1";
        p->mPort = std::to_string(port);
        p->mDeviceType = 1;
        return p;
    }

    // Writes a source file under the temporary home and returns its full path. The length comes
    // from the string, so empty content makes a file of zero bytes.
    std::string makeFile(const std::string& name, const std::string& content) {
        const std::string path = mHome.path() + "/src/" + name;
        core::files::createDirectory(mHome.path() + "/src", true);
        core::files::writeFile(path, content.data(), content.size());
        return path;
    }

    std::vector<LwFileInfoPtr> rows(const LwToken& token) {
        auto task = LwTaskManager::taskManager()->getTaskListForPeerId("112233445566");
        std::vector<LwFileInfoPtr> out;
        if (!task) return out;
        for (const auto& t : *task) {
            for (const auto& f : t->files()) out.push_back(f);
        }
        return out;
    }

    kvtest::TempHome mHome;
    std::atomic<int> mFinished{0}, mRejected{0};
    bool mFinishedOnMain = false;
    LwTaskInfoPtr mLast;
};

TEST_F(Sending, FilesArePostedOneAfterAnotherLastOfferedFirst) {
    rawpeer::Server peer([](const rawpeer::Request&) { return 200; });
    // The three files cover a plain name, an empty body with a space in the name, and a multi-byte
    // name with a large body. In the request path each UTF-8 byte outside ASCII becomes its own
    // escape, so the two characters of the last name give six.
    const std::vector<std::string> paths = {makeFile("a.txt", "alpha"), makeFile("b c.jpg", ""),
                                            makeFile("名字.mp3", std::string(200000, 'z'))};
    LwSpider::defaultSpider().sendFiles(paths, peerAt(peer.port()));
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return mFinished.load() == 1; }, core::seconds(20)));
    EXPECT_TRUE(mFinishedOnMain);

    auto reqs = peer.requests();
    // One offer plus three bodies; reqs[0] is the offer, so bodies start at index 1.
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].path, "/ov_server_info?cmd");
    EXPECT_NE(reqs[0].body.find("send_file_req"), std::string::npos);
    // The list holds the offered files in reverse order, so the last offered goes first.
    EXPECT_EQ(reqs[1].path, "/%E5%90%8D%E5%AD%97.mp3");
    EXPECT_EQ(reqs[1].body, std::string(200000, 'z'));
    EXPECT_EQ(reqs[2].path, "/b%20c.jpg");
    EXPECT_EQ(reqs[2].body, "");
    EXPECT_EQ(reqs[3].path, "/a.txt");
    EXPECT_EQ(reqs[3].body, "alpha");
    ASSERT_TRUE(mLast);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NE(reqs[i].head.find("transaction_id=" + mLast->mToken.getInnerToken()), std::string::npos);
    }
    // Read back from the table, so this checks what was stored and not only the task object passed
    // to the listener.
    auto stored = FileInfoTable::selectItemWhereTaskId(mLast->mToken.getInnerToken());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 3u);
    for (const auto& f : *stored) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kDone) << f->mName;
        EXPECT_EQ(f->mErrCode, 0);
        EXPECT_EQ(f->mType, LwTaskType::kSend);
    }
}

TEST_F(Sending, RefusalFailsEveryFileWithError1AndSendsNoBody) {
    // The offer itself gets the 400, so no body may follow it.
    rawpeer::Server peer([](const rawpeer::Request&) { return 400; });
    LwSpider::defaultSpider().sendFiles({makeFile("a.txt", "x"), makeFile("b.txt", "y")}, peerAt(peer.port()));
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return mRejected.load() == 1; }, core::seconds(20)));
    // Lets work already queued on the main loop run first; otherwise a stray body or a finish
    // notification could come after the checks below and go unnoticed.
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(peer.requests().size(), 1u);
    ASSERT_TRUE(mLast);
    EXPECT_EQ(mLast->mType, LwTaskType::kSend);
    auto stored = FileInfoTable::selectItemWhereTaskId(mLast->mToken.getInnerToken());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    for (const auto& f : *stored) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kFailed);
        EXPECT_EQ(f->mErrCode, LwErrCode::kRefused);
    }
    // The task the listeners hear of says what the stored rows say.
    ASSERT_EQ(mLast->mFileInfoList.size(), 2u);
    for (const auto& f : mLast->mFileInfoList) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kFailed) << f->mName;
        EXPECT_EQ(f->mErrCode, LwErrCode::kRefused) << f->mName;
    }
    EXPECT_EQ(mFinished.load(), 0);
}

TEST_F(Sending, BodyAnsweredOtherThan200FailsAndTheNextStarts) {
    // The offer's path is not /b.txt, so it is accepted. As the last offered, b.txt goes first,
    // which puts the failure before a.txt and shows that the queue moves on.
    rawpeer::Server peer([](const rawpeer::Request& r) { return r.path == "/b.txt" ? 404 : 200; });
    LwSpider::defaultSpider().sendFiles({makeFile("a.txt", "x"), makeFile("b.txt", "y")}, peerAt(peer.port()));
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return mFinished.load() == 1; }, core::seconds(20)));
    // One offer and two bodies: the 404 leads neither to a repeat of b.txt nor to a skip of a.txt.
    // The finish notification still comes although one file failed.
    EXPECT_EQ(peer.requests().size(), 3u);
    auto stored = FileInfoTable::selectItemWhereTaskId(mLast->mToken.getInnerToken());
    ASSERT_TRUE(stored);
    for (const auto& f : *stored) {
        EXPECT_EQ(f->mStatus, f->mName == "a.txt" ? LwFileStatus::kDone : LwFileStatus::kFailed) << f->mName;
        EXPECT_EQ(f->mErrCode, f->mName == "a.txt" ? 0 : LwErrCode::kFailed);
    }
}

TEST_F(Sending, AcceptedShareEndsAtOnceWithoutNotification) {
    rawpeer::Server peer([](const rawpeer::Request&) { return 200; });
    // A share is described by name, size and URL, so no file is created on disk for it.
    auto token = LwSpider::defaultSpider().shareFiles(
        {LwShakeFile::initWithFileName("movie.mp4", 12345, "http://192.0.2.1/movie.mp4")}, peerAt(peer.port()));
    EXPECT_FALSE(token.isNull());
    auto c = LwTaskManager::taskManager()->controllerForPeerId("112233445566");
    ASSERT_TRUE(c);
    // No finish notification is expected for a share, so the wait polls the controller's list
    // instead of a counter. The empty check guards tasks[0].
    ASSERT_TRUE(core::RunLoop::main().runUntil(
        [&] {
            auto tasks = c->getTaskInfoList();
            return !tasks.empty() && tasks[0]->isFinishTask();
        },
        core::seconds(20)));
    auto task = c->getTaskInfoList()[0];
    EXPECT_EQ(task->mType, LwTaskType::kShared);
    for (const auto& f : task->files()) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kDone);
        EXPECT_EQ(f->mName, "movie.mp4");
        EXPECT_EQ(f->mUrl, "http://192.0.2.1/movie.mp4");
    }
    auto reqs = peer.requests();
    // Only the offer goes out; the peer gets no body from this side.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_NE(reqs[0].body.find("type=\"2\""), std::string::npos);
    // Absence can only be checked once queued work has run, hence the drain before looking at the
    // counter.
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(mFinished.load(), 0);
}

TEST_F(Sending, UnreachablePeerFailsTheOfferWithError4) {
    int port;
    {
        // The server lives only within this block. Its port was really in use a moment ago and has
        // no listener once the block ends, so the offer meets a closed port.
        rawpeer::Server gone([](const rawpeer::Request&) { return 200; });
        port = gone.port();
    }
    auto token = LwSpider::defaultSpider().sendFiles({makeFile("a.txt", "x")}, peerAt(port));
    // The token is valid even though the peer cannot be reached; the failure shows later in the
    // status of the task's files, not in the return value.
    EXPECT_FALSE(token.isNull());
    auto c = LwTaskManager::taskManager()->controllerForPeerId("112233445566");
    ASSERT_TRUE(c);
    ASSERT_TRUE(core::RunLoop::main().runUntil(
        [&] {
            auto tasks = c->getTaskInfoList();
            return !tasks.empty() && tasks[0]->isFinishTask();
        },
        core::seconds(30)));
    auto tasks = c->getTaskInfoList();
    for (const auto& f : tasks[0]->files()) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kFailed);
        EXPECT_EQ(f->mErrCode, LwErrCode::kFailed);
    }
}

}  // namespace

// A name with the characters that end a URL path ("#", "?") or start an escape ("%") reaches
// the peer whole: each is escaped once, so one decode on the other side gives the name back.
TEST_F(Sending, NamesWithHashQuestionMarkAndPercentArePostedWhole) {
    rawpeer::Server peer([](const rawpeer::Request&) { return 200; });
    const std::vector<std::string> paths = {makeFile("a#1.txt", "one"), makeFile("why?.txt", "two"),
                                            makeFile("100%.txt", "three")};
    LwSpider::defaultSpider().sendFiles(paths, peerAt(peer.port()));
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return mFinished.load() == 1; }, core::seconds(20)));

    auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 4u);
    // The percent sign is byte 0x25, so "100%.txt" becomes "100%25.txt"; escaping twice would give
    // "100%2525.txt". It is at index 1 because the last offered file follows the offer directly.
    EXPECT_EQ(reqs[1].path, "/100%25.txt");
    EXPECT_EQ(reqs[1].body, "three");
    EXPECT_EQ(reqs[2].path, "/why%3F.txt");
    EXPECT_EQ(reqs[2].body, "two");
    // Here the escape is %23 and the 1 after it belongs to the name: "a#1.txt" becomes
    // "a%231.txt".
    EXPECT_EQ(reqs[3].path, "/a%231.txt");
    EXPECT_EQ(reqs[3].body, "one");
}
