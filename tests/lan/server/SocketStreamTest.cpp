// The socket stream under a server connection, over a connected socket pair.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "TempHome.h"
#include "platform/foundation/FileManager.h"

#include "lan/http/server/MgStream.h"

using lan::http::MgSocketStream;

namespace {

// The two ends of a connected socket pair: the test drives peer, and ours goes to the stream under
// test. The destructor closes peer only.
struct Pair {
    int peer = -1;
    int ours = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peer = fds[0];
        ours = fds[1];
    }
    ~Pair() {
        if (peer >= 0) close(peer);
    }
    void send(const std::string& s) const { ASSERT_EQ(write(peer, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
};

TEST(SocketStream, ReadsWhatIsThereThenTheEndOfStream) {
    Pair p;
    // The second argument is the read time-out in seconds, as the waiting tests below show.
    MgSocketStream stream(p.ours, 1);
    p.send("abcdef");
    char buf[256 * 1024];
    // A read larger than what has arrived takes what is there without waiting for more.
    ASSERT_EQ(stream.readSome(buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    p.send("gh");
    // A one-byte read takes only the "g". The "h" has to stay available for the next call.
    ASSERT_EQ(stream.readSome(buf, 1), 1);
    EXPECT_EQ(buf[0], 'g');
    ASSERT_EQ(stream.readSome(buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 'h');
    close(p.peer);
    // Marks the descriptor as closed, so the destructor does not close a number that may have been
    // reused.
    p.peer = -1;
    // With the peer closed and nothing left to read, the result is 0. That differs from -2 for a
    // time-out and -1 for a closed stream.
    EXPECT_EQ(stream.readSome(buf, sizeof buf), 0);
}

TEST(SocketStream, NothingArrivingWaitsForTheReadTimeOut) {
    Pair p;
    MgSocketStream stream(p.ours, 1);
    char buf[64];
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stream.readSome(buf, sizeof buf), -2);
    // Nothing being there yet is no time-out by itself: the stream waited for the peer first.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    p.send("x");
    // A time-out does not end the stream: a byte that arrives later is still read.
    EXPECT_EQ(stream.readSome(buf, sizeof buf), 1);
}

// A connected TCP pair on loopback (what the server reads bodies from).
struct TcpPair {
    int peer = -1;
    int ours = -1;
    // The port in the address stays 0, so bind picks a free one and getsockname writes it back for
    // connect. Connecting before accept works on one thread because the listen queue completes the
    // handshake.
    TcpPair() {
        int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(ls, 1), 0);
        EXPECT_EQ(getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len), 0);
        peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ours = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
        close(ls);
    }
    ~TcpPair() {
        if (peer >= 0) close(peer);
    }
};

// The multiplied index repeats every 256 bytes, and the shifted index changes the sequence every
// 4096. Byte 0 is 0 and byte 4096 is 1, so neighbouring blocks differ and a mix-up between them
// shows.
std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7919) ^ (i >> 12));
    return s;
}

TEST(SocketStream, MovedBytesReachTheFileInStreamOrderAfterTheBytesReadAhead) {
    TcpPair p;
    kvtest::TempHome home;
    const std::string path = home.path() + "/moved";
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(file, 0);
    // The last argument holds bytes that were already taken from the socket. They have to come out
    // before anything still in it.
    MgSocketStream stream(p.ours, 5, std::chrono::steady_clock::now(), "ahead:");
    // That is 3145745 bytes, not a multiple of the 1 MiB limit per move, so a partial move has to
    // occur as well.
    const std::string sent = pattern((3u << 20) + 17);
    // The writer needs its own thread: a blocking write of this size can fill the socket buffers
    // and would then wait for a reader that has not started.
    std::thread writer([&] {
        size_t at = 0;
        while (at < sent.size()) {
            const ssize_t n = write(p.peer, sent.data() + at, sent.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        // Ends the stream for the reader while the descriptor stays open for the destructor to
        // close.
        shutdown(p.peer, SHUT_WR);
    });
    // The owner's own writes and the moved bytes share the file's position.
    ASSERT_EQ(write(file, "own:", 4), 4);
    uint64_t moved = 0;
    bool lost = false;
    long n;
    while ((n = stream.moveSome(file, 1 << 20, &lost)) > 0) {
        EXPECT_FALSE(lost);
        EXPECT_LE(n, 1 << 20);
        moved += static_cast<uint64_t>(n);
    }
    writer.join();
    EXPECT_EQ(n, 0);  // the end of the stream
    // The six bytes of "ahead:" count as moved, which gives 3145751. The four bytes of "own:" do
    // not, since the test wrote them itself.
    EXPECT_EQ(moved, sent.size() + 6);
    ::close(file);
    auto got = core::files::readFile(path);
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::string(got->begin(), got->end()) == "own:ahead:" + sent);
}

TEST(SocketStream, BytesAFileCannotTakeAreLostAndTheStreamReadsOnAfterThem) {
    TcpPair p;
    kvtest::TempHome home;
    const std::string path = home.path() + "/readonly";
    ASSERT_TRUE(core::files::writeFile(path, "", 0));
    // A read-only descriptor makes every write to it fail, whatever the file's permissions are.
    int file = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    MgSocketStream stream(p.ours, 5);
    ASSERT_EQ(write(p.peer, "12345", 5), 5);
    bool lost = false;
    // The count tells what left the stream, not what reached the file. The lost flag is what
    // reports the failed write.
    EXPECT_EQ(stream.moveSome(file, 1 << 20, &lost), 5);
    EXPECT_TRUE(lost);
    ::close(file);
    ASSERT_EQ(write(p.peer, "6789", 4), 4);
    char buf[16];
    ASSERT_EQ(stream.readSome(buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
}

TEST(SocketStream, MovingWaitsForTheReadTimeOutLikeReading) {
    TcpPair p;
    MgSocketStream stream(p.ours, 1);
    bool lost = false;
    const auto t0 = std::chrono::steady_clock::now();
    // Descriptor 1 is standard output. It is only a placeholder target, because no byte arrives to
    // be moved.
    EXPECT_EQ(stream.moveSome(1, 1024, &lost), -2);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
}

TEST(SocketStream, ClosedStreamReadsFail) {
    Pair p;
    MgSocketStream stream(p.ours, 1);
    stream.close();
    char buf[8];
    EXPECT_EQ(stream.readSome(buf, sizeof buf), -1);
}

}  // namespace
