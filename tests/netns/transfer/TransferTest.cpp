// Two kalverno-lan processes in two network namespaces, each a host of its own on the real
// ports: pushes, refusals and shares by URL, checked on disk and in both transfer databases.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <thread>
#include <sstream>

#include "LoopbackClient.h"
#include "Netns.h"
#include "NetnsEvents.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Value.h"

namespace {

using namespace std::chrono_literals;

const std::string kProgram = std::string(KV_BINARY_DIR) + "/kalverno-lan";

// Every JSON line of the program's output that has the given event.
using kvtest::events;

// Waits up to 10 s for the program's "started" line and returns the peer_id printed in it, or an
// empty string when the line does not come or carries no id. Besides fetching the id it serves as
// the readiness barrier: callers assert that the result is non-empty before they point a sender at
// this process or read its database.
std::string startedPeerId(kvtest::NetnsProcess& p) {
    if (!p.waitForOutput("\"event\":\"started\"", 10s)) return {};
    auto e = events(p, "started");
    return e.empty() ? std::string() : e[0].value("peer_id", "");
}

// One row of the fileInfo table. The tests below rely on these numbers: status 1 is done, 2
// failed, 4 running and 8 waiting; err 0 goes with done, 1 with a refusal and 4 with the other
// failures checked here; type is 1 for a pushed file on the sender, 2 on the receiver, 3 for a
// shared URL on the sender and 4 on the receiver.
struct Row {
    std::string name;
    int status, err, type;
    int64_t size;
    std::string localPath;
};

// Reads the whole fileInfo table of the program that runs on this home. A database that cannot be
// opened or queried gives an empty vector, just like an empty table, so callers check the size
// before they index, and a test that expects no rows needs taskRowCount to tell the two apart.
std::vector<Row> fileRows(const std::string& home) {
    std::vector<Row> rows;
    const std::string db = home + "/Documents/Kalverno/Cache/Spider/DB/Spider.db";
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when the open fails, and it must still be closed;
        // closing a null handle does nothing.
        sqlite3_close(h);
        return rows;
    }
    // The program may still be writing to this database. Without the timeout a held lock would
    // make the query fail at once and look like a table without rows.
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT mName, mStatus, mErrCode, mType, mSize, mLocalPath FROM fileInfo", -1, &st,
                           nullptr) == SQLITE_OK) {
        // Anything but SQLITE_ROW ends the loop, an error as well as the normal end, so a failure
        // part-way returns the rows read so far and shows up as a wrong count in the caller.
        while (sqlite3_step(st) == SQLITE_ROW) {
            // mLocalPath can be NULL in the table, and a std::string must not be built from a null
            // pointer, so NULL is reported as an empty path. The indexes here follow the order of
            // the columns in the SELECT.
            const auto* lp = reinterpret_cast<const char*>(sqlite3_column_text(st, 5));
            rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int(st, 1),
                            sqlite3_column_int(st, 2), sqlite3_column_int(st, 3), sqlite3_column_int64(st, 4),
                            lp ? lp : ""});
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return rows;
}

// Counts the tasks recorded in a home, with -1 for a database that cannot be opened, queried or
// stepped. A result of 0 therefore proves that the database and its taskInfo table exist and are
// empty, which the refusal test depends on.
int taskRowCount(const std::string& home) {
    const std::string db = home + "/Documents/Kalverno/Cache/Spider/DB/Spider.db";
    sqlite3* h = nullptr;
    int n = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT count(*) FROM taskInfo", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            n = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return n;
}

// Fills a file with pseudo-random bytes that depend only on the seed, so pieces that arrive
// swapped, repeated or shifted do not compare equal. It works in blocks of 65536 words, 262144
// bytes, and cuts the last one: 1000 bytes take one round that writes the first 1000 bytes of the
// block. A size of 0 skips the loop and still creates the file. The path is returned so that the
// call can stand directly in an argument list.
std::string writeFile(const std::string& path, uint64_t size, uint32_t seed) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937 gen(seed);
    std::vector<uint32_t> block(1 << 16);
    for (uint64_t done = 0; done < size;) {
        for (auto& v : block) v = gen();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, block.size() * 4));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
    return path;
}

// Compares two files in steps of 1 MiB; a file that cannot be opened counts as different. A
// difference in length shows as unequal gcount values. For two files of 3 MiB + 5 bytes there are
// three full reads, one of 5 bytes and one of 0, which ends the loop with true; two empty files
// get there on the first round.
bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (true) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount()) return false;
        if (fa.gcount() == 0) return true;
        if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) return false;
    }
}

// The folder where a receiver files what it got, by category. The tests expect .txt under txt,
// .mp4 under video, .jpg under image, .mp3 under music, and .bin and .dat under other. The
// trailing slash lets callers append the file name directly.
std::string homeFolder(const std::string& home, const std::string& category) {
    return home + "/Documents/Kalverno/Cache/Spider/Home/" + category + "/";
}

TEST(LanTransfer, PushOfSeveralFilesArrivesByteForByteWithRowsOnBothSides) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string sendHome = pair->makeHome(0), recvHome = pair->makeHome(1);
    auto* receiver = pair->spawn(1, {kProgram, "--home", recvHome, "--accept"});
    const std::string receiverId = startedPeerId(*receiver);
    ASSERT_FALSE(receiverId.empty()) << receiver->output() << receiver->errorOutput();

    const std::string src = sendHome + "/outbox";
    core::files::createDirectory(src, true);
    struct Case {
        std::string name, category;
        uint64_t size;
    };
    // The cases cover a body of zero bytes, one of 209715200 bytes that spans many reads, names
    // with spaces and non-ASCII characters, and four different category folders.
    const std::vector<Case> cases = {{"empty file.txt", "txt", 0},
                                     {"big movie.mp4", "video", 200ull * 1024 * 1024},
                                     {"照片 一.jpg", "image", 123457},
                                     {"歌.mp3", "music", 4096}};
    // The target is written as id@address, which gives the sender the address outright; the next
    // test passes the bare id and so depends on discovery.
    std::vector<std::string> argv = {kProgram, "--home", sendHome, "--exit-when-done", "--send",
                                     receiverId + "@" + pair->address(1)};
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each file gets its own seed, from 1 to 4, so content stored under another file's name
        // would fail the comparison.
        argv.push_back(writeFile(src + "/" + cases[i].name, cases[i].size, static_cast<uint32_t>(i + 1)));
    }
    auto* sender = pair->spawn(0, argv);
    EXPECT_EQ(sender->wait(120000ms), 0) << sender->output() << sender->errorOutput();
    ASSERT_EQ(events(*sender, "task_end").size(), 1u) << sender->output();
    // The sender's exit does not prove that the receiver has recorded its own end, so the test
    // waits for that event before it looks at the receiver's disk and database.
    ASSERT_TRUE(receiver->waitForOutput("\"event\":\"task_end\"", 30s)) << receiver->output();

    for (const auto& c : cases) {
        EXPECT_TRUE(sameBytes(src + "/" + c.name, homeFolder(recvHome, c.category) + c.name)) << c.name;
    }
    for (const std::string& home : {sendHome, recvHome}) {
        auto rows = fileRows(home);
        ASSERT_EQ(rows.size(), cases.size()) << home;
        for (const auto& r : rows) {
            EXPECT_EQ(r.status, 1) << home << " " << r.name;
            EXPECT_EQ(r.err, 0) << home << " " << r.name;
            EXPECT_EQ(r.type, home == sendHome ? 1 : 2);
        }
        // The four files were sent as one offer, so each side holds four file rows but a single
        // task row.
        EXPECT_EQ(taskRowCount(home), 1);
    }
    auto offers = events(*receiver, "offer");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0]["files"].size(), cases.size());
}

TEST(LanTransfer, APeerMetByDiscoveryIsSentToByItsPeerId) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string sendHome = pair->makeHome(0), recvHome = pair->makeHome(1);
    auto* receiver = pair->spawn(1, {kProgram, "--home", recvHome, "--accept"});
    const std::string receiverId = startedPeerId(*receiver);
    ASSERT_FALSE(receiverId.empty());
    const std::string file = writeFile(sendHome + "/note.txt", 1000, 3);
    // No address follows the id, so the sender has to meet the receiver through discovery before
    // it can send; the peer_met event checked below shows the address it learned.
    auto* sender = pair->spawn(0, {kProgram, "--home", sendHome, "--exit-when-done", "--send", receiverId, file});
    EXPECT_EQ(sender->wait(60000ms), 0) << sender->output() << sender->errorOutput();
    auto met = events(*sender, "peer_met");
    ASSERT_FALSE(met.empty()) << sender->output();
    EXPECT_EQ(met[0].value("peer_id", ""), receiverId);
    EXPECT_EQ(met[0].value("ip", ""), pair->address(1));
    ASSERT_TRUE(receiver->waitForOutput("\"event\":\"task_end\"", 30s)) << receiver->output();
    EXPECT_TRUE(sameBytes(file, homeFolder(recvHome, "txt") + "note.txt"));
}

TEST(LanTransfer, RefusalFailsTheSenderWithError1AndLeavesNoTaskOnTheReceiver) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string sendHome = pair->makeHome(0), recvHome = pair->makeHome(1);
    auto* receiver = pair->spawn(1, {kProgram, "--home", recvHome, "--refuse"});
    const std::string receiverId = startedPeerId(*receiver);
    ASSERT_FALSE(receiverId.empty());
    const std::string file = writeFile(sendHome + "/a.txt", 10, 7);
    auto* sender = pair->spawn(0, {kProgram, "--home", sendHome, "--exit-when-done", "--send",
                                   receiverId + "@" + pair->address(1), file});
    // A refusal is an answer, so --exit-when-done still exits with 0 here, although the file row
    // is failed with error 1. An offer that gets no answer exits with 1 instead.
    EXPECT_EQ(sender->wait(60000ms), 0) << sender->output();
    EXPECT_EQ(events(*sender, "task_reject").size(), 1u) << sender->output();
    auto rows = fileRows(sendHome);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, 2);
    EXPECT_EQ(rows[0].err, 1);
    EXPECT_EQ(taskRowCount(recvHome), 0);
    EXPECT_TRUE(fileRows(recvHome).empty());
}

// A URL server inside a namespace: a forked child that enters it and answers every GET with
// the one file (Content-Length, then the bytes). Ended by the caller with SIGKILL.
pid_t serveFileIn(const std::string& netns, const std::string& address, int port, const std::string& path) {
    // The parent returns at once with the child's pid, or -1 when the fork failed. The child stays
    // in the accept loop and leaves through _exit on a setup failure, so it does not go on running
    // the test program or its exit handlers: code 1 means the namespace could not be entered, 2
    // that bind or listen failed.
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (!kvtest::enterNetns(netns)) _exit(1);
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 8) != 0) _exit(2);
    struct stat st {};
    // The size is taken once, before the first connection, so the file must be complete before
    // this function is called and must not change afterwards.
    stat(path.c_str(), &st);
    for (;;) {
        int c = accept(ls, nullptr, nullptr);
        if (c < 0) continue;
        std::string head;
        char buf[4096];
        ssize_t n;
        while (head.find("\r\n\r\n") == std::string::npos && (n = recv(c, buf, sizeof buf, 0)) > 0) head.append(buf, n);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(st.st_size) +
                                  "\r\nConnection: close\r\n\r\n";
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        int in = open(path.c_str(), O_RDONLY);
        off_t off = 0;
        // sendfile moves off forward by what it sent and may send less than asked, hence the loop.
        // It stops at the full size, or at a result of 0 or below, and the client then sees fewer
        // bytes than Content-Length announced.
        while (off < st.st_size && sendfile(c, in, &off, static_cast<size_t>(st.st_size - off)) > 0) {
        }
        close(in);
        shutdown(c, SHUT_WR);
        close(c);
    }
}

TEST(LanTransfer, SharedUrlIsFetchedFromAServerInTheSendersNamespace) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string sendHome = pair->makeHome(0), recvHome = pair->makeHome(1);
    const uint64_t size = 3 * 1024 * 1024 + 5;
    const std::string shared = writeFile(sendHome + "/shared.bin", size, 11);
    const pid_t server = serveFileIn(pair->name(0), pair->address(0), 8088, shared);
    // This must come before the Reaper exists: with a failed fork the pid would be -1, and kill
    // with -1 signals every process the caller is allowed to signal.
    ASSERT_GT(server, 0);
    // Ends the server on each way out of the test, including the early return of a failed ASSERT,
    // and waits for it so that no zombie is left.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{server};

    auto* receiver = pair->spawn(1, {kProgram, "--home", recvHome, "--accept"});
    const std::string receiverId = startedPeerId(*receiver);
    ASSERT_FALSE(receiverId.empty());
    // --share takes four values: target, file name, size and URL. The sender passes on only the
    // link, and the receiver fetches the bytes from the server across the namespaces, which is why
    // the receiver's end is awaited first.
    auto* sender = pair->spawn(0, {kProgram, "--home", sendHome, "--exit-when-done", "--share",
                                   receiverId + "@" + pair->address(1), "shared.bin", std::to_string(size),
                                   "http://" + pair->address(0) + ":8088/shared.bin"});
    ASSERT_TRUE(receiver->waitForOutput("\"event\":\"task_end\"", 60s)) << receiver->output();
    EXPECT_TRUE(sameBytes(shared, homeFolder(recvHome, "other") + "shared.bin"))
        << receiver->output() << receiver->errorOutput();
    auto rows = fileRows(recvHome);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, 1);
    EXPECT_EQ(rows[0].type, 4);
    EXPECT_EQ(sender->wait(30000ms), 0) << sender->output();
    auto sent = fileRows(sendHome);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 3);
    EXPECT_EQ(sent[0].status, 1);
}

// A child process inside a namespace that listens on address:port and writes one byte to
// notifyFd for every connection it accepts. Ended by the caller with SIGKILL.
pid_t listenIn(const std::string& netns, const std::string& address, int port, int notifyFd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (!kvtest::enterNetns(netns)) _exit(1);
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 8) != 0) _exit(2);
    for (;;) {
        int c = accept(ls, nullptr, nullptr);
        if (c < 0) continue;
        // The byte is written before the reply goes out, so it is already in the pipe when the
        // client sees an answer. The write end does not block; when the pipe is full the byte is
        // dropped, which does not matter because one is enough to show a connection.
        if (write(notifyFd, "x", 1) < 0) {
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789";
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(c);
    }
}

// A child process inside a namespace that answers every request with a redirect to location.
pid_t redirectIn(const std::string& netns, const std::string& address, int port, const std::string& location) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (!kvtest::enterNetns(netns)) _exit(1);
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 8) != 0) _exit(2);
    for (;;) {
        int c = accept(ls, nullptr, nullptr);
        if (c < 0) continue;
        std::string head;
        char buf[4096];
        ssize_t n;
        while (head.find("\r\n\r\n") == std::string::npos && (n = recv(c, buf, sizeof buf, 0)) > 0) head.append(buf, n);
        // The Location is the same whatever path was asked for. The request head has been read to
        // its end first, so the answer does not overtake it.
        const std::string reply =
            "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        shutdown(c, SHUT_WR);
        close(c);
    }
}

// The counterpart of Reaper for several children, also run when an ASSERT leaves the test early.
struct Reapers {
    std::vector<pid_t> pids;
    ~Reapers() {
        for (pid_t p : pids) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
    }
};

// A shared URL never reaches the receiver's own loopback: not through a redirect from a server
// in the sender's namespace, not by a numeric spelling of 127.0.0.1.
TEST(LanTransfer, SharedUrlsNeverReachTheReceiversLoopback) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string sendHome = pair->makeHome(0), recvHome = pair->makeHome(1);
    int notify[2];
    // The read end must not block: the expected outcome is an empty pipe, and since this process
    // keeps the write end open, a blocking read would wait forever.
    ASSERT_EQ(pipe2(notify, O_CLOEXEC | O_NONBLOCK), 0);
    Reapers reapers;
    reapers.pids.push_back(listenIn(pair->name(1), "127.0.0.1", 9099, notify[1]));
    reapers.pids.push_back(redirectIn(pair->name(0), pair->address(0), 8089, "http://127.0.0.1:9099/secret"));
    // Gives both children time to enter their namespaces and listen. A listener that is not up yet
    // would leave the pipe empty without proving anything about the receiver.
    std::this_thread::sleep_for(300ms);

    auto* receiver = pair->spawn(1, {kProgram, "--home", recvHome, "--accept"});
    const std::string receiverId = startedPeerId(*receiver);
    ASSERT_FALSE(receiverId.empty());
    const std::string to = receiverId + "@" + pair->address(1);
    std::vector<std::string> argv = {kProgram, "--home", sendHome, "--exit-when-done"};
    const std::vector<std::string> urls = {"http://" + pair->address(0) + ":8089/redirected", "http://2130706433:9099/a",
                                           "http://0x7f000001:9099/b", "http://0177.0.0.1:9099/c",
                                           "http://127.1:9099/d"};
    for (size_t i = 0; i < urls.size(); ++i) {
        // Each URL becomes its own --share group of five arguments, with names f0.bin to f4.bin.
        // The announced size of 10 matches the body listenIn serves, so a fetch that got through
        // would not fail merely because of its length.
        for (const std::string& a : {std::string("--share"), to, "f" + std::to_string(i) + ".bin", std::string("10"), urls[i]}) {
            argv.push_back(a);
        }
    }
    pair->spawn(0, argv);
    ASSERT_TRUE(receiver->waitForOutput("\"event\":\"task_end\"", 60s)) << receiver->output() << receiver->errorOutput();
    auto rows = fileRows(recvHome);
    ASSERT_EQ(rows.size(), urls.size());
    for (const auto& r : rows) {
        EXPECT_EQ(r.status, 2) << r.name;
        EXPECT_EQ(r.err, 4) << r.name;
        EXPECT_FALSE(core::files::exists(r.localPath)) << r.localPath;
    }
    char c;
    // -1 means the pipe is empty, so no connection was accepted on loopback; a single accepted one
    // would make this 1. The write end is closed after this read, because a pipe without writers
    // would return 0 instead.
    EXPECT_EQ(read(notify[0], &c, 1), -1) << "the receiver's loopback was reached";
    close(notify[0]);
    close(notify[1]);
}

// A receiver killed mid-body leaves no partial file under the final name, and its next start
// ends the unfinished rows and removes the temporary body.
TEST(LanTransfer, ReceiverKilledMidBodyRecoversAtItsNextStart) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string recvHome = pair->makeHome(1);
    auto* receiver = pair->spawn(1, {kProgram, "--home", recvHome, "--accept"});
    const std::string receiverId = startedPeerId(*receiver);
    ASSERT_FALSE(receiverId.empty());

    // The sender is played from the other namespace with plain sockets.
    const uint64_t size = 1000000;
    // halfway tells the test that half of the body was sent, or false when the setup failed; done
    // tells the peer thread that it may close its socket. Until then the open connection keeps the
    // receiver waiting for the rest of the body.
    std::promise<bool> halfway;
    std::promise<void> done;
    // A network namespace is entered per thread, so the played sender gets a thread of its own and
    // the test's main thread stays where it was.
    std::thread peer([&] {
        if (!kvtest::enterNetns(pair->name(0))) {
            halfway.set_value(false);
            return;
        }
        auto connectToReceiver = [&] {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(2146);
            inet_pton(AF_INET, pair->address(1).c_str(), &a.sin_addr);
            // Limits each wait for the receiver's reply to 20 s, so a silent receiver ends the
            // read loop and the test fails instead of hanging.
            timeval tv{20, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
        };
        const std::string cookie = "server_type=kal_verno; ip=" + pair->address(0) +
                                   "; kv_port=2146; peer_id=0a0b0c0d0e0f; product_id=25; device_name=UGVlcg==";
        const std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Kalverno version=\"1.0\">\r\n"
                                "<Command type=\"send_file_req\">\r\n<Request file_num=\"1\" total_size=\"" +
                                std::to_string(size) + "\" type=\"0\"> \r\n<file catolog=\"video\" name=\"big.mp4\" size=\"" +
                                std::to_string(size) + "\" />\r\n</Request>\r\n</Command>\r\n</Kalverno>";
        // The first connection carries the offer, one file of 1000000 bytes, and its reply is read
        // until the receiver closes or the timeout strikes. Without a 200 the offer was not
        // accepted and there is no point in sending a body.
        int fd = connectToReceiver();
        std::string req = "POST /ov_server_info?cmd HTTP/1.1\r\nCookie: " + cookie +
                          "\r\nContent-Length: " + std::to_string(xml.size()) + "\r\n\r\n" + xml;
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        std::string reply;
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
        close(fd);
        if (reply.rfind("HTTP/1.1 200", 0) != 0) {
            halfway.set_value(false);
            return;
        }
        fd = connectToReceiver();
        std::string head = "POST /big.mp4 HTTP/1.1\r\nCookie: " + cookie + "; transaction_id=x\r\nContent-Length: " +
                           std::to_string(size) + "\r\n\r\n";
        send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        // 500000 bytes go out against an announced length of 1000000, so the receiver cannot
        // finish the file.
        std::string half(size / 2, 'z');
        send(fd, half.data(), half.size(), MSG_NOSIGNAL);
        halfway.set_value(true);
        done.get_future().wait();
        close(fd);
    });
    // A std::thread that is still joinable when destroyed ends the whole program, so the join has
    // to happen on failed assertions too. done is set first, or the join would wait for a thread
    // that is itself waiting. The joiner is declared after the thread and the promises, so it is
    // destroyed before them.
    struct Joiner {
        std::thread& t;
        std::promise<void>& p;
        ~Joiner() {
            // set_value throws when the promise already has a value, and an exception leaving a
            // destructor would end the program.
            try {
                p.set_value();
            } catch (...) {
            }
            t.join();
        }
    } joiner{peer, done};
    ASSERT_TRUE(halfway.get_future().get());

    const std::string folder = homeFolder(recvHome, "video");
    const std::string temp = folder + ".big.mp4.kvpart";
    // halfway only says that the bytes were handed to the socket. The kill has to wait until the
    // receiver has written some of them, or there would be no temporary body to clean up.
    ASSERT_TRUE(kvtest::waitFor([&] { return core::files::fileSize(temp) > 0; }, 10000ms)) << receiver->output();
    receiver->signal(SIGKILL);
    // The killed process must be gone before its database is read and a second one starts on the
    // same home.
    receiver->wait(5000ms);
    EXPECT_FALSE(core::files::exists(folder + "big.mp4"));
    auto rows = fileRows(recvHome);
    ASSERT_EQ(rows.size(), 1u);
    // As the killed run left it: running, or still waiting when its batch was not written yet.
    EXPECT_TRUE(rows[0].status == 4 || rows[0].status == 8) << rows[0].status;

    auto* again = pair->spawn(1, {kProgram, "--home", recvHome, "--accept"});
    // The rows are read straight after "started", so the cleanup of the earlier run has to be
    // complete before the program prints that event.
    ASSERT_FALSE(startedPeerId(*again).empty()) << again->errorOutput();
    rows = fileRows(recvHome);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, 2);
    EXPECT_EQ(rows[0].err, 4);
    EXPECT_FALSE(core::files::exists(temp));
    EXPECT_FALSE(core::files::exists(folder + "big.mp4"));
}

// An offer that gets no answer (nobody listens at the peer's address) is a failure the sender
// reports: its task ends with every file failed (error 4), and --exit-when-done exits 1.
TEST(LanTransfer, AnOfferWithoutAnswerEndsTheSendersTaskFailedAndExitsNonZero) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string sendHome = pair->makeHome(0);
    const std::string file = writeFile(sendHome + "/a.txt", 10, 9);
    // No program was started in the other namespace and the id is made up; giving the address
    // makes the sender try the offer without waiting for discovery.
    auto* sender = pair->spawn(0, {kProgram, "--home", sendHome, "--exit-when-done", "--send",
                                   "a1b2c3d4e5f6@" + pair->address(1), file});
    EXPECT_EQ(sender->wait(60000ms), 1) << sender->output() << sender->errorOutput();
    auto ends = events(*sender, "task_end");
    ASSERT_EQ(ends.size(), 1u) << sender->output();
    ASSERT_EQ(ends[0]["files"].size(), 1u);
    // The default of 0 differs from the expected value, so a missing status or error key fails the
    // check as well.
    EXPECT_EQ(ends[0]["files"][0].value("status", 0), 2);
    EXPECT_EQ(ends[0]["files"][0].value("error", 0), 4);
    auto rows = fileRows(sendHome);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, 2);
    EXPECT_EQ(rows[0].err, 4);
}

// One offer of ten thousand files: the receiver answers it at once and every file arrives, with
// every row done on both sides.
TEST(LanTransfer, TenThousandFilesInOneOfferArriveWhole) {
    KV_NETNS_PAIR_OR_SKIP(pair);
    const std::string sendHome = pair->makeHome(0), recvHome = pair->makeHome(1);
    auto* receiver = pair->spawn(1, {kProgram, "--home", recvHome, "--accept"});
    const std::string receiverId = startedPeerId(*receiver);
    ASSERT_FALSE(receiverId.empty()) << receiver->output() << receiver->errorOutput();
    const std::string src = sendHome + "/outbox";
    core::files::createDirectory(src, true);
    constexpr int kFiles = 10000;
    std::vector<std::string> argv = {kProgram, "--home", sendHome, "--exit-when-done", "--send",
                                     receiverId + "@" + pair->address(1)};
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = src + "/n" + std::to_string(i) + ".dat";
        const std::string text = std::to_string(i);
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete and its descriptor released before the next round. Each file holds its own
        // number, n42.dat the text 42, which ties content to name.
        std::ofstream(path, std::ios::binary) << text;
        argv.push_back(path);
    }
    auto* sender = pair->spawn(0, argv);
    EXPECT_EQ(sender->wait(300000ms), 0) << sender->errorOutput();
    ASSERT_TRUE(receiver->waitForOutput("\"event\":\"task_end\"", 30s)) << receiver->errorOutput();
    // Stopping the receiver writes whatever it still queues, as a terminating app does.
    EXPECT_EQ(receiver->stop(), 0);

    for (const std::string& home : {sendHome, recvHome}) {
        auto rows = fileRows(home);
        EXPECT_EQ(rows.size(), static_cast<size_t>(kFiles)) << home;
        const auto done = std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.status == 1; });
        EXPECT_EQ(done, kFiles) << home;
        EXPECT_EQ(taskRowCount(home), 1) << home;
    }
    int arrived = 0;
    // Content is sampled in steps of 997, from n0.dat to n9970.dat, 11 files in all; the loop
    // below counts the names of the complete set.
    for (int i = 0; i < kFiles; i += 997) {
        std::ifstream in(homeFolder(recvHome, "other") + "n" + std::to_string(i) + ".dat");
        std::string text;
        in >> text;
        EXPECT_EQ(text, std::to_string(i));
    }
    for (const auto& name : core::files::listDirectory(homeFolder(recvHome, "other"))) {
        // Matching the ending leaves out temporary bodies, whose names end in .kvpart, so a file
        // that was not finished does not count as arrived.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) ++arrived;
    }
    EXPECT_EQ(arrived, kFiles);
}

}  // namespace
