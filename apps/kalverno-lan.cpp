// kalverno-lan: the LAN engine without a screen. A thin program over the facade LwSpider: it
// starts the engine on an app home, prints the engine's events as JSON lines, answers incoming
// offers as told, and sends files or shares URLs to a peer.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lan/LwDeviceContext.h"
#include "lan/LwPeer.h"
#include "lan/LwSpider.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/http/LwHttpInterface.h"
#include "lan/processor/LwShakeFile.h"
#include "lan/processor/LwShakeFileGroup.h"
#include "lan/task/LwTaskManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"

namespace {

// Goes to standard output with status 0 for --help, and to standard error with status 2 after a
// bad option, so a program reading events never meets help text among the JSON lines.
const char* kHelp =
    "Usage: kalverno-lan [options]\n"
    "\n"
    "Runs the LAN transfer engine on an app home with no screen. It discovers peers, answers\n"
    "incoming offers, receives files under <home>/Documents/Kalverno/Cache/Spider/Home/<category>/,\n"
    "keeps the transfer database Spider.db, and prints the engine's events on standard output,\n"
    "one JSON object per line:\n"
    "  {\"event\":\"started\", ...}          the engine runs (own peer id, port)\n"
    "  {\"event\":\"peer_met\", ...}         a device was listed (peer_id, name, ip, port, product_id)\n"
    "  {\"event\":\"peer_missed\", ...}      a device left the list\n"
    "  {\"event\":\"offer\", ...}            an incoming offer (peer_id, type, files) and the answer given\n"
    "  {\"event\":\"task_progress\", ...}    a file moved on (transaction_id, name, progress, size, status)\n"
    "  {\"event\":\"task_end\", ...}         a task ended (transaction_id, type, files with status and error)\n"
    "  {\"event\":\"task_timeout\", ...}     a task's 30 s timer ended its unfinished files\n"
    "  {\"event\":\"task_reject\", ...}      an offer was refused (ours by the peer, or one we refused)\n"
    "  {\"event\":\"device_info\", ...}      a device introduced itself (peer_id, name, product_id,\n"
    "                                     avatar_path, avatar_bytes: the avatar it sent, 0 for none)\n"
    "\n"
    "Options:\n"
    "  --home DIR             the app home (default: $KALVERNO_HOME or ~/.local/share/kalverno)\n"
    "  --accept               accept every incoming offer (default)\n"
    "  --refuse               refuse every incoming offer\n"
    "  --ask                  ask on standard input: answer each offer with a line \"accept\" or \"refuse\"\n"
    "  --send PEER FILE...    offer the files to the peer (the arguments up to the next option)\n"
    "  --share PEER NAME SIZE URL\n"
    "                         share a URL with the peer (may be repeated for one share)\n"
    "                         PEER is a peer id met by discovery, or PEERID@IP[:PORT] to address a\n"
    "                         peer directly (port 2146 by default)\n"
    "  --exit-when-done       exit once every task this run started or received has ended: with\n"
    "                         status 0, or 1 when a file failed (an offer that got no answer, a\n"
    "                         body that did not arrive, a time-out; a refusal is not a failure)\n"
    "  --product ID           the product id this engine names in its offers and device answers\n"
    "                         (default 25, a phone; 24 a computer, 26 an Android phone)\n"
    "  --help                 this text\n"
    "\n"
    "Standard input also takes \"background\", \"foreground\" and \"quit\".\n"
    "SIGINT and SIGTERM end the engine as a terminating app would.\n";

// Keeps lines whole when two threads emit at once.
std::mutex gOut;
// The flush after each line lets a reader on a pipe see an event at once. The exit at the end of
// main also relies on it, since _Exit writes out no buffered text.
void emit(const core::Value& v) {
    std::lock_guard<std::mutex> lock(gOut);
    std::cout << v.dump() << std::endl;
}

core::Value filesJson(const LwTaskInfo& task) {
    core::Value files = core::Value::array();
    for (const auto& f : task.files()) {
        files.push_back({{"name", f->mName},
                         {"size", f->mSize},
                         {"progress", f->mProgress},
                         {"status", f->mStatus},
                         {"error", f->mErrCode},
                         {"local_path", f->mLocalPath}});
    }
    return files;
}

// The pointer form of any_cast gives null instead of throwing when the object holds another type.
// Such an object, or one holding a null task, yields a line with only the event name.
core::Value taskJson(const char* event, const std::any& object) {
    core::Value v = {{"event", event}};
    if (const auto* t = std::any_cast<LwTaskInfoPtr>(&object); t && *t) {
        v["transaction_id"] = (*t)->mToken.getInnerToken();
        v["peer_id"] = (*t)->mToken.getPeerId();
        v["type"] = (*t)->mType;
        v["files"] = filesJson(**t);
    }
    return v;
}

enum class Answer { Accept, Refuse, Ask };

// A repeated --send or --share adds to its list, but the last peer named takes the whole list. A
// product of 0 keeps the id the engine chose for itself.
struct Options {
    Answer answer = Answer::Accept;
    std::string sendPeer;
    std::vector<std::string> sendFiles;
    std::string sharePeer;
    std::vector<std::shared_ptr<LwShakeFile>> shares;
    bool exitWhenDone = false;
    int product = 0;
};

// Accept and Refuse settle an offer inside the callback. Ask parks its session, and the reader of
// standard input settles it later through answer().
class Monitor : public ILwServerMonitor {
public:
    explicit Monitor(Answer a) : mAnswer(a) {}
    void onReceivedUploadFilesRequest(std::shared_ptr<LwShakeFileGroup> group, std::shared_ptr<LwDevice> device,
                                      std::shared_ptr<ILwServerMonitorSession> session) override {
        core::Value files = core::Value::array();
        for (const auto& f : group->mFileList) {
            files.push_back({{"name", f->mFilePath}, {"size", f->mFileSize}, {"url", f->mUrl}});
        }
        core::Value v = {{"event", "offer"},
                         {"peer_id", device ? device->getPeerId() : ""},
                         {"type", group->mType},
                         {"files", files}};
        if (mAnswer == Answer::Ask) {
            v["answer"] = "ask";
            emit(v);
            // The shared pointer keeps the session alive until a line answers it. Sessions queue
            // in order of arrival, because an answer line names no offer and is matched by
            // position alone.
            mPending.push_back(session);
            return;
        }
        v["answer"] = mAnswer == Answer::Accept ? "accept" : "refuse";
        // Printed before the answer is given, so the offer line comes ahead of whatever output the
        // answer leads to.
        emit(v);
        session->responseWithChooise(mAnswer == Answer::Accept);
    }
    // A device introduced itself: its name as it sent it, and the avatar it carried (stored at
    // its avatar path, 0 bytes when it sent none).
    void onReceivedDeviceInfo(std::shared_ptr<LwPeer> peer) override {
        if (!peer) return;
        const std::string avatar = peer->getIconPath();
        // No avatar path gives -1, and any negative size is printed as 0 below, so avatar_bytes is
        // never negative.
        const int64_t size = avatar.empty() ? -1 : core::files::fileSize(avatar);
        emit({{"event", "device_info"},
              {"peer_id", peer->getPeerId()},
              {"name", peer->getDeviceName()},
              {"product_id", peer->getProductType()},
              {"avatar_path", avatar},
              {"avatar_bytes", size < 0 ? 0 : size}});
    }
    // Answers the oldest offer waiting for a line on standard input.
    bool answer(bool accept) {
        // An answer line with no offer waiting is dropped. It is not kept for the next offer.
        if (mPending.empty()) return false;
        auto s = mPending.front();
        // The session leaves the queue before it is answered, so one line settles one offer. The
        // local copy keeps the session alive through the call.
        mPending.erase(mPending.begin());
        s->responseWithChooise(accept);
        return true;
    }

private:
    Answer mAnswer;
    std::vector<std::shared_ptr<ILwServerMonitorSession>> mPending;
};

// "PEERID@IP[:PORT]" names a peer directly; anything else is a peer id to be met by discovery.
std::shared_ptr<LwDevice> findPeer(const std::string& target) {
    // For "p1@HOST:3000" the id is "p1", the host part "HOST:3000", the address "HOST" and the
    // port "3000". With no colon, substr up to npos takes the whole host part and the port falls
    // back to "2146".
    auto at = target.find('@');
    if (at != std::string::npos) {
        auto peer = LwPeer::create();
        peer->mPeerId = target.substr(0, at);
        std::string host = target.substr(at + 1);
        auto colon = host.find(':');
        peer->mIp = host.substr(0, colon);
        peer->mPort = colon == std::string::npos ? "2146" : host.substr(colon + 1);
        peer->mDeviceType = 1;
        // A peer named directly has not told its product, so it is taken for a phone, the 25 of
        // the help text.
        peer->mProductType = 25;
        return peer;
    }
    // Only devices listed at this moment are found. Null means not met yet, and the caller tries
    // again on its next pass.
    for (const auto& d : LwSpider::defaultSpider().getDeviceList()) {
        if (d->getPeerId() == target) return d;
    }
    return nullptr;
}

// A signal handler gets no context argument, so the descriptor has to be global. It is valid
// before the handlers are installed in main.
int gSignalFd = -1;
// Only wakes the run loop: write is allowed in a signal handler, while taking locks or stopping
// the engine here could deadlock. The result of the write is ignored.
void onSignal(int) {
    uint64_t one = 1;
    if (write(gSignalFd, &one, sizeof one) < 0) {
    }
}

}  // namespace

// Parses the options, starts the engine, then registers observers, a repeating watch pass and two
// descriptors on the main run loop. From there everything is driven by that loop until one of them
// calls stop(). The callbacks hold references to locals of main, which stay valid because main
// leaves through _Exit and never returns.
int main(int argc, char** argv) {
    // One heap for every thread of the engine. With an arena per busy thread (server workers,
    // the database thread, the loader), each kept what its bursts had freed: tens of MiB at the
    // peak of a large offer, and after it pages that the end-of-task trim cannot give back (a
    // thread arena's top is never trimmed). The threads allocate little while a body moves, so
    // sharing one costs no measurable time. Set before any thread starts.
    ::mallopt(M_ARENA_MAX, 1);
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // True when the next argument exists and does not start with "--". In "--send P a b
        // --accept" it takes P, a and b and stops at --accept. A file whose name starts with "--"
        // has to be written as "./--name".
        auto more = [&] { return i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0; };
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (a == "--home" && more()) {
            core::AppHome::setPath(argv[++i]);
        } else if (a == "--accept") {
            opt.answer = Answer::Accept;
        } else if (a == "--refuse") {
            opt.answer = Answer::Refuse;
        } else if (a == "--ask") {
            opt.answer = Answer::Ask;
        } else if (a == "--send" && more()) {
            opt.sendPeer = argv[++i];
            while (more()) opt.sendFiles.push_back(argv[++i]);
        } else if (a == "--share" && i + 4 < argc) {
            // All four values must be present, whatever they start with. A size without leading
            // digits reads as 0.
            opt.sharePeer = argv[++i];
            std::string name = argv[++i];
            uint64_t size = std::strtoull(argv[++i], nullptr, 10);
            std::string url = argv[++i];
            opt.shares.push_back(LwShakeFile::initWithFileName(name, size, url));
        } else if (a == "--product" && more()) {
            // Text that is not a number gives 0, which leaves the engine's own product id in
            // place.
            opt.product = std::atoi(argv[++i]);
        } else if (a == "--exit-when-done") {
            opt.exitWhenDone = true;
        } else {
            // An option that lacks its value also ends here, because its branch above tests for
            // the value as part of the match.
            std::cerr << "kalverno-lan: unknown or incomplete option " << a << "\n\n" << kHelp;
            return 2;
        }
    }

    // The database and the monitor are set up before discovery and the server start, so the first
    // offer from the network already finds both.
    SMPDbUtil::defaultSMPDb().createDatabase();
    auto monitor = std::make_shared<Monitor>(opt.answer);
    LwSpider& spider = LwSpider::defaultSpider();
    spider.setSpiderMonitor(monitor);
    spider.startDiscover();
    LwHttpInterface::instance().startServer();

    auto me = spider.getMyDevice();
    if (me && opt.product > 0) me->mProductType = opt.product;
    // Comes after startServer, since the port printed is the one the server reports it listens on.
    emit({{"event", "started"},
          {"peer_id", me ? me->getPeerId() : ""},
          {"ip", me ? me->getIp() : ""},
          {"port", LwHttpInterface::instance().listeningPort()},
          {"home", core::AppHome::path()}});

    // Tasks this run is waiting for: ours by request token, and received ones by transaction id.
    std::set<std::string> open;
    // Counts sends, shares and received tasks begun in this run. With --exit-when-done it holds
    // the exit back while still 0, otherwise an idle run would stop before its first transfer.
    int started = 0;
    // A task of this run ended with a file that failed for another reason than a refusal.
    bool failed = false;
    auto& nc = core::NotificationCenter::defaultCenter();
    // A refused file leaves the exit status at 0. Any other failed file sets the flag, and nothing
    // clears it again.
    auto noteEnd = [&](const std::any& object) {
        if (const auto* t = std::any_cast<LwTaskInfoPtr>(&object); t && *t) {
            for (const auto& f : (*t)->files()) {
                if (f->mStatus == LwFileStatus::kFailed && f->mErrCode != LwErrCode::kRefused) failed = true;
            }
        }
    };
    auto finishOne = [&](const std::any& object) {
        // The set of open tasks is changed on the main run loop, where the watch pass also uses
        // it, so it needs no lock. The object is captured by value because the notification may be
        // gone when the posted block runs.
        core::RunLoop::main().post([&, object] {
            if (const auto* t = std::any_cast<LwTaskInfoPtr>(&object); t && *t) open.erase((*t)->mToken.getInnerToken());
            if (opt.exitWhenDone && started > 0 && open.empty()) core::RunLoop::main().stop();
        });
    };
    nc.addObserver("kv_app_file_transfer_finish", [&](const core::Notification& n) {
        emit(taskJson("task_end", n.object));
        noteEnd(n.object);
        finishOne(n.object);
    });
    nc.addObserver("kv_app_file_transfer_outtime", [&](const core::Notification& n) {
        emit(taskJson("task_timeout", n.object));
        noteEnd(n.object);
        finishOne(n.object);
    });
    // Does not call noteEnd: a refusal is no failure, so it cannot turn the exit status to 1.
    nc.addObserver("kv_app_file_transfer_reject", [&](const core::Notification& n) {
        emit(taskJson("task_reject", n.object));
        finishOne(n.object);
    });

    // Sends wait until their peer is known (at once for PEERID@IP).
    bool sendPending = !opt.sendFiles.empty();
    bool sharePending = !opt.shares.empty();
    // Each flag is cleared just before its send, so the send happens once. While the peer is
    // unknown the flag stays set and the next watch pass tries again.
    auto trySends = [&] {
        if (sendPending) {
            if (auto peer = findPeer(opt.sendPeer)) {
                sendPending = false;
                spider.sendFiles(opt.sendFiles, peer);
                ++started;
            }
        }
        if (sharePending) {
            if (auto peer = findPeer(opt.sharePeer)) {
                sharePending = false;
                spider.shareFiles(opt.shares, peer);
                ++started;
            }
        }
    };

    // The device list is looked at every 50 ms, the live tasks' progress every 250 ms; both are
    // read from memory (the database is never read for them).
    std::map<std::string, std::string> listed;
    // Last progress printed for each file, keyed by its proxy.
    std::map<std::string, uint64_t> progress;
    int tick = 0;
    // One pass compares the device list with the previous one, tries the waiting sends, looks over
    // the live tasks and then schedules the next pass.
    std::function<void()> watch = [&] {
        std::map<std::string, std::string> now;
        for (const auto& d : spider.getDeviceList()) {
            now[d->getPeerId()] = d->getIp();
            if (!listed.count(d->getPeerId())) {
                emit({{"event", "peer_met"},
                      {"peer_id", d->getPeerId()},
                      {"name", d->getDeviceName()},
                      {"ip", d->getIp()},
                      {"port", d->getPort()},
                      {"product_id", d->getProductType()}});
            }
        }
        // With A and B listed before and B and C now, the loop above reports C as met and this one
        // reports A as missed. A device that keeps its id but changes its address causes neither
        // line.
        for (const auto& [id, ip] : listed) {
            if (!now.count(id)) emit({{"event", "peer_missed"}, {"peer_id", id}, {"ip", ip}});
        }
        listed = now;
        trySends();
        // True on passes 5, 10, 15 and so on, which makes 250 ms out of 50 ms passes.
        const bool progressTick = ++tick % 5 == 0;
        // Lines are gathered while the task locks are held and printed after their release, so a
        // slow reader of standard output does not hold up the engine.
        std::vector<core::Value> moved;
        int count = 0;
        bool allEnded = true;
        for (const auto& c : LwTaskManager::taskManager()->liveControllers()) {
            // The controller's lock is taken first and each task's lock inside it. Code that nests
            // them the other way round could deadlock with this loop.
            std::lock_guard<std::recursive_mutex> lock(c->mTaskLock);
            for (const auto& t : c->mTaskInfoList) {
                // Ended tasks are counted too. The exit test needs a count above 0, because
                // allEnded is also true when no task is listed.
                ++count;
                // Ended tasks stay listed as history: their records are not walked again.
                if (t->isFinishTask()) continue;
                bool unfinished = false;
                std::lock_guard<std::recursive_mutex> fl(t->mLock);
                for (const auto& f : t->mFileInfoList) {
                    // Checked on every pass and for every file, ahead of the progress filter
                    // below, since the exit test depends on it.
                    if (!f->isEnded()) unfinished = true;
                    if (!progressTick || f->mStatus != LwFileStatus::kRunning) continue;
                    // A new entry starts at 0, so a running file prints nothing until its first
                    // bytes have moved. After that a line appears only when the value differs from
                    // the last one printed.
                    uint64_t& last = progress[f->getProxy()];
                    if (last == f->mProgress) continue;
                    last = f->mProgress;
                    moved.push_back({{"event", "task_progress"},
                                     {"transaction_id", t->mToken.getInnerToken()},
                                     {"name", f->mName},
                                     {"progress", f->mProgress},
                                     {"size", f->mSize},
                                     {"status", f->mStatus}});
                }
                if (unfinished) allEnded = false;
                if (unfinished && !open.count(t->mToken.getInnerToken())) {
                    // The set makes a task count once, however many passes see it. Only receive
                    // and fetch tasks raise the counter here, as trySends has already counted our
                    // own.
                    open.insert(t->mToken.getInnerToken());
                    if (t->mType == LwTaskType::kReceive || t->mType == LwTaskType::kFetch) ++started;
                }
            }
        }
        for (const auto& v : moved) emit(v);
        // Every task of this run has ended (shares by URL end without a notification).
        if (opt.exitWhenDone && started > 0 && !sendPending && !sharePending && count > 0 && allEnded) {
            // Returning here leaves the next pass unscheduled.
            core::RunLoop::main().stop();
            return;
        }
        // Scheduled at the end of the pass, so passes never overlap and the 50 ms are counted from
        // here.
        core::RunLoop::main().postDelayed(0.05, &watch, watch);
    };
    core::RunLoop::main().post(watch);

    // Standard input: answers to offers, and lifecycle commands.
    std::string line;
    // Holds an unfinished line between reads. Reads of "acc" and then "ept\nquit\n" give the
    // commands "accept" and "quit".
    std::string pendingIn;
    // The flags already set are read first and kept. Non-blocking mode stops a read from freezing
    // the run loop, and with it the watch pass.
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    // Declared ahead of the call so that the callback can refer to it. The id is filled in before
    // the loop runs the callback.
    core::RunLoop::SourceId stdinSource = 0;
    stdinSource = core::RunLoop::main().addFd(STDIN_FILENO, POLLIN, [&](short) {
        char buf[512];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so leaving it registered would wake
            // the loop without pause. The engine runs on without standard input.
            core::RunLoop::main().removeFd(stdinSource);
            return;
        }
        pendingIn.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pendingIn.find('\n')) != std::string::npos) {
            std::string cmd = pendingIn.substr(0, nl);
            // The line and its newline are removed before the command runs. A line that matches no
            // command is ignored.
            pendingIn.erase(0, nl + 1);
            if (cmd == "accept" || cmd == "refuse") {
                monitor->answer(cmd == "accept");
            } else if (cmd == "background") {
                spider.onAppDidEnterBackground();
            } else if (cmd == "foreground") {
                spider.onAppWillEnterForeground();
            } else if (cmd == "quit") {
                core::RunLoop::main().stop();
            }
        }
    });

    // Created before the handlers are installed, so a signal always has a valid descriptor to
    // write to. Non-blocking mode keeps that write from stalling in the handler.
    gSignalFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    core::RunLoop::main().addFd(gSignalFd, POLLIN, [&](short) {
        // An eventfd is read as one 8-byte counter, and the read resets it to 0. Several signals
        // in quick succession therefore cause one stop.
        uint64_t v;
        if (read(gSignalFd, &v, sizeof v) < 0) {
        }
        core::RunLoop::main().stop();
    });
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    // Writing to a connection the peer has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    core::RunLoop::main().run();
    // Runs after the loop has stopped, so every way out, whether quit, a signal or finished tasks,
    // passes through the same shutdown.
    spider.onAppWillTerminate();
    emit({{"event", "stopped"}});
    // Skips the destructors of locals and globals, which engine threads could still be using.
    // Without --exit-when-done the status is 0 even after a failed file.
    std::_Exit(opt.exitWhenDone && failed ? 1 : 0);
}
