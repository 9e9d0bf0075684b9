// The receiving side of a push, end to end through the embedded server on loopback: the peer
// is played with plain sockets, time moves only by the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <set>

#include "RawPeer.h"
#include "TempHome.h"
#include "lan/LwSpider.h"
#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/db/TaskInfoTable.h"
#include "lan/http/LwHttpInterface.h"
#include "lan/processor/LwProcessorParser.h"
#include "lan/processor/LwShakeFileGroup.h"
#include "lan/task/LwTaskManager.h"
#include "lan/task/TaskCreator.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"

namespace {

// The peer id that the tests reuse in three places: in the Cookie of each request, as the first
// half of the LwToken that finds a task, and as the prefix that a transaction id must carry
// ("aabbccddeeff_...").
const char* kPeer = "aabbccddeeff";
// Base64 of "Peer".
const std::string kCookie = std::string("server_type=kal_verno; ip=127.0.0.1; kv_port=2146; peer_id=") + kPeer +
                            "; product_id=25; device_name=UGVlcg==";

// Stands in for the user. It decides an offer inside the callback itself, so a test sets accept
// beforehand and gets the decided reply straight from offer(). The plain fields are written in the
// callback, which the tests expect on the main loop's thread, the same thread that later reads
// them.
class Monitor : public ILwServerMonitor {
public:
    void onReceivedUploadFilesRequest(std::shared_ptr<LwShakeFileGroup> group, std::shared_ptr<LwDevice> device,
                                      std::shared_ptr<ILwServerMonitorSession> session) override {
        ++offers;
        // Recorded here because the request arrives on another thread; a test then checks that the
        // question was handed over to the main loop.
        onMainThread = core::RunLoop::main().isCurrent();
        lastDevice = device;
        session->responseWithChooise(accept);
    }
    bool accept = true;
    std::atomic<int> offers{0};
    bool onMainThread = false;
    std::shared_ptr<LwDevice> lastDevice;
};

// Runs fn on another thread while the main loop runs, as the real main thread would.
template <class F>
auto pumped(F fn) {
    // The client call blocks until the server replies, and the server may need the main loop to
    // decide. Calling fn on the test's own thread would leave nobody to run that loop. The 30 s
    // bound ends only the pumping: f.get() still waits for fn, and passes on its result or its
    // exception.
    auto f = std::async(std::launch::async, fn);
    core::RunLoop::main().runUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                   core::seconds(30));
    return f.get();
}

// Takes the first place where name is followed by "=", and reads up to a semicolon or the line
// end: from "transaction_id=p_1; x=2" it gives "p_1". A missing name gives an empty string, which
// tests use as "no id was sent".
std::string cookieValue(const std::string& head, const std::string& name) {
    auto p = head.find(name + "=");
    if (p == std::string::npos) return {};
    p += name.size() + 1;
    // When no terminator follows, find_first_of returns npos; npos - p is still far longer than
    // the string, and substr cuts it at the end, so a value in last place is read whole.
    return head.substr(p, head.find_first_of(";\r\n", p) - p);
}

// Gives each test a real server on loopback, a new engine, a manual clock and counters for the
// transfer notifications. Engine, server, database, notification centre and main loop are
// process-wide, so they are reset on both sides of a test; otherwise a task or observer of one
// test would show up in the next.
class Receiving : public ::testing::Test {
protected:
    void SetUp() override {
        core::setLogEnabled(false);
        // From here the time the engine's timers go by stands still until a test calls
        // advanceSeconds. The limits given to runUntil are real time and only bound how long a
        // test may hang.
        mClock = core::ManualClock::install();
        // Must come before the addObserver calls below, which it would otherwise wipe out.
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        SMPDbUtil::releaseDefault();
        SMPDbUtil::defaultSMPDb().createDatabase();
        LwSpider::resetForTesting();
        LwHttpInterface::resetForTesting();
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The
        // setting has to be in place before startServer, and the port really bound is asked for
        // afterwards.
        core::Settings::instance().set("lan.http.port", "127.0.0.1:0");
        LwHttpInterface::instance().startServer();
        mPort = LwHttpInterface::instance().listeningPort();
        // A fatal failure in SetUp makes the framework skip the test body, so no test goes on to
        // connect to a port that does not exist. TearDown still runs.
        ASSERT_GT(mPort, 0);
        mMonitor = std::make_shared<Monitor>();
        // The monitor belongs to the current engine, so it is set after the reset above. A test
        // that resets the engine and then makes another offer has to set it again.
        LwSpider::defaultSpider().setSpiderMonitor(mMonitor);
        auto& nc = core::NotificationCenter::defaultCenter();
        // These observers capture the fixture. TearDown removes them before the fixture is
        // destroyed, so none is called with a dangling pointer.
        nc.addObserver("kv_app_file_transfer_finish", [this](const core::Notification&) { ++mFinished; });
        nc.addObserver("kv_transfer_finish_update_ui", [this](const core::Notification&) { ++mFinishedUi; });
        nc.addObserver("kv_app_file_transfer_outtime", [this](const core::Notification&) { ++mOuttime; });
        nc.addObserver("kv_app_file_transfer_reject", [this](const core::Notification& n) {
            ++mRejected;
            // The flag starts as true, so a later check for false passes only if this observer ran
            // and saw a notification without an object.
            mRejectHadObject = n.object.has_value();
        });
    }

    // The order matters: the engine and the server stop first, then the work they left on the main
    // loop is dropped, then the observers that such work could notify, and last the database that
    // the engine writes to.
    void TearDown() override {
        LwSpider::resetForTesting();
        LwHttpInterface::resetForTesting();
        core::RunLoop::main().clearForTesting();
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        SMPDbUtil::releaseDefault();
        core::setLogEnabled(true);
    }

    // Offers the files; answers the transaction id of an accepted offer.
    rawpeer::Reply offer(const std::vector<std::string>& names, const std::vector<uint64_t>& sizes) {
        // The vectors run in parallel: names[i] is offered with sizes[i]. The whole reply is
        // returned, and tests take the id out of its head with cookieValue.
        const std::string xml = LwProcessorParser::xmlSendFileFromFilePathsRequest(names, sizes);
        return pumped([&] { return rawpeer::post("127.0.0.1", mPort, "/ov_server_info?cmd", kCookie, xml); });
    }

    // Posts one file's bytes as a complete request. The Cookie carries the fixed id "x", which no
    // accepted offer has, so a delivery that succeeds shows that the file is found without it. The
    // from address lets a test send the same Cookie from elsewhere.
    rawpeer::Reply body(const std::string& name, const std::string& bytes, const char* from = "127.0.0.1") {
        return pumped([&] {
            return rawpeer::post(from, mPort, "/" + rawpeer::escapePath(name), kCookie + "; transaction_id=x", bytes);
        });
    }

    // Looks up the task the engine holds in memory, not its database rows. The token needs both
    // the peer id and the transaction id, so this helper works only for offers made with kCookie.
    // The result is empty when there is no such task.
    LwTaskInfoPtr liveTask(const std::string& tid) {
        return LwTaskManager::taskManager()->getTaskByToken(LwToken(kPeer, tid));
    }

    // Compares the size too, because one offer may hold several files of the same name. It returns
    // the task's own record, not a copy, so a test can keep the pointer and watch status and
    // progress change. Null means no match.
    LwFileInfoPtr fileNamed(const LwTaskInfoPtr& task, const std::string& name, uint64_t size) {
        for (const auto& f : task->files()) {
            if (f->mName == name && f->mSize == size) return f;
        }
        return nullptr;
    }

    // The names in the folder of a destination, sorted.
    static std::vector<std::string> filesIn(const std::string& destinationPath) {
        // The path serves just to find the folder; the file itself need not exist. Hidden names
        // are listed as well, which is what lets tests see a leftover temporary body. Sorting
        // makes the result comparable, since a directory has no fixed order.
        auto names = core::files::listDirectory(core::files::deletingLastPathComponent(destinationPath));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Asks the same file manager the engine uses, so tests do not spell out the folder of a
    // category. It gives the plain path even when a file is already there; a variant such as "same
    // (1).txt" has to be built from the folder.
    static std::string destination(const std::string& name) {
        LwFileManager fm;
        return fm.getSpiderFilePath(name, LwFileManager::categoryOfFile(name));
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    kvtest::TempHome mHome;
    std::shared_ptr<core::ManualClock> mClock;
    std::shared_ptr<Monitor> mMonitor;
    int mPort = 0;
    // Atomic so that the counts hold whichever thread posts the notification.
    std::atomic<int> mFinished{0}, mFinishedUi{0}, mOuttime{0}, mRejected{0};
    bool mRejectHadObject = true;
};

// Follows one push through its whole life: offer, four bodies, finish notifications, a timer that
// must stay quiet, and a restart that rebuilds the task from its rows.
TEST_F(Receiving, PushedFilesArriveByteForByteWithRowsThatSurviveARestart) {
    const std::vector<std::string> names = {"empty.txt", "名字 with spaces.jpg", "song one.mp3", "clip.mp4"};
    // Each content covers a different edge: no bytes at all, a large binary body, a short text,
    // and a body of zero bytes that any handling as a C string would cut to nothing.
    std::vector<std::string> contents = {"", std::string(300000, 'x'), "la la", std::string(70000, '\0')};
    // Since 31 is odd, every run of 256 bytes holds each byte value once (7, 38, 69, ...), line
    // ends and zero included, so a byte that the transfer treats specially would show.
    for (size_t i = 0; i < contents[1].size(); ++i) contents[1][i] = static_cast<char>(i * 31 + 7);
    std::vector<uint64_t> sizes;
    for (const auto& c : contents) sizes.push_back(c.size());

    rawpeer::Reply accepted = offer(names, sizes);
    ASSERT_EQ(accepted.status, 200);
    EXPECT_EQ(mMonitor->offers.load(), 1);
    EXPECT_TRUE(mMonitor->onMainThread);
    ASSERT_TRUE(mMonitor->lastDevice);
    EXPECT_EQ(mMonitor->lastDevice->getPeerId(), kPeer);
    EXPECT_EQ(mMonitor->lastDevice->getDeviceName(), "Peer");
    const std::string tid = cookieValue(accepted.head, "transaction_id");
    ASSERT_FALSE(tid.empty());
    // rfind with start 0 can match only at the very beginning, so this reads as "starts with".
    EXPECT_EQ(tid.rfind(std::string(kPeer) + "_", 0), 0u);

    LwTaskInfoPtr task = liveTask(tid);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->mType, LwTaskType::kReceive);
    // Accepting an offer creates the records before any body arrives; they wait until a body
    // claims them.
    for (const auto& f : task->files()) EXPECT_EQ(f->mStatus, LwFileStatus::kWaiting) << f->mName;

    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(body(names[i], contents[i]).status, 200) << names[i];
    }
    // Runs what is still queued on the main loop, so that the counts checked below are final.
    core::RunLoop::main().runUntilIdle();
    for (size_t i = 0; i < names.size(); ++i) {
        auto got = core::files::readFile(destination(names[i]));
        ASSERT_TRUE(got) << names[i];
        EXPECT_EQ(std::string(got->begin(), got->end()), contents[i]) << names[i];
    }
    // One notification for the whole task, not one for each of the four files.
    EXPECT_EQ(mFinished.load(), 1);
    EXPECT_EQ(mFinishedUi.load(), 1);
    // The timer was stopped with the last file: it never fires.
    mClock->advanceSeconds(31);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(mOuttime.load(), 0);

    // A new process reads the same rows.
    LwSpider::resetForTesting();
    // Dropping the engine and the database object leaves just what is on disk. createDatabase must
    // keep existing tables, since the rows written above are read back through it.
    SMPDbUtil::releaseDefault();
    SMPDbUtil::defaultSMPDb().createDatabase();
    auto tasks = LwSpider::defaultSpider().getTaskList();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->mToken.getInnerToken(), tid);
    EXPECT_EQ(tasks[0]->mType, LwTaskType::kReceive);
    ASSERT_EQ(tasks[0]->mFileInfoList.size(), names.size());
    for (const auto& f : tasks[0]->mFileInfoList) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kDone) << f->mName;
        EXPECT_EQ(f->mErrCode, 0);
        // Holds for the empty file too, where both are 0.
        EXPECT_EQ(f->mProgress, f->mSize);
        EXPECT_EQ(f->mLocalPath, destination(f->mName));
    }
}

// A refusal still names a transaction in its reply, so the sender can match the answer to its
// offer, but nothing is kept here: no task is listed, and the reject notification carries no
// object.
TEST_F(Receiving, RefusedOfferIsAnswered400AndCreatesNoTask) {
    mMonitor->accept = false;
    rawpeer::Reply refused = offer({"a.txt"}, {3});
    EXPECT_EQ(refused.status, 400);
    EXPECT_FALSE(cookieValue(refused.head, "transaction_id").empty());
    EXPECT_EQ(mRejected.load(), 1);
    EXPECT_FALSE(mRejectHadObject);
    EXPECT_TRUE(LwSpider::defaultSpider().getTaskList().empty());
}

TEST_F(Receiving, OfferWithoutMonitorIsRefusedAtOnce) {
    // With no monitor there is nobody to ask. The offer must then end as a refusal instead of
    // leaving the sender waiting, and no task may remain.
    LwSpider::defaultSpider().setSpiderMonitor(nullptr);
    EXPECT_EQ(offer({"a.txt"}, {3}).status, 400);
    EXPECT_TRUE(LwSpider::defaultSpider().getTaskList().empty());
}

// One file stalls halfway and the other is never sent. Both end at the same timeout but with
// different codes: kFailed for the one that had begun, kTimedOut for the one that had not.
TEST_F(Receiving, StalledBodyEndsWith400AfterThirtySecondsAndTheOthersTimeOut) {
    rawpeer::Reply accepted = offer({"a.bin", "b.bin"}, {10, 10});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    ASSERT_TRUE(task);

    // A raw socket is used because the request has to stay open: the head promises 10 bytes and
    // just 5 follow.
    int fd = rawpeer::connectFrom("127.0.0.1", mPort);
    ASSERT_GE(fd, 0);
    rawpeer::sendAll(fd, rawpeer::postHead("/a.bin", kCookie, 10) + "12345");
    auto a = fileNamed(task, "a.bin", 10);
    ASSERT_TRUE(a);
    // The server updates the record on another thread, so it is read under the task's lock.
    // Waiting for progress 5 makes sure the chunk was taken before the clock moves.
    ASSERT_TRUE(core::RunLoop::main().runUntil(
        [&] {
            std::lock_guard<std::recursive_mutex> l(task->mLock);
            return a->mStatus == LwFileStatus::kRunning && a->mProgress == 5;
        },
        core::seconds(10)));
    // Work that the chunk queued on the main loop runs now, at the current clock time, and not
    // after the jump below.
    core::RunLoop::main().runUntilIdle();

    // At 29 s the limit of 30 s has not been reached, so the file must still be running. The next
    // step brings the total to 30.5 s and crosses it.
    mClock->advanceSeconds(29);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(a->mStatus, LwFileStatus::kRunning);

    mClock->advanceSeconds(1.5);
    core::RunLoop::main().runUntilIdle();
    rawpeer::Reply r = rawpeer::readReply(fd);
    ::close(fd);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.head.find("Bad Request"), std::string::npos);
    EXPECT_EQ(a->mStatus, LwFileStatus::kFailed);
    EXPECT_EQ(a->mErrCode, LwErrCode::kFailed);
    auto b = fileNamed(task, "b.bin", 10);
    EXPECT_EQ(b->mStatus, LwFileStatus::kFailed);
    EXPECT_EQ(b->mErrCode, LwErrCode::kTimedOut);
    EXPECT_GE(mOuttime.load(), 1);
    // A timeout takes the place of the finish notification; the task must not report both.
    EXPECT_EQ(mFinished.load(), 0);
    auto rows = FileInfoTable::selectItemWhereTaskId(task->mToken.getInnerToken());
    ASSERT_TRUE(rows);
    // The codes are written as numbers here because they are what the database stores: 4 for the
    // body that stalled, 2 for the file that was never sent.
    for (const auto& f : *rows) EXPECT_EQ(f->mErrCode, f->mName == "a.bin" ? 4 : 2) << f->mName;
}

// The server's own read deadline does not apply to a body a task took: only the task's timer
// ends it, and always with a 400.
TEST_F(Receiving, StalledBodyIsEndedByTheTaskTimerAloneWith400) {
    core::Settings::instance().set("lan.http.read_timeout", "1");
    // The server is rebuilt so that it starts with the new setting. That gives it a new port, and
    // the reset engine has lost its monitor, so both are set again before the offer.
    LwHttpInterface::resetForTesting();
    LwSpider::resetForTesting();
    LwHttpInterface::instance().startServer();
    mPort = LwHttpInterface::instance().listeningPort();
    LwSpider::defaultSpider().setSpiderMonitor(mMonitor);

    rawpeer::Reply accepted = offer({"slow.bin"}, {10});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    ASSERT_TRUE(task);
    auto file = fileNamed(task, "slow.bin", 10);
    int fd = rawpeer::connectFrom("127.0.0.1", mPort);
    ASSERT_GE(fd, 0);
    rawpeer::sendAll(fd, rawpeer::postHead("/slow.bin", kCookie, 10) + "123");
    ASSERT_TRUE(core::RunLoop::main().runUntil(
        [&] {
            std::lock_guard<std::recursive_mutex> l(task->mLock);
            return file->mProgress == 3;
        },
        core::seconds(10)));
    // Well past the server's read deadline in real time, the body is still the task's.
    core::RunLoop::main().runFor(core::seconds(1.5));
    EXPECT_EQ(file->mStatus, LwFileStatus::kRunning);
    // The clock has not moved since the last chunk, so this lands exactly on the task's deadline.
    mClock->advanceSeconds(30);
    core::RunLoop::main().runUntilIdle();
    rawpeer::Reply r = rawpeer::readReply(fd);
    ::close(fd);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(file->mStatus, LwFileStatus::kFailed);
    EXPECT_EQ(file->mErrCode, LwErrCode::kFailed);
}

// Each chunk moves the deadline to exactly 30 s after it, however soon it follows the last.
TEST_F(Receiving, AStallEndsExactlyThirtySecondsAfterTheLastChunk) {
    rawpeer::Reply accepted = offer({"a.bin"}, {10});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    ASSERT_TRUE(task);
    auto file = fileNamed(task, "a.bin", 10);
    int fd = rawpeer::connectFrom("127.0.0.1", mPort);
    ASSERT_GE(fd, 0);
    // Waits until the record shows exactly n bytes, or gives false after 10 s of real time. Each
    // step waits here before the clock moves, so that a chunk is stamped with the time at which it
    // was sent.
    auto progressIs = [&](uint64_t n) {
        return core::RunLoop::main().runUntil(
            [&] {
                std::lock_guard<std::recursive_mutex> l(task->mLock);
                return file->mProgress == n;
            },
            core::seconds(10));
    };
    rawpeer::sendAll(fd, rawpeer::postHead("/a.bin", kCookie, 10) + "12");
    ASSERT_TRUE(progressIs(2));
    core::RunLoop::main().runUntilIdle();
    // The second chunk comes 0.4 s after the first, so the deadline moves from 30 s to 30.4 s. A
    // timer that ignored chunks arriving so close together would still fire at 30 s.
    mClock->advanceSeconds(0.4);
    rawpeer::sendAll(fd, "34");
    ASSERT_TRUE(progressIs(4));
    core::RunLoop::main().runUntilIdle();
    mClock->advanceSeconds(29.9);  // 30.3 s after the head, 29.9 s after the last chunk
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(file->mStatus, LwFileStatus::kRunning);
    EXPECT_EQ(mOuttime.load(), 0);
    // Brings the clock to 30.4 s in all, which is the deadline itself: it counts as reached, not
    // just when it is passed.
    mClock->advanceSeconds(0.1);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(file->mStatus, LwFileStatus::kFailed);
    EXPECT_EQ(mOuttime.load(), 1);
    rawpeer::Reply r = rawpeer::readReply(fd);
    ::close(fd);
    EXPECT_EQ(r.status, 400);
}

// A line end after the body in the same write is no part of the file.
TEST_F(Receiving, BytesAfterTheContentLengthAreNotPartOfTheFile) {
    rawpeer::Reply accepted = offer({"crlf.txt"}, {5});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    rawpeer::Reply r = pumped([&] {
        int fd = rawpeer::connectFrom("127.0.0.1", mPort);
        // Seven bytes follow a head that announces five. This is written by hand so that the
        // announced length can differ from what is sent.
        rawpeer::sendAll(fd, rawpeer::postHead("/crlf.txt", kCookie, 5) + "hello\r\n");
        rawpeer::Reply reply = rawpeer::readReply(fd);
        ::close(fd);
        return reply;
    });
    EXPECT_EQ(r.status, 200);
    // The progress must stop at 5 as well; counting the line end would give 7 and no longer match
    // the offered size.
    auto file = fileNamed(task, "crlf.txt", 5);
    EXPECT_EQ(file->mStatus, LwFileStatus::kDone);
    EXPECT_EQ(file->mProgress, 5u);
    EXPECT_EQ(core::files::readText(destination("crlf.txt")).value_or(""), "hello");
}

// Every name an offer is accepted with can be delivered: the request path is not rewritten.
TEST_F(Receiving, NamesThatBeginWithTwoDotsAreDelivered) {
    // A path cleaner that looks for ".." as text would damage both names, although neither is a
    // step to the parent folder: that is a component of exactly two dots.
    rawpeer::Reply accepted = offer({"..hidden.txt", "a..b.txt"}, {2, 3});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    EXPECT_EQ(body("..hidden.txt", "hi").status, 200);
    EXPECT_EQ(body("a..b.txt", "abc").status, 200);
    for (const auto& f : task->files()) EXPECT_EQ(f->mStatus, LwFileStatus::kDone) << f->mName;
    EXPECT_EQ(core::files::readText(destination("..hidden.txt")).value_or(""), "hi");
    EXPECT_EQ(mFinished.load(), 1);
}

// A sender escapes "#", "?" and "%" in a body's path; one decode here gives back the offered name.
TEST_F(Receiving, EscapedHashQuestionMarkAndPercentNamesAreDelivered) {
    // Sent as they are, "#" would begin a fragment, "?" a query and "%" an escape, and the name
    // would be cut or changed. body() escapes the name, so the server sees the characters in their
    // encoded form.
    rawpeer::Reply accepted = offer({"a#1.txt", "why?.txt", "100%.txt"}, {1, 2, 3});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    EXPECT_EQ(body("a#1.txt", "1").status, 200);
    EXPECT_EQ(body("why?.txt", "22").status, 200);
    EXPECT_EQ(body("100%.txt", "333").status, 200);
    for (const auto& f : task->files()) EXPECT_EQ(f->mStatus, LwFileStatus::kDone) << f->mName;
    EXPECT_EQ(core::files::readText(destination("why?.txt")).value_or(""), "22");
}

// Header names are one header in any spelling: an offer's Cookie and a body's Content-Length.
TEST_F(Receiving, HeadersTheEngineReadsAreFoundInAnySpelling) {
    // Three spellings of each header give nine rounds, all on the same server and engine. Each
    // round makes its own offer and delivers its own file.
    for (const std::string cookie : {"Cookie", "COOKIE", "cookie"}) {
        for (const std::string length : {"Content-Length", "CONTENT-LENGTH", "content-length"}) {
            // Adds the pair of spellings to any failure message, as the checks are the same in all
            // nine rounds.
            SCOPED_TRACE(cookie + " / " + length);
            // Writes the head by hand, since the spelling of its names is what is being tested. An
            // offer sends the plain Cookie; a body adds its transaction id through extraCookie.
            auto request = [&](const std::string& path, const std::string& payload, const std::string& extraCookie) {
                return pumped([&] {
                    int fd = rawpeer::connectFrom("127.0.0.1", mPort);
                    rawpeer::sendAll(fd, "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + cookie + ": " + kCookie +
                                             extraCookie + "\r\n" + length + ": " + std::to_string(payload.size()) +
                                             "\r\n\r\n" + payload);
                    rawpeer::Reply reply = rawpeer::readReply(fd);
                    ::close(fd);
                    return reply;
                });
            };
            // The number of offers so far gives h0.txt, h1.txt and so on up to h8.txt. With a
            // fixed name, later files would be stored under " (1)" variants and destination(name)
            // would read the first round's file.
            const std::string name = "h" + std::to_string(mMonitor->offers.load()) + ".txt";
            rawpeer::Reply accepted =
                request("/ov_server_info?cmd", LwProcessorParser::xmlSendFileFromFilePathsRequest({name}, {4}), "");
            ASSERT_EQ(accepted.status, 200);
            LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
            ASSERT_TRUE(task);
            EXPECT_EQ(request("/" + name, "body", "; transaction_id=x").status, 200);
            EXPECT_EQ(task->files()[0]->mStatus, LwFileStatus::kDone);
            EXPECT_EQ(core::files::readText(destination(name)).value_or(""), "body");
        }
    }
}

// Acceptance alone must start the timer. A sender that goes away before its first body would
// otherwise leave the files waiting for good.
TEST_F(Receiving, AcceptedOfferNeverPostedToTimesOut) {
    rawpeer::Reply accepted = offer({"a.bin", "b.bin"}, {1, 2});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    // Lets work queued by the acceptance run before the jump, so that the 30 s count from now.
    core::RunLoop::main().runUntilIdle();
    mClock->advanceSeconds(30.5);
    core::RunLoop::main().runUntilIdle();
    for (const auto& f : task->files()) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kFailed);
        EXPECT_EQ(f->mErrCode, LwErrCode::kTimedOut);
    }
    // The notification concerns the task, so two files that time out together still give one.
    EXPECT_EQ(mOuttime.load(), 1);
}

TEST_F(Receiving, TwoFilesOfOneNameAndAnOlderFileAreAllKept) {
    // Puts an older file at the exact place where "old.txt" would go. The folder is created first
    // because nothing has been received into it yet.
    core::files::createDirectory(core::files::deletingLastPathComponent(destination("old.txt")), true);
    core::files::writeFile(destination("old.txt"), "before", 6);

    rawpeer::Reply accepted = offer({"same.txt", "same.txt", "old.txt"}, {3, 4, 5});
    ASSERT_EQ(accepted.status, 200);
    // Two bodies with the same path arrive one after the other. Each must claim a record of its
    // own, and the lengths 3 and 4 match the order of the offer.
    EXPECT_EQ(body("same.txt", "abc").status, 200);
    EXPECT_EQ(body("same.txt", "defg").status, 200);
    EXPECT_EQ(body("old.txt", "after").status, 200);
    core::RunLoop::main().runUntilIdle();

    const std::string folder = core::files::deletingLastPathComponent(destination("same.txt"));
    // The free name is made by putting a number before the extension: the second "same.txt"
    // becomes "same (1).txt". The older "old.txt" keeps its name and its content, and the new one
    // steps aside.
    EXPECT_EQ(core::files::readText(folder + "/same.txt").value_or(""), "abc");
    EXPECT_EQ(core::files::readText(folder + "/same (1).txt").value_or(""), "defg");
    EXPECT_EQ(core::files::readText(folder + "/old.txt").value_or(""), "before");
    EXPECT_EQ(core::files::readText(folder + "/old (1).txt").value_or(""), "after");
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    for (const auto& f : task->files()) EXPECT_EQ(f->mStatus, LwFileStatus::kDone) << f->mLocalPath;
    EXPECT_EQ(mFinished.load(), 1);
    // Each file keeps its own row, with its own place on disk.
    auto rows = FileInfoTable::selectItemWhereTaskId(task->mToken.getInnerToken());
    ASSERT_TRUE(rows);
    std::set<std::string> paths;
    for (const auto& r : *rows) {
        EXPECT_EQ(r->mStatus, LwFileStatus::kDone);
        // Joins the stored name and size, so the set shows that the rows differ and also which
        // content belongs to which place. Two rows pointing at one file would give the wrong set.
        paths.insert(core::files::lastPathComponent(r->mLocalPath) + "=" + std::to_string(r->mSize));
    }
    EXPECT_EQ(paths, (std::set<std::string>{"same.txt=3", "same (1).txt=4", "old (1).txt=5"}));
}

// A peer id in a Cookie is not enough to deliver a body; the source address must fit as well. A
// body turned away like this must leave the waiting file untouched, so that the real sender can
// still deliver it.
TEST_F(Receiving, BodyFromAnotherAddressIsClosedUnanswered) {
    rawpeer::Reply accepted = offer({"a.txt"}, {3});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    // Same peer id in the Cookie, another source address.
    EXPECT_EQ(body("a.txt", "bad", "127.0.0.2").status, 0);
    EXPECT_EQ(task->files()[0]->mStatus, LwFileStatus::kWaiting);
    EXPECT_FALSE(core::files::exists(destination("a.txt")));
    // A body for a peer with no task at all is closed too.
    EXPECT_EQ(pumped([&] {
                  return rawpeer::post("127.0.0.1", mPort, "/a.txt", "peer_id=000000000000; ip=127.0.0.1", "bad");
              }).status,
              0);
    // The rightful sender succeeds afterwards, which shows that the stranger's attempt did not use
    // up the record.
    EXPECT_EQ(body("a.txt", "abc").status, 200);
    EXPECT_EQ(core::files::readText(destination("a.txt")).value_or(""), "abc");
}

TEST_F(Receiving, BodyOfAnotherLengthThanOfferedIsRefused) {
    rawpeer::Reply accepted = offer({"a.txt", "b.txt"}, {5, 2});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    // One body is too short (3 of 5 bytes) and one too long (7 for 2). Either way the file ends as
    // failed at once and does not wait for another try.
    EXPECT_EQ(body("a.txt", "abc").status, 400);
    EXPECT_EQ(body("b.txt", "toolong").status, 400);
    core::RunLoop::main().runUntilIdle();
    for (const auto& f : task->files()) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kFailed) << f->mName;
        EXPECT_EQ(f->mErrCode, LwErrCode::kFailed);
    }
    // A body of the wrong length leaves nothing on disk, not even a temporary file.
    EXPECT_FALSE(core::files::exists(destination("a.txt")));
    EXPECT_FALSE(core::files::exists(destination("b.txt")));
    // Checks the whole folder rather than the two names, since a leftover temporary body would
    // have a different name.
    EXPECT_EQ(filesIn(destination("a.txt")), std::vector<std::string>{});
}

// A body is written under a hidden temporary name and appears under its own name only once
// it is complete; a body that never completes leaves nothing behind.
TEST_F(Receiving, APartialBodyNeverSitsUnderTheFinalName) {
    rawpeer::Reply accepted = offer({"part.bin", "whole.bin"}, {10, 4});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    auto part = fileNamed(task, "part.bin", 10);
    int fd = rawpeer::connectFrom("127.0.0.1", mPort);
    ASSERT_GE(fd, 0);
    rawpeer::sendAll(fd, rawpeer::postHead("/part.bin", kCookie, 10) + "12345");
    // Waits until the first half is on record, so the folder is looked at while the body is really
    // under way.
    ASSERT_TRUE(core::RunLoop::main().runUntil(
        [&] {
            std::lock_guard<std::recursive_mutex> l(task->mLock);
            return part->mProgress == 5;
        },
        core::seconds(10)));
    EXPECT_FALSE(core::files::exists(destination("part.bin")));
    // The temporary name is the final name with a dot in front and ".kvpart" behind. The leading
    // dot is what hides it.
    EXPECT_EQ(filesIn(destination("part.bin")), std::vector<std::string>{".part.bin.kvpart"});
    // Listings show received files only.
    for (const auto& f : LwSpider::defaultSpider().getAllFileList()) {
        EXPECT_EQ(f->mLocalPath.find(".kvpart"), std::string::npos) << f->mLocalPath;
    }
    // A second body completes while the first is still open: it gets its final name at once and
    // does not disturb the other's temporary file.
    EXPECT_EQ(body("whole.bin", "abcd").status, 200);
    EXPECT_EQ(filesIn(destination("part.bin")), (std::vector<std::string>{".part.bin.kvpart", "whole.bin"}));

    mClock->advanceSeconds(30);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rawpeer::readReply(fd).status, 400);
    ::close(fd);
    EXPECT_EQ(part->mStatus, LwFileStatus::kFailed);
    // The failure removes the temporary file of the stalled body and leaves the finished neighbour
    // in place.
    EXPECT_EQ(filesIn(destination("part.bin")), std::vector<std::string>{"whole.bin"});
}

// Bodies of a megabyte and more go from the socket into their files through the server's own
// pipe; they arrive as whole as small ones, and one that is cut short, longer than offered or
// stalled never becomes a file, nor leaves its temporary body behind.
namespace {
// Makes repeatable bytes from a seed, so a test can compare megabytes without keeping a sample
// file. The unsigned product wraps at 32 bits by definition. The top byte is taken because the low
// bits of such a generator repeat after short cycles. With seed 1 the first x is 1103527590, whose
// top byte is 65.
std::string patterned(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}
}  // namespace

TEST_F(Receiving, LargeBodiesArriveByteForByte) {
    const std::vector<std::string> names = {"exactly one.bin", "three and some.bin", "just under.bin"};
    // The sizes sit around one megabyte: 1048576 bytes exactly, 3145745 with an uneven rest at the
    // end, and 1048575, one byte below. An error at the change between small and large bodies, or
    // in the last partial piece, would show in one of them.
    const std::vector<std::string> contents = {patterned(1 << 20, 1), patterned((3u << 20) + 17, 2),
                                               patterned((1 << 20) - 1, 3)};
    std::vector<uint64_t> sizes;
    for (const auto& c : contents) sizes.push_back(c.size());
    rawpeer::Reply accepted = offer(names, sizes);
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(body(names[i], contents[i]).status, 200) << names[i];
    core::RunLoop::main().runUntilIdle();
    for (size_t i = 0; i < names.size(); ++i) {
        auto file = fileNamed(task, names[i], sizes[i]);
        ASSERT_TRUE(file) << names[i];
        EXPECT_EQ(file->mStatus, LwFileStatus::kDone) << names[i];
        EXPECT_EQ(file->mProgress, sizes[i]) << names[i];
        auto got = core::files::readFile(destination(names[i]));
        ASSERT_TRUE(got) << names[i];
        // Compared as a plain truth value, so a mismatch reports the name and not megabytes of
        // content.
        EXPECT_TRUE(std::string(got->begin(), got->end()) == contents[i]) << names[i];
    }
    EXPECT_EQ(filesIn(destination(names[0])), (std::vector<std::string>{"exactly one.bin", "just under.bin",
                                                                       "three and some.bin"}));
    EXPECT_EQ(mFinished.load(), 1);
}

// Ends three large bodies in three different ways within one task, in one folder, so each later
// look at the folder also proves that the earlier ones cleaned up.
TEST_F(Receiving, ALargeBodyCutShortLongerThanOfferedOrStalledLeavesNothing) {
    const uint64_t size = (2u << 20) + 5;
    rawpeer::Reply accepted = offer({"cut.bin", "long.bin", "stalled.bin"}, {size, size, size});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    const std::string content = patterned(size, 4);
    // Checks a condition on one record under the task's lock while the main loop runs, and gives
    // false after 10 s. The condition is passed in because the cases wait for different things: an
    // end status in one, a byte count in the other.
    auto waitFor = [&](const LwFileInfoPtr& f, auto done) {
        return core::RunLoop::main().runUntil(
            [&] {
                std::lock_guard<std::recursive_mutex> l(task->mLock);
                return done(*f);
            },
            core::seconds(10));
    };

    // The peer goes away after half the body.
    auto cut = fileNamed(task, "cut.bin", size);
    int fd = rawpeer::connectFrom("127.0.0.1", mPort);
    ASSERT_GE(fd, 0);
    // The size is 2097157, so half is 1048578 bytes. Closing right after sending makes the server
    // meet the end of the stream with the other half missing.
    ASSERT_TRUE(rawpeer::sendAll(fd, rawpeer::postHead("/cut.bin", kCookie, size) + content.substr(0, size / 2)));
    ::close(fd);
    ASSERT_TRUE(waitFor(cut, [](const LwFileInfo& f) { return f.mStatus == LwFileStatus::kFailed; }));
    // Progress stays at what really arrived, even though the file failed and its temporary body is
    // gone.
    EXPECT_EQ(cut->mProgress, size / 2);

    // Five bytes more than offered: the file takes none of them, and the body is refused.
    EXPECT_EQ(body("long.bin", content + "extra").status, 400);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(fileNamed(task, "long.bin", size)->mStatus, LwFileStatus::kFailed);

    // A body that stalls is ended by the task's timer while the server still holds it.
    auto stalled = fileNamed(task, "stalled.bin", size);
    fd = rawpeer::connectFrom("127.0.0.1", mPort);
    ASSERT_GE(fd, 0);
    // 1572864 bytes: more than a megabyte, yet less than the 2097157 announced, so the body stays
    // open.
    const uint64_t part = (3u << 20) / 2;
    ASSERT_TRUE(rawpeer::sendAll(fd, rawpeer::postHead("/stalled.bin", kCookie, size) + content.substr(0, part)));
    ASSERT_TRUE(waitFor(stalled, [&](const LwFileInfo& f) { return f.mProgress == part; }));
    // The single entry belongs to the body still under way; the cut and the overlong ones have
    // left nothing.
    EXPECT_EQ(filesIn(destination("stalled.bin")), std::vector<std::string>{".stalled.bin.kvpart"});
    mClock->advanceSeconds(30);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rawpeer::readReply(fd).status, 400);
    ::close(fd);
    EXPECT_EQ(stalled->mStatus, LwFileStatus::kFailed);

    EXPECT_EQ(filesIn(destination("cut.bin")), std::vector<std::string>{});
}

// Two bodies of one name from two offers at once: the one that completes last takes the next
// free name instead of replacing the first.
TEST_F(Receiving, ABodyCompletingAfterAnotherOfTheSameNameDoesNotReplaceIt) {
    // Both offers come from the same peer and hold the same name; the sizes 6 and 3 tell their
    // bodies apart.
    rawpeer::Reply first = offer({"same.txt"}, {6});
    rawpeer::Reply second = offer({"same.txt"}, {3});
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(second.status, 200);
    LwTaskInfoPtr slow = liveTask(cookieValue(first.head, "transaction_id"));
    LwTaskInfoPtr fast = liveTask(cookieValue(second.head, "transaction_id"));
    int fd = rawpeer::connectFrom("127.0.0.1", mPort);
    rawpeer::sendAll(fd, rawpeer::postHead("/same.txt", kCookie, 6) + "slo");
    // The slow body must have begun before the fast one is sent, so that both are open under one
    // name at the same time.
    ASSERT_TRUE(core::RunLoop::main().runUntil(
        [&] {
            std::lock_guard<std::recursive_mutex> l(slow->mLock);
            return slow->mFileInfoList[0]->mProgress == 3;
        },
        core::seconds(10)));
    // Completes first and takes the plain name while the slow body is still half written.
    EXPECT_EQ(body("same.txt", "abc").status, 200);
    rawpeer::sendAll(fd, "w!!");
    // The rest of the body is handled while the main loop runs, as the server may need it to
    // finish the file.
    EXPECT_EQ(pumped([&] { return rawpeer::readReply(fd); }).status, 200);
    ::close(fd);
    const std::string folder = core::files::deletingLastPathComponent(destination("same.txt"));
    EXPECT_EQ(core::files::readText(folder + "/same.txt").value_or(""), "abc");
    EXPECT_EQ(core::files::readText(folder + "/same (1).txt").value_or(""), "slow!!");
    // The record and the row must both name the place where the file ended up. If either kept the
    // plain name, opening the slow file would show the content of the fast one.
    EXPECT_EQ(slow->files()[0]->mLocalPath, folder + "/same (1).txt");
    auto rows = FileInfoTable::selectItemWhereTaskId(slow->mToken.getInnerToken());
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ((*rows)[0]->mLocalPath, folder + "/same (1).txt");
    EXPECT_EQ((*rows)[0]->mStatus, LwFileStatus::kDone);
}

// At start-up the engine ends what an earlier run left unfinished.
TEST_F(Receiving, StartUpFailsUnfinishedRowsAndRemovesTemporaryBodies) {
    // Drops the fixture's engine first, so that the rows and files below exist before the next
    // engine starts and tidies up.
    LwSpider::resetForTesting();
    // 1 and 2 are the end states, done and failed; the other three stand for rows that an earlier
    // run left open.
    const uint32_t statuses[] = {16, 8, 4, 1, 2};
    for (uint32_t st : statuses) {
        LwFileInfo f;
        f.mTaskId = "t_1_1";
        f.mName = "f" + std::to_string(st) + ".txt";
        f.mLocalPath = destination(f.mName);
        f.mSize = 3;
        f.mStatus = st;
        // The row that had already failed gets a code of its own, so the test can tell a row left
        // alone from one failed again at start-up.
        f.mErrCode = st == 2 ? LwErrCode::kRefused : 0;
        f.mType = LwTaskType::kReceive;
        FileInfoTable::insertItem(f);
    }
    const std::string folder = core::files::deletingLastPathComponent(destination("x.txt"));
    core::files::createDirectory(folder, true);
    // Two temporary names of one file: the plain form and one with a number before ".kvpart".
    // Start-up has to recognise both.
    core::files::writeFile(folder + "/.f4.txt.kvpart", "ab", 2);
    core::files::writeFile(folder + "/.f4.txt.1.kvpart", "a", 1);
    // A finished file in the same folder, which the clean-up must not touch.
    core::files::writeFile(folder + "/f1.txt", "abc", 3);

    LwSpider::defaultSpider();  // a new process's engine

    auto rows = FileInfoTable::selectItemWhereTaskId("t_1_1");
    // Rows are changed, not deleted: all five are still there.
    ASSERT_TRUE(rows && rows->size() == 5);
    for (const auto& r : *rows) {
        SCOPED_TRACE(r->mName);
        if (r->mName == "f1.txt") {
            EXPECT_EQ(r->mStatus, 1u);
            EXPECT_EQ(r->mErrCode, 0);
        } else if (r->mName == "f2.txt") {
            EXPECT_EQ(r->mStatus, 2u);
            EXPECT_EQ(r->mErrCode, LwErrCode::kRefused);
        } else {
            // The three open rows, f16, f8 and f4, end as failed with kFailed.
            EXPECT_EQ(r->mStatus, 2u);
            EXPECT_EQ(r->mErrCode, LwErrCode::kFailed);
        }
    }
    EXPECT_EQ(filesIn(destination("x.txt")), std::vector<std::string>{"f1.txt"});
}

// A name of the temporary form is delivered under a name that is not: it is listed, and the
// next start, which removes temporary bodies left by an earlier run, leaves it alone.
TEST_F(Receiving, ANameShapedLikeATemporaryBodyIsKeptAcrossARestart) {
    // These offered names already look like temporary bodies. Stored as they are, they would be
    // hidden from listings and deleted at the next start.
    const std::vector<std::string> names = {".x.txt.kvpart", "..kvpart", ".y.1.kvpart"};
    rawpeer::Reply accepted = offer(names, {3, 2, 1});
    ASSERT_EQ(accepted.status, 200);
    const std::string tid = cookieValue(accepted.head, "transaction_id");
    LwTaskInfoPtr task = liveTask(tid);
    EXPECT_EQ(body(".x.txt.kvpart", "abc").status, 200);
    EXPECT_EQ(body("..kvpart", "de").status, 200);
    EXPECT_EQ(body(".y.1.kvpart", "f").status, 200);
    std::map<std::string, std::string> stored;  // offered name -> path on disk
    for (const auto& f : task->files()) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kDone) << f->mName;
        // Uses the engine's own test for temporary names, the property that the clean-up depends
        // on.
        EXPECT_FALSE(LwFileManager::isReceiveTempName(core::files::lastPathComponent(f->mLocalPath))) << f->mLocalPath;
        stored[f->mName] = f->mLocalPath;
    }
    ASSERT_EQ(stored.size(), 3u);
    // The leading dot becomes an underscore and the rest stays, which is enough to take the name
    // out of the temporary form.
    EXPECT_EQ(core::files::lastPathComponent(stored[".x.txt.kvpart"]), "_x.txt.kvpart");
    size_t listed = 0;
    for (const auto& f : LwSpider::defaultSpider().getAllFileList()) {
        // Adds 1 for each listed file that sits at a stored path, so 3 means that all three are
        // listed, each once.
        for (const auto& [name, path] : stored) listed += f->mLocalPath == path;
    }
    EXPECT_EQ(listed, 3u);

    // The database stays open here; just the engine is new, and its start-up clean-up is the step
    // under test.
    LwSpider::resetForTesting();
    LwSpider::defaultSpider();  // a new process's engine
    auto rows = FileInfoTable::selectItemWhereTaskId(tid);
    ASSERT_TRUE(rows && rows->size() == 3u);
    for (const auto& r : *rows) {
        EXPECT_EQ(r->mStatus, LwFileStatus::kDone) << r->mName;
        EXPECT_EQ(r->mLocalPath, stored[r->mName]);
    }
    EXPECT_EQ(core::files::readText(stored[".x.txt.kvpart"]).value_or(""), "abc");
    EXPECT_EQ(core::files::readText(stored["..kvpart"]).value_or(""), "de");
    EXPECT_EQ(core::files::readText(stored[".y.1.kvpart"]).value_or(""), "f");
}

// A second file of a temporary-looking name, and an older file under the stored name, give
// variants that are not temporary names either.
TEST_F(Receiving, VariantsOfATemporaryLookingNameAreNotTemporaryNames) {
    // The second file needs a variant, and that variant must again not look temporary.
    rawpeer::Reply accepted = offer({"..kvpart", "..kvpart"}, {1, 2});
    ASSERT_EQ(accepted.status, 200);
    EXPECT_EQ(body("..kvpart", "a").status, 200);
    EXPECT_EQ(body("..kvpart", "bb").status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    std::set<std::string> names;
    for (const auto& f : task->files()) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kDone);
        names.insert(core::files::lastPathComponent(f->mLocalPath));
    }
    // "..kvpart" is stored as "_.kvpart". The number goes before the extension, giving "_
    // (1).kvpart", which also begins with an underscore.
    EXPECT_EQ(names, (std::set<std::string>{"_.kvpart", "_ (1).kvpart"}));
}

// Calls the name check directly, without a server. The cases come in pairs around each limit, so
// moving a limit by one breaks a case: 255 characters pass and 256 do not, U+009F is refused and
// U+00A0 passes, U+2069 is refused and U+206A passes.
TEST(ReceivedNames, ControlAndDirectionCharactersAndBadComponentsAreRefused) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xAA"
    // joined to "a.txt" would swallow the "a". The name with a zero byte gives its length, 8,
    // since it would otherwise end after "nul".
    const Case cases[] = {
        {"a.txt", true},
        {"名字 with spaces.jpg", true},
        {"caf\xC3\xA9.txt", true},           // é
        {"\xC2\xA0nbsp.txt", true},          // U+00A0, just past the C1 range
        {"price\xE2\x82\xAC.txt", true},     // U+20AC
        {"dash\xE2\x80\x90.txt", true},      // U+2010
        {"mark\xE2\x80\x8F.txt", true},      // U+200F, a mark, not an override
        {"iso\xE2\x81\xAA.txt", true},       // U+206A, past the isolates
        {"..hidden", true},
        {std::string(255, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {std::string(256, 'a'), false},
        {"a/b.txt", false},
        {"tab\t.txt", false},
        {std::string("nul\0.txt", 8), false},
        {"del\x7f.txt", false},
        {"c1\xC2\x80.txt", false},           // U+0080
        {"next\xC2\x85line.txt", false},     // U+0085
        {"c1\xC2\x9F.txt", false},           // U+009F
        {"\xE2\x80\xAA" "a.txt", false},     // U+202A
        {"\xE2\x80\xAB" "a.txt", false},     // U+202B
        {"\xE2\x80\xAC" "a.txt", false},     // U+202C
        {"\xE2\x80\xAD" "a.txt", false},     // U+202D
        {"photo\xE2\x80\xAEgpj.exe", false}, // U+202E: shows as "photoexe.jpg"
        {"\xE2\x81\xA6" "a.txt", false},     // U+2066
        {"\xE2\x81\xA7" "a.txt", false},     // U+2067
        {"\xE2\x81\xA8" "a.txt", false},     // U+2068
        {"a\xE2\x81\xA9", false},            // U+2069 at the very end
    };
    for (const auto& c : cases) {
        // PrintToString shows the invisible characters as escapes, so a failing case can be
        // recognised.
        EXPECT_EQ(isAcceptableReceivedName(c.name), c.accepted) << testing::PrintToString(c.name);
    }
}

// An offer with such names is taken; those files fail at once with error 4, the others arrive.
TEST_F(Receiving, TaskRecordsAnswerTheSameWhileRunningOnceEndedAndAfterARestart) {
    // Names long enough to live outside their records, two of one name, and a refused one.
    const std::vector<std::string> names = {"a picture with a rather long name.jpg", "a picture with a rather long name.jpg",
                                            "s.txt", "photo\xE2\x80\xAEgpj.exe"};
    // The lengths 5, 7, 1 and 1 become the offered sizes. The two files that share a name differ
    // in size.
    const std::vector<std::string> contents = {"first", "second!", "s", "x"};
    std::vector<uint64_t> sizes;
    for (const auto& c : contents) sizes.push_back(c.size());
    rawpeer::Reply accepted = offer(names, sizes);
    ASSERT_EQ(accepted.status, 200);
    const std::string tid = cookieValue(accepted.head, "transaction_id");
    LwTaskInfoPtr task = liveTask(tid);
    ASSERT_TRUE(task);

    // What a reader takes from a record besides its status; copies that the facade lists are
    // made afresh and name the same files without the proxy keys.
    auto seen = [](const std::vector<LwFileInfoPtr>& files, bool withProxy = true) {
        std::vector<std::string> out;
        for (const auto& f : files) {
            // Joins the fields that must not change during a transfer. Status, progress and error
            // code are left out because they do change; they are checked separately.
            out.push_back((withProxy ? f->getProxy() : "") + "|" + f->mTaskId + "|" + f->mName + "|" + f->mUrl + "|" +
                          f->mLocalPath + "|" + std::to_string(f->mSize) + "|" + std::to_string(f->mType));
        }
        return out;
    };
    // Keeps the record pointers themselves, so that it can be checked later that the task still
    // holds the same objects.
    const std::vector<LwFileInfoPtr> own = task->files();
    const std::vector<std::string> atAcceptance = seen(own);
    ASSERT_EQ(own.size(), names.size());
    std::set<std::string> proxies;
    for (const auto& f : own) {
        proxies.insert(f->getProxy());
        EXPECT_EQ(f->mTaskId, tid);
        EXPECT_EQ(f->mType, LwTaskType::kReceive);
    }
    // Every file has a proxy key of its own, even the two that share a name.
    EXPECT_EQ(proxies.size(), names.size());
    // Newest first: the last offered file leads, and the refused one has no place on disk.
    EXPECT_EQ(own[0]->mName, names[3]);
    EXPECT_TRUE(own[0]->mLocalPath.empty());
    EXPECT_EQ(own[1]->mLocalPath, destination("s.txt"));
    // The variant is chosen at acceptance, before any body arrives: the record already names the
    // place for the second file.
    EXPECT_EQ(core::files::lastPathComponent(own[2]->mLocalPath), "a picture with a rather long name (1).jpg");
    EXPECT_EQ(own[3]->mLocalPath, destination(names[0]));
    EXPECT_EQ(own[3]->mUrl, "/" + names[0]);

    // Stops before the fourth file. Its name was refused, so it has already failed and no body is
    // sent for it.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(body(names[i], contents[i]).status, 200) << names[i];
    core::RunLoop::main().runUntilIdle();
    // The task counts as finished although one of its files failed.
    ASSERT_EQ(mFinished.load(), 1);
    // Let the engine give memory back after the end, then read the same records again: the
    // very objects, with what they held, and copies handed out say the same.
    mClock->advanceSeconds(2);
    core::RunLoop::main().runUntilIdle();
    ASSERT_EQ(liveTask(tid), task);
    const std::vector<LwFileInfoPtr> ended = task->files();
    ASSERT_EQ(ended.size(), own.size());
    // Compares pointers, not contents: code that holds a record from before the end still sees the
    // task's own object.
    for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(ended[i], own[i]) << i;
    EXPECT_EQ(seen(ended), atAcceptance);
    // A clone keeps the proxy keys, unlike the copies that getTaskList hands out, which are
    // compared without them below.
    EXPECT_EQ(seen(task->clone()->mFileInfoList), atAcceptance);
    for (const auto& f : ended) {
        const bool refused = f->mLocalPath.empty();
        EXPECT_EQ(f->mStatus, refused ? LwFileStatus::kFailed : LwFileStatus::kDone) << f->mName;
        if (!refused) {
            EXPECT_EQ(f->mProgress, f->mSize);
            EXPECT_EQ(static_cast<uint64_t>(core::files::fileSize(f->mLocalPath)), f->mSize) << f->mLocalPath;
        }
    }
    const std::vector<LwTaskInfoPtr> listed = LwSpider::defaultSpider().getTaskList();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(seen(listed[0]->mFileInfoList, false), seen(ended, false));

    // A new process reads the same names, places, sizes and ends from the rows.
    LwSpider::resetForTesting();
    SMPDbUtil::releaseDefault();
    SMPDbUtil::defaultSMPDb().createDatabase();
    const std::vector<LwTaskInfoPtr> stored = LwSpider::defaultSpider().getTaskList();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->mToken.getInnerToken(), tid);
    // Multisets ignore the order in which the rows come back but still count equal entries.
    std::multiset<std::string> before, after;
    // This time the status and error code are included, because after the end they are part of
    // what a restart must preserve.
    auto row = [](const LwFileInfo& f) {
        return f.mName + "|" + f.mLocalPath + "|" + std::to_string(f.mSize) + "|" + std::to_string(f.mStatus) + "|" +
               std::to_string(f.mErrCode) + "|" + f.mTaskId;
    };
    for (const auto& f : ended) before.insert(row(*f));
    for (const auto& f : stored[0]->mFileInfoList) after.insert(row(*f));
    EXPECT_EQ(after, before);
}

// A bad name costs just its own file: the offer is still accepted, and the good file in it arrives
// as usual.
TEST_F(Receiving, FilesWithRefusedNamesFailAndTheRestArrive) {
    const std::vector<std::string> names = {"photo\xE2\x80\xAEgpj.exe", "next\xC2\x85line.txt", "fine.txt"};
    rawpeer::Reply accepted = offer(names, {1, 1, 2});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    ASSERT_TRUE(task);
    EXPECT_EQ(body("fine.txt", "ok").status, 200);
    for (const auto& f : task->files()) {
        if (f->mName == "fine.txt") {
            EXPECT_EQ(f->mStatus, LwFileStatus::kDone);
        } else {
            EXPECT_EQ(f->mStatus, LwFileStatus::kFailed) << testing::PrintToString(f->mName);
            EXPECT_EQ(f->mErrCode, LwErrCode::kFailed);
            // No path was ever assigned, so there is no place on disk where such a file could have
            // been written.
            EXPECT_TRUE(f->mLocalPath.empty()) << f->mLocalPath;
        }
    }
    EXPECT_EQ(core::files::readText(destination("fine.txt")).value_or(""), "ok");
    EXPECT_EQ(filesIn(destination("fine.txt")), std::vector<std::string>{"fine.txt"});
}

TEST_F(Receiving, BackgroundFailsUnfinishedFilesAndALateBodyCannotFlipThem) {
    rawpeer::Reply accepted = offer({"a.txt", "b.txt"}, {1, 1});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    EXPECT_EQ(body("a.txt", "A").status, 200);
    // The marks are checked right after the call without running the main loop, so they must be
    // set before it returns.
    LwSpider::defaultSpider().onAppDidEnterBackground();
    auto a = fileNamed(task, "a.txt", 1);
    auto b = fileNamed(task, "b.txt", 1);
    EXPECT_EQ(a->mStatus, LwFileStatus::kDone);
    EXPECT_EQ(b->mStatus, LwFileStatus::kFailed);
    EXPECT_EQ(b->mErrCode, LwErrCode::kFailed);
    // Going to the background ends the task quietly: neither the timeout nor the finish
    // notification is posted.
    EXPECT_EQ(mOuttime.load() + mFinished.load(), 0);
    // The server keeps running in the background; a late body finds no waiting file.
    EXPECT_EQ(body("b.txt", "B").status, 0);
    EXPECT_EQ(b->mStatus, LwFileStatus::kFailed);
    auto rows = FileInfoTable::selectItemWhereTaskId(task->mToken.getInnerToken());
    ASSERT_TRUE(rows);
    // The rows agree with the records: 1 is done, 2 is failed.
    for (const auto& f : *rows) EXPECT_EQ(f->mStatus, f->mName == "a.txt" ? 1u : 2u);
}

TEST_F(Receiving, SharedUrlsOnThisMachineOrOfOtherSchemesAreNeverFetched) {
    // Would answer 200 to anything and keeps a record of what it was asked. An empty record at the
    // end therefore means that no fetch got through.
    rawpeer::Server server([](const rawpeer::Request&) { return 200; });
    const std::string port = std::to_string(server.port());
    // Every spelling of loopback, decided by the address the connection would really go to.
    std::vector<std::string> urls = {"http://127.0.0.1:" + port + "/a.txt", "file:///etc/passwd",
                                     "http://localhost/c.txt",           "http://2130706433:" + port + "/d",
                                     "http://0x7f000001:" + port + "/e", "http://0177.0.0.1:" + port + "/f",
                                     "http://127.1:" + port + "/g",      "http://localhost.:" + port + "/h",
                                     "http://0:" + port + "/i",          "http://[::1]:" + port + "/j"};
    std::vector<std::shared_ptr<LwShakeFile>> files;
    for (size_t i = 0; i < urls.size(); ++i) {
        files.push_back(LwShakeFile::initWithFileName("f" + std::to_string(i) + ".txt", 3, urls[i]));
    }
    // A shared list carries addresses, so the task is of type kFetch: this side would fetch the
    // files itself, and no bodies are posted.
    const std::string xml = LwProcessorParser::xmlShareFileFromListRequest(files);
    rawpeer::Reply accepted =
        pumped([&] { return rawpeer::post("127.0.0.1", mPort, "/ov_server_info?cmd", kCookie, xml); });
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->mType, LwTaskType::kFetch);
    // The fetches end in their own time, so the test waits for the task to finish and not for a
    // fixed delay.
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return task->isFinishTask(); }, core::seconds(20)));
    ASSERT_EQ(task->files().size(), urls.size());
    for (const auto& f : task->files()) {
        EXPECT_EQ(f->mStatus, LwFileStatus::kFailed) << f->mUrl;
        EXPECT_EQ(f->mErrCode, LwErrCode::kFailed);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(mFinished.load(), 1);
}

// The background mark falls between the two halves of one body. The second half makes the body
// complete in length, but the file has already ended, and a completed body must not turn it back
// into done.
TEST_F(Receiving, BodyCompletingAfterTheBackgroundMarkIsRefusedAndStaysFailed) {
    rawpeer::Reply accepted = offer({"late.bin"}, {10});
    ASSERT_EQ(accepted.status, 200);
    LwTaskInfoPtr task = liveTask(cookieValue(accepted.head, "transaction_id"));
    auto file = fileNamed(task, "late.bin", 10);
    int fd = rawpeer::connectFrom("127.0.0.1", mPort);
    ASSERT_GE(fd, 0);
    rawpeer::sendAll(fd, rawpeer::postHead("/late.bin", kCookie, 10) + "12345");
    ASSERT_TRUE(core::RunLoop::main().runUntil(
        [&] {
            std::lock_guard<std::recursive_mutex> l(task->mLock);
            return file->mProgress == 5;
        },
        core::seconds(10)));
    LwSpider::defaultSpider().onAppDidEnterBackground();
    EXPECT_EQ(file->mStatus, LwFileStatus::kFailed);
    // The connection is still open after the mark, so the sender can finish and gets a proper 400
    // instead of a broken connection.
    rawpeer::sendAll(fd, "67890");
    rawpeer::Reply r = pumped([&] { return rawpeer::readReply(fd); });
    ::close(fd);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(file->mStatus, LwFileStatus::kFailed);
    EXPECT_EQ(file->mErrCode, LwErrCode::kFailed);
    auto rows = FileInfoTable::selectItemWhereTaskId(task->mToken.getInnerToken());
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ((*rows)[0]->mStatus, 2u);
}

// Leaves offers undecided: it stores each session and returns, so the request stays open until
// some thread answers it. The mutex guards the map, which the callback fills and the answering
// thread reads. The stored pointer keeps a session alive after the callback.
class LaterMonitor : public ILwServerMonitor {
public:
    void onReceivedUploadFilesRequest(std::shared_ptr<LwShakeFileGroup>, std::shared_ptr<LwDevice> device,
                                      std::shared_ptr<ILwServerMonitorSession> session) override {
        std::lock_guard<std::mutex> l(mutex);
        // Keyed by peer id, so a second offer of the same peer would replace the first session;
        // the test uses two different peers.
        pending[device->getPeerId()] = session;
    }
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ILwServerMonitorSession>> pending;
};

TEST_F(Receiving, TwoOffersWaitingAtOnceAreDecidedIndependentlyFromAnotherThread) {
    auto later = std::make_shared<LaterMonitor>();
    LwSpider::defaultSpider().setSpiderMonitor(later);
    const std::string xml = LwProcessorParser::xmlSendFileFromFilePathsRequest({"x.txt"}, {1});
    // Starts the request and returns at once, unlike pumped, because both offers have to be open
    // at the same time. The peer id is captured by value since it may be gone before the thread
    // reads it.
    auto offerFrom = [&](const std::string& peer) {
        return std::async(std::launch::async, [&, peer] {
            return rawpeer::post("127.0.0.1", mPort, "/ov_server_info?cmd", "peer_id=" + peer + "; ip=127.0.0.1", xml);
        });
    };
    auto first = offerFrom("111111111111");
    auto second = offerFrom("222222222222");
    ASSERT_TRUE(core::RunLoop::main().runUntil(
        [&] {
            std::lock_guard<std::mutex> l(later->mutex);
            return later->pending.size() == 2;
        },
        core::seconds(10)));
    // Both workers wait; the answers come from a thread that is not the main one.
    std::thread([&] {
        std::lock_guard<std::mutex> l(later->mutex);
        // Answered in the opposite order of the offers and with opposite decisions, so an answer
        // that reached the wrong session would swap the two results below.
        EXPECT_TRUE(later->pending["222222222222"]->responseWithChooise(true));
        EXPECT_TRUE(later->pending["111111111111"]->responseWithChooise(false));
    }).join();
    rawpeer::Reply a, b;
    // The main loop has to go on running while the workers finish their replies; both futures are
    // polled without blocking.
    core::RunLoop::main().runUntil(
        [&] {
            return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                   second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        core::seconds(10));
    a = first.get();
    b = second.get();
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(b.status, 200);
    const std::string ta = cookieValue(a.head, "transaction_id"), tb = cookieValue(b.head, "transaction_id");
    EXPECT_EQ(ta.rfind("111111111111_", 0), 0u);
    EXPECT_EQ(tb.rfind("222222222222_", 0), 0u);
    // The refused offer has an id in its reply but no task behind it; the accepted one can be
    // found under its own peer id.
    EXPECT_FALSE(LwTaskManager::taskManager()->getTaskByToken(LwToken("111111111111", ta)));
    EXPECT_TRUE(LwTaskManager::taskManager()->getTaskByToken(LwToken("222222222222", tb)));
}

// The body is cut-off markup, so there is no offer to ask about: the sender gets a 400 and the
// monitor is not called.
TEST_F(Receiving, UnreadableCommandIsAnswered400) {
    EXPECT_EQ(pumped([&] { return rawpeer::post("127.0.0.1", mPort, "/ov_server_info?cmd", kCookie, "<nope"); }).status,
              400);
    EXPECT_EQ(mMonitor->offers.load(), 0);
}

}  // namespace
