// The socket stream under a server connection, over a connected socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "lan/http/server/MgStream.h"

using lan::http::MgSocketStream;

namespace {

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
    MgSocketStream stream(p.ours, 1);
    p.send("abcdef");
    char buf[256 * 1024];
    // A read larger than what has arrived takes what is there without waiting for more.
    ASSERT_EQ(stream.readSome(buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    p.send("gh");
    ASSERT_EQ(stream.readSome(buf, 1), 1);
    EXPECT_EQ(buf[0], 'g');
    ASSERT_EQ(stream.readSome(buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 'h');
    close(p.peer);
    p.peer = -1;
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
    EXPECT_EQ(stream.readSome(buf, sizeof buf), 1);
}

TEST(SocketStream, ClosedStreamReadsFail) {
    Pair p;
    MgSocketStream stream(p.ours, 1);
    stream.close();
    char buf[8];
    EXPECT_EQ(stream.readSome(buf, sizeof buf), -1);
}

}  // namespace
