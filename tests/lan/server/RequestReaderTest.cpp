// The request reader of the embedded server, run over scripted byte streams (no sockets).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TempHome.h"
#include "lan/http/server/mg_server.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

using lan::http::MgMemoryStream;

namespace {

// One hook call as a number and a text. 50 is a GET head, 51 a head of another method, 52 body
// bytes, 53 the end of a body and 49 the end of a connection. 54 and 55 stand for bytes stored in,
// or lost on the way to, the owner's file; 99 is a failed write in the test's own chunk hook. The
// tests compare the order of these numbers.
struct Event {
    int code;
    std::string text;  // uri for heads, bytes for chunks
};

// What the hooks saw. The mutex guards only the event list, and only inside add and codes; the
// tests also read events directly, counting on the hooks being done when mg_serve_stream returns.
struct Recorder {
    std::mutex mutex;
    std::vector<Event> events;
    // Stays -1 until a head hook runs, which tells "no head seen" from a request with zero
    // headers.
    int numHeaders = -1;
    std::string method;
    bool answerInHead = false;
    // Each entry owns one reference taken in a head hook; finishPending gives it back.
    std::vector<mg_connection*> pending;  // heads the test has not answered yet

    void add(int code, std::string text) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({code, std::move(text)});
    }
    std::vector<int> codes() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> c;
        for (auto& e : events) c.push_back(e.code);
        return c;
    }
};

// The hooks are plain functions registered with a null user argument, so they reach the recorder
// of the running test through this pointer. It is set before the hooks are registered and cleared
// only after mg_stop.
Recorder* gRec = nullptr;

// Records the head, then takes one of two paths. With answerInHead it writes the answer and
// finishes the connection before returning, while the body is still unread; otherwise the answer
// is left to finishPending.
void onHead(mg_connection* conn, const mg_request_info* ri, void*) {
    gRec->numHeaders = ri->num_headers;
    gRec->method = ri->request_method;
    gRec->add(std::string(ri->request_method) == "GET" ? 50 : 51, ri->uri);
    if (gRec->answerInHead) {
        mg_printf(conn, "HTTP/1.1 200 OK\r\n\r\n");
        finish_connection(conn);
    } else {
        // The test answers later: keep the record alive even if the server ends it first.
        mg_retain_connection(conn);
        gRec->pending.push_back(conn);
    }
}
void onChunk(mg_connection*, const mg_request_info*, void* arg) {
    auto* pd = static_cast<mg_post_data*>(arg);
    // The text of such an event is a decimal count, so it must not be joined with the text of the
    // 52 events.
    if (pd->stored != 0) {
        // Bytes the server put into the owner's file: the event says how many, and whether lost.
        gRec->add(pd->stored > 0 ? 54 : 55, std::to_string(pd->length));
        return;
    }
    // Copied with its explicit length: a zero byte does not cut the text short, and a piece of
    // length 0 becomes an event with an empty text.
    gRec->add(52, std::string(pd->data, static_cast<size_t>(pd->length)));
}
void onBodyEnd(mg_connection*, const mg_request_info*, void*) { gRec->add(53, ""); }
void onOver(mg_connection*, const mg_request_info*, void*) { gRec->add(49, ""); }

class RequestReader : public ::testing::Test {
protected:
    // No port is opened, since the streams are handed straight to the server. GET and POST share
    // onHead, which tells them apart by the method. The other methods get no hook, and the 404
    // test depends on that.
    void SetUp() override {
        core::setLogEnabled(false);
        gRec = &rec;
        ctx = mg_start();
        ASSERT_NE(ctx, nullptr);
        mg_set_log_callback(ctx, [](mg_connection*, const char*) {});
        mg_set_get_callback(ctx, onHead, nullptr);
        mg_set_post_callback(ctx, onHead, nullptr);
        mg_set_post_data_callback(ctx, onChunk, nullptr);
        mg_set_post_finished_callback(ctx, onBodyEnd, nullptr);
        mg_set_over_callback(ctx, onOver, nullptr);
    }
    // Finishing comes before releasing, because the released reference may be the last one that
    // keeps the record alive. The server may have finished the connection already, as it does
    // after a stall; the call then adds no second 49.
    void finishPending() {
        for (auto* c : rec.pending) {
            finish_connection(c);
            mg_release_connection(c);
        }
        rec.pending.clear();
    }
    // Unanswered connections are finished first because mg_stop waits for open ones. gRec is
    // cleared after that because finishing a connection still calls onOver, which uses it.
    void TearDown() override {
        finishPending();
        mg_stop(ctx);
        gRec = nullptr;
        core::setLogEnabled(true);
    }
    // Runs one connection in which each string is the result of one read. A connection left
    // unanswered by the previous run is finished first, and the clear then wipes its 49; in the
    // opposite order that 49 would head the new list. If the hook does not answer, the new
    // connection is still open on return.
    std::shared_ptr<MgMemoryStream> serve(const std::vector<std::string>& reads) {
        finishPending();
        rec.events.clear();
        auto s = std::make_shared<MgMemoryStream>();
        for (const auto& r : reads) s->addRead(r);
        mg_serve_stream(ctx, s, 0x0a000007, 5555);
        return s;
    }
    // Content-Length is computed from the body, so callers pass only the text. For "Error 404: Not
    // Found\nFile not found" it is 20 + 1 + 14 = 35.
    static std::string errorReply(int code, const std::string& reason, const std::string& body) {
        return "HTTP/1.1 " + std::to_string(code) + " " + reason +
               "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    Recorder rec;
    mg_context* ctx = nullptr;
};

// The refused head is echoed between brackets, so the length of the reply varies with the case.
// For the last head, only four bytes long, the body takes 23 + 24 + 4 + 1 = 52 bytes.
TEST_F(RequestReader, BadRequestLinesGet400WithTheBytesReceived) {
    const std::vector<std::string> heads = {
        "FOO / HTTP/1.1\r\n\r\n",         // unknown method
        "get / HTTP/1.1\r\n\r\n",         // method is case sensitive
        "GET index.html HTTP/1.1\r\n\r\n",  // target without a leading slash
        "GET / HTTP/1.x\r\n\r\n",         // version not two numbers
        "GET / HTTP/1.1 extra\r\n\r\n",   // text after the version
        "GET / FTP/1.1\r\n\r\n",
        "GET /\r\n\r\n",                  // no version at all
        "\r\n\r\n",
    };
    for (const auto& head : heads) {
        SCOPED_TRACE(head);
        rec.events.clear();
        auto s = serve({head});
        EXPECT_EQ(s->written(), errorReply(400, "Bad Request", "Error 400: Bad Request\nCan not parse request: [" + head + "]"));
        EXPECT_TRUE(s->closed());
        EXPECT_EQ(rec.codes(), std::vector<int>{49});  // no head hook, only the connection end
    }
}

// HEAD, PUT and DELETE have no hook in the fixture. The odd versions are sent with GET, which does
// have one, so the lone 49 also shows that such a version is refused before the head hook is
// called.
TEST_F(RequestReader, MethodsWithoutHookGet404AndVersionsOtherThan10And11Get505) {
    struct Case {
        std::string head;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"HEAD / HTTP/1.1\r\n\r\n", errorReply(404, "Not Found", "Error 404: Not Found\nFile not found")},
        {"PUT /x HTTP/1.0\r\n\r\n", errorReply(404, "Not Found", "Error 404: Not Found\nFile not found")},
        {"DELETE /x HTTP/1.1\r\n\r\n", errorReply(404, "Not Found", "Error 404: Not Found\nFile not found")},
        {"GET / HTTP/1.2\r\n\r\n", errorReply(505, "HTTP version not supported", "Error 505: HTTP version not supported\nWeird HTTP version")},
        {"GET / HTTP/2.0\r\n\r\n", errorReply(505, "HTTP version not supported", "Error 505: HTTP version not supported\nWeird HTTP version")},
        {"GET / HTTP/0.9\r\n\r\n", errorReply(505, "HTTP version not supported", "Error 505: HTTP version not supported\nWeird HTTP version")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        rec.events.clear();
        auto s = serve({c.head});
        EXPECT_EQ(s->written(), c.reply);
        EXPECT_TRUE(s->closed());
        EXPECT_EQ(rec.codes(), std::vector<int>{49});
    }
}

// The refusal skips the head hook, hence no 51, but the four body bytes are still delivered: "ab"
// came with the head and "cd" with the next read. Nobody holds this connection, so the server ends
// it itself and 49 comes last.
TEST_F(RequestReader, PostWithWeirdVersionStillHasItsBodyReadThroughTheChunkHooks) {
    auto s = serve({"POST /x HTTP/1.5\r\nContent-Length: 4\r\n\r\nab", "cd"});
    EXPECT_NE(s->written().find("HTTP/1.1 505 HTTP version not supported\r\n"), std::string::npos);
    EXPECT_EQ(rec.codes(), (std::vector<int>{52, 52, 53, 49}));
    EXPECT_EQ(rec.events[0].text, "ab");
    EXPECT_EQ(rec.events[1].text, "cd");
}

// The cuts fall inside the method, the version and the blank line. The terminator is split after
// its first byte, so a search limited to the newest read would miss it.
TEST_F(RequestReader, HeadSplitOverSeveralReadsIsAssembled) {
    auto s = serve({"GE", "T /ov_server_info?cmd HT", "TP/1.1\r\nHost: a\r", "\n\r\n"});
    ASSERT_EQ(rec.codes(), std::vector<int>{50});
    EXPECT_EQ(rec.events[0].text, "/ov_server_info?cmd");
    EXPECT_EQ(rec.numHeaders, 1);
    EXPECT_FALSE(s->closed());  // the owner answers later
}

// A head may end in two bare line feeds, two CRLF pairs or a mix of both. Nothing follows the
// terminator here, so the reader must recognise it without waiting for another byte.
TEST_F(RequestReader, HeadTerminatorAtTheVeryEndOfARead) {
    for (std::string head : {"GET /a HTTP/1.1\nX: 1\n\n", "GET /a HTTP/1.1\r\nX: 1\r\n\r\n", "GET /a HTTP/1.0\n\r\n"}) {
        SCOPED_TRACE(head);
        rec.events.clear();
        serve({head});
        EXPECT_EQ(rec.codes(), std::vector<int>{50});
    }
}

// The head has 16 + 8 + 9000 = 9024 bytes and no terminator. Unlike the short unfinished heads in
// the next test, it gets an answer, and the size limit on that answer shows that the head is not
// echoed whole.
TEST_F(RequestReader, HeadLongerThanTheBufferGets400) {
    std::string head = "GET / HTTP/1.1\r\nX-Long: " + std::string(9000, 'a');
    auto s = serve({head});
    // rfind with start position 0 can match only at the beginning, so this checks the prefix of
    // the reply.
    EXPECT_EQ(s->written().rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
    // The error body is bounded.
    EXPECT_LT(s->written().size(), 1200u);
    EXPECT_TRUE(s->closed());
}

// Covers a stream with no bytes, one that ends in mid-head and one that times out in mid-head;
// kStall is a scripted read that brings nothing in time. The over hook runs even though no head
// hook did.
TEST_F(RequestReader, ConnectionThatEndsOrStallsBeforeAHeadIsClosedWithoutAReply) {
    for (auto reads : {std::vector<std::string>{}, std::vector<std::string>{"GET / HT"},
                       std::vector<std::string>{"GET / HT", MgMemoryStream::kStall}}) {
        rec.events.clear();
        auto s = serve(reads);
        EXPECT_EQ(s->written(), "");
        EXPECT_TRUE(s->closed());
        EXPECT_EQ(rec.codes(), std::vector<int>{49});
    }
}

// Were one spelling missed, the body would count as absent: there would be a single empty chunk
// instead of the three pieces of two bytes.
TEST_F(RequestReader, ContentLengthIsReadInAnyCase) {
    for (std::string name : {"Content-Length", "content-length", "CONTENT-LENGTH", "content-Length"}) {
        SCOPED_TRACE(name);
        rec.events.clear();
        serve({"POST /f HTTP/1.1\r\n" + name + ": 6\r\n\r\nab", "cd", "ef"});
        EXPECT_EQ(rec.codes(), (std::vector<int>{51, 52, 52, 52, 53}));
        EXPECT_EQ(rec.events[1].text + rec.events[2].text + rec.events[3].text, "abcdef");
    }
}

// The first 52 carries whatever followed the head in the same read, even if that is nothing, which
// explains the leading empty chunks. Later reads add one chunk each until the length is reached:
// with length 2, the read "abcd" yields "ab" and "zz" is not delivered. The body end follows even
// if the peer closes early, and no 49 appears because the head hook left the connection
// unanswered.
TEST_F(RequestReader, PostBodyChunksFollowTheReads) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<int> codes;
        std::vector<std::string> chunks;
    };
    const std::vector<Case> cases = {
        {"length 0: one empty chunk", {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}, {51, 52, 53}, {""}},
        {"no length: nothing is body", {"POST / HTTP/1.1\r\n\r\nxy", "more"}, {51, 52, 53}, {""}},
        {"empty length value", {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", "more"}, {51, 52, 53}, {""}},
        {"body in three reads", {"POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\n", "abc", "def", "ghi"},
         {51, 52, 52, 52, 52, 53}, {"", "abc", "def", "ghi"}},
        {"bytes beyond the length are no body", {"POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n", "abcd", "zz"},
         {51, 52, 52, 53}, {"", "ab"}},
        {"a line end after the body in the same write",
         {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc\r\n"}, {51, 52, 53}, {"abc"}},
        {"a line end after the body in a later write", {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\na", "bc\r\n"},
         {51, 52, 52, 53}, {"a", "bc"}},
        {"peer closes mid-body", {"POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\nab"}, {51, 52, 53}, {"ab"}},
        {"negative length reads nothing more", {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "x"}, {51, 52, 53}, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec.events.clear();
        serve(c.reads);
        ASSERT_EQ(rec.codes(), c.codes);
        std::vector<std::string> chunks;
        for (auto& e : rec.events)
            if (e.code == 52) chunks.push_back(e.text);
        EXPECT_EQ(chunks, c.chunks);
    }
}

// The same stall without the lifted deadline would finish the connection, as the stalled-body test
// shows. Here the read after the stall still delivers "cd", which completes the four bytes.
TEST_F(RequestReader, BodyWhoseOwnerLiftedTheDeadlineIsReadThroughAStall) {
    mg_set_post_callback(ctx, nullptr, nullptr);
    mg_set_post_callback(
        ctx,
        [](mg_connection* conn, const mg_request_info* ri, void*) {
            gRec->add(51, ri->uri);
            // Done in the head hook, so it is in force before the reader has to wait for the rest
            // of the body.
            mg_clear_read_deadline(conn);
            mg_retain_connection(conn);
            gRec->pending.push_back(conn);
        },
        nullptr);
    auto s = serve({"POST /f HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", MgMemoryStream::kStall, "cd"});
    EXPECT_TRUE(s->deadlineCleared());
    // Only the owner ends such a body: the server neither answers nor finishes it.
    EXPECT_EQ(rec.codes(), (std::vector<int>{51, 52, 52, 53}));
    EXPECT_EQ(s->written(), "");
    EXPECT_FALSE(s->closed());
}

// An owner that has a large body stored gets it in its file, up to the offset it named; what
// came with the head and what lies beyond that offset reach the chunk hook as bytes.
namespace {
int gStoreFd = -1;
// An exclusive end: body bytes 0 to gStoreUpTo - 1 belong in the file.
uint64_t gStoreUpTo = 0;
bool gStoreTaken = false;

// Body offset of the next piece. Stored and lost pieces count too, otherwise later bytes would be
// judged against the wrong offset.
uint64_t gBodyAt = 0;
// False for the read-only file, where writing here would fail as well and add a 99 to the expected
// events.
bool gWriteBytes = true;

// The offer to store the body is made while its head is handled, and the offset starts again at 0
// for each body. A refused offer is only noted: the body then arrives as bytes and onChunkStoring
// writes it.
void onHeadStoring(mg_connection* conn, const mg_request_info* ri, void*) {
    gRec->add(51, ri->uri);
    gBodyAt = 0;
    gStoreTaken = mg_store_body_in(conn, gStoreFd, gStoreUpTo);
    mg_retain_connection(conn);
    gRec->pending.push_back(conn);
}

// The owner writes what comes as bytes itself, at once and as far as its offset.
void onChunkStoring(mg_connection* conn, const mg_request_info* ri, void* arg) {
    auto* pd = static_cast<mg_post_data*>(arg);
    if (pd->stored == 0 && gWriteBytes && gBodyAt < gStoreUpTo) {
        // Cuts the piece at the owner's offset. With an end of 1048575, a piece of 262144 bytes
        // that starts at 786532 is written for 262043 bytes, and its last 101 bytes stay out of
        // the file.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(pd->length), gStoreUpTo - gBodyAt));
        if (::write(gStoreFd, pd->data, n) != static_cast<ssize_t>(n)) gRec->add(99, "write failed");
    }
    gBodyAt += static_cast<uint64_t>(pd->length);
    onChunk(conn, ri, arg);
}
}  // namespace

// Runs one body through four offers and checks three things: which kinds of events came, that
// their sizes add up to the body, and that the file holds exactly the part before the offset.
TEST_F(RequestReader, ALargeBodyIsStoredInTheOwnersFileUpToTheOffsetItNamed) {
    kvtest::TempHome home;
    const std::string path = home.path() + "/body";
    std::string bodyText((3u << 19) + 33, '\0');  // 1.5 MiB and a little
    // i * 131 alone repeats every 256 bytes, so a block put in the wrong place could go unnoticed.
    // Adding i / 4096 shifts the pattern by one from each 4096-byte block to the next.
    for (size_t i = 0; i < bodyText.size(); ++i) bodyText[i] = static_cast<char>(i * 131 + i / 4096);
    const std::string head = "POST /f HTTP/1.1\r\nContent-Length: " + std::to_string(bodyText.size()) + "\r\n\r\n";
    mg_set_post_callback(ctx, nullptr, nullptr);
    mg_set_post_callback(ctx, onHeadStoring, nullptr);
    mg_set_post_data_callback(ctx, nullptr, nullptr);
    mg_set_post_data_callback(ctx, onChunkStoring, nullptr);

    struct Case {
        const char* what;
        uint64_t upTo;
        bool readOnly;  // a file that takes no bytes
        bool taken;
    };
    const uint64_t all = bodyText.size();
    // The body has 1572864 + 33 = 1572897 bytes. The third offset, 1048575, is one byte short of a
    // megabyte, so it tests the refusing side of that limit.
    const std::vector<Case> cases = {
        {"the whole body", all, false, true},
        {"all but ten bytes", all - 10, false, true},
        {"an offset below a megabyte is not worth a pipe", (1u << 20) - 1, false, false},
        {"a file that fails", all, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path.c_str());
        // The file has to exist before the open below, which passes no O_CREAT.
        ASSERT_TRUE(core::files::writeFile(path, "", 0));
        gStoreFd = ::open(path.c_str(), c.readOnly ? O_RDONLY : O_WRONLY);
        ASSERT_GE(gStoreFd, 0);
        gStoreUpTo = c.upTo;
        gWriteBytes = !c.readOnly;
        // 100 bytes come with the head; the rest in reads of 256 KiB.
        std::vector<std::string> reads = {head + bodyText.substr(0, 100)};
        // The remaining 1572797 bytes make six reads: five of 262144 and a last one of 262077.
        for (size_t at = 100; at < bodyText.size(); at += 256 * 1024) reads.push_back(bodyText.substr(at, 256 * 1024));
        serve(reads);
        uint64_t at = 0, stored = 0, lost = 0;
        std::vector<int> codes;
        for (const auto& e : rec.events) {
            // Runs of equal codes are folded into one, because the number of pieces is not what
            // this test fixes; only the order of the kinds matters.
            if (codes.empty() || codes.back() != e.code) codes.push_back(e.code);
            if (e.code == 52) {
                at += e.text.size();
            } else if (e.code == 54 || e.code == 55) {
                (e.code == 54 ? stored : lost) += std::stoull(e.text);
                at += std::stoull(e.text);
            }
        }
        ::close(gStoreFd);
        EXPECT_EQ(gStoreTaken, c.taken);
        // Each body byte must be reported exactly once, whether as data, as stored or as lost.
        EXPECT_EQ(at, all);
        if (!c.taken) {
            EXPECT_EQ(codes, (std::vector<int>{51, 52, 53}));
            EXPECT_EQ(stored + lost, 0u);
        } else if (c.readOnly) {
            // The first piece that cannot be written is reported lost, and the rest comes as bytes.
            EXPECT_EQ(codes, (std::vector<int>{51, 52, 55, 52, 53}));
            EXPECT_EQ(stored, 0u);
            EXPECT_GT(lost, 0u);
        } else {
            // The 100 bytes that came with the head were written by the chunk hook, so the
            // server's share is the offset minus 100: 1572797 for the whole body, 1572787 when ten
            // bytes are held back.
            EXPECT_EQ(stored, c.upTo - 100);
            // With ten bytes held back, a further 52 follows the stored pieces to bring those ten.
            EXPECT_EQ(codes, c.upTo == all ? (std::vector<int>{51, 52, 54, 53}) : (std::vector<int>{51, 52, 54, 52, 53}));
        }
        if (!c.readOnly) {
            auto got = core::files::readFile(path);
            ASSERT_TRUE(got);
            // Compared inside EXPECT_TRUE so that a failure does not print more than a megabyte of
            // binary text.
            EXPECT_TRUE(std::string(got->begin(), got->end()) == bodyText.substr(0, c.upTo));
        }
        finishPending();
        rec.events.clear();
    }
}

// On a stall the server finishes the connection first, hence 49 before 53, and "late" is not
// delivered. The reference taken in onHead keeps the record usable for the late finish.
TEST_F(RequestReader, StalledBodyFinishesTheConnectionThenEndsTheBody) {
    auto s = serve({"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nab", MgMemoryStream::kStall, "late"});
    EXPECT_EQ(rec.codes(), (std::vector<int>{51, 52, 49, 53}));
    EXPECT_EQ(s->written(), "");
    finishPending();  // a late answer from the owner touches a finished record harmlessly
    EXPECT_EQ(rec.codes(), (std::vector<int>{51, 52, 49, 53}));
    EXPECT_TRUE(s->closed());
}

// The hook's own finish gives the 49 before any body event. The single 52 is the empty piece that
// came with the head; "abc" brings no further chunk.
TEST_F(RequestReader, AnswerDuringTheHeadHookEndsTheBodyRead) {
    rec.answerInHead = true;
    auto s = serve({"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n", "abc"});
    EXPECT_EQ(s->written(), "HTTP/1.1 200 OK\r\n\r\n");
    // The socket ends for the reader once answered: the body-end hook still runs.
    EXPECT_EQ(rec.codes(), (std::vector<int>{51, 49, 52, 53}));
    EXPECT_TRUE(s->closed());
}

// Seventy headers are sent. The six beyond the limit do not make the request fail: the head hook
// still runs and sees 64.
TEST_F(RequestReader, OnlySixtyFourHeadersAreParsed) {
    std::string head = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 70; ++i) head += "H" + std::to_string(i) + ": v\r\n";
    head += "\r\n";
    serve({head});
    EXPECT_EQ(rec.numHeaders, 64);
}

// The server serves no files: a body's path must reach the hooks exactly as the offer named
// the file, so nothing but the percent escapes is rewritten.
TEST_F(RequestReader, TargetIsDecodedButNotRewrittenWithTheQueryKept) {
    // The pairs cover repeated slashes, dot segments and backslashes, which stay, and escapes in
    // either letter case, which are decoded. A plus sign is not turned into a space, and an escape
    // without valid hex digits, "%zz", is passed on as it came.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/ov_server_info?cmd", "/ov_server_info?cmd"},
        {"//a///b", "//a///b"},
        {"/a/../b", "/a/../b"},
        {"/..hidden.txt", "/..hidden.txt"},
        {"/%2E%2Ehidden.txt", "/..hidden.txt"},
        {"/a\\\\b", "/a\\\\b"},
        {"/%41%62%2e", "/Ab."},
        {"/a+b%20c", "/a+b c"},
        {"/%zz", "/%zz"},
        {"/my%20photo.jpg", "/my photo.jpg"},
    };
    for (const auto& [target, uri] : cases) {
        SCOPED_TRACE(target);
        rec.events.clear();
        serve({"GET " + target + " HTTP/1.1\r\n\r\n"});
        ASSERT_EQ(rec.codes(), std::vector<int>{50});
        EXPECT_EQ(rec.events[0].text, uri);
    }
}

// Names are looked up without regard to case. The value starts after the first colon, so
// "Host:a.b:80" gives "a.b:80", with or without a space after that colon.
TEST_F(RequestReader, HeaderNamesAndValuesAreSplitAtColonAndSpaces) {
    struct Seen {
        std::string cookie, host, empty;
        const char* missing;
    };
    static Seen seen;
    mg_set_get_callback(ctx, nullptr, nullptr);
    mg_set_get_callback(
        ctx,
        [](mg_connection* c, const mg_request_info*, void*) {
            // "?" marks a header that was not found, which keeps it apart from one that is present
            // with an empty value.
            seen.cookie = mg_get_header(c, "COOKIE") ? mg_get_header(c, "COOKIE") : "?";
            seen.host = mg_get_header(c, "host") ? mg_get_header(c, "host") : "?";
            seen.empty = mg_get_header(c, "X-Empty") ? mg_get_header(c, "X-Empty") : "?";
            seen.missing = mg_get_header(c, "Nope");
            finish_connection(c);
        },
        nullptr);
    serve({"GET / HTTP/1.1\r\nHost:a.b:80\r\nCookie: peer_id=ab; name=QQ==\r\nX-Empty:\r\n\r\n"});
    EXPECT_EQ(seen.host, "a.b:80");
    EXPECT_EQ(seen.cookie, "peer_id=ab; name=QQ==");
    EXPECT_EQ(seen.empty, "");
    EXPECT_EQ(seen.missing, nullptr);
}

// The hook's text is the whole output: the server adds neither a status line nor headers of its
// own, so such a hook has to write a complete answer.
TEST_F(RequestReader, ErrorHookReplacesTheBuiltInReply) {
    static int calls = 0;
    mg_set_error_callback(ctx, 404, [](mg_connection* c, const mg_request_info* ri, void*) {
        ++calls;
        EXPECT_EQ(ri->status_code, 404);
        mg_printf(c, "custom");
    }, nullptr);
    auto s = serve({"HEAD / HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s->written(), "custom");
}

// Each request is refused, two for want of a hook and one for its version, because it is the error
// lines that land in this log. The file is read after mg_stop, and a missing file reads as empty
// text and fails the first two checks.
TEST(MgServerLog, RequestLinesAreLoggedWithoutTheirQuery) {
    kvtest::TempHome home;
    const std::string logPath = home.path() + "/error.log";
    mg_context* ctx = mg_start();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(mg_set_option(ctx, "error_log", logPath.c_str()), 1);
    // The second target hides its token behind "#" instead of "?", so cutting the logged target at
    // the question mark alone would leak it.
    for (std::string line : {"HEAD /x?token=s3cret HTTP/1.1", "GET /y#token=s3cret HTTP/9.9", "PUT /z?k=s3cret HTTP/1.0"}) {
        auto s = std::make_shared<MgMemoryStream>();
        s->addRead(line + "\r\n\r\n");
        mg_serve_stream(ctx, s, 0x0a000007, 5555);
    }
    mg_stop(ctx);
    const std::string log = core::files::readText(logPath).value_or("");
    EXPECT_NE(log.find("HEAD /x: Error 404"), std::string::npos) << log;
    EXPECT_NE(log.find("PUT /z: "), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

// The setter returns -1 for an unknown name, 0 for a value it rejects and 1 for one it accepts.
// The rejected access lists each break one rule: the leading sign, an octet above 255, a prefix
// above 32.
TEST(MgServerOptions, SettersValidateTheirValues) {
    core::setLogEnabled(false);
    mg_context* ctx = mg_start();
    ASSERT_NE(ctx, nullptr);
    mg_set_log_callback(ctx, [](mg_connection*, const char*) {});
    EXPECT_EQ(mg_set_option(ctx, "no_such_option", "1"), -1);
    EXPECT_EQ(mg_set_option(ctx, "acl", "-0.0.0.0/0,+127.0.0.1"), 1);
    EXPECT_EQ(mg_set_option(ctx, "acl", "*127.0.0.1"), 0);
    EXPECT_EQ(mg_set_option(ctx, "acl", "+300.0.0.1"), 0);
    EXPECT_EQ(mg_set_option(ctx, "acl", "+10.0.0.0/33"), 0);
    EXPECT_EQ(mg_set_option(ctx, "acl", nullptr), 1);
    EXPECT_EQ(mg_set_option(ctx, "mime_types", "txt=text/plain,jpg=image/jpeg"), 1);
    EXPECT_EQ(mg_set_option(ctx, "mime_types", "txt"), 0);
    // A failed setter still stores the text.
    EXPECT_EQ(mg_get_option(ctx, "mime_types"), "txt");
    EXPECT_EQ(mg_set_option(ctx, "ports", "bogus"), 0);
    // Port 0 lets the system choose a free port, so the number in use has to be asked for
    // afterwards.
    EXPECT_EQ(mg_set_option(ctx, "ports", "127.0.0.1:0"), 1);
    EXPECT_GT(mg_get_listening_port(ctx), 0);
    EXPECT_EQ(mg_set_option(ctx, "ports", "0s"), 0);  // TLS port without a certificate
    EXPECT_EQ(mg_get_option(ctx, "max_threads"), "100");
    EXPECT_EQ(mg_get_option(ctx, "idle_time"), "10");
    mg_stop(ctx);
    core::setLogEnabled(true);
}

}  // namespace

// A request whose length is told twice, differently, has no one body: what a peer meant is
// unknown, so it is refused before any hook sees it. The same length twice is still one body.
TEST_F(RequestReader, TwoDifferentContentLengthsGet400BeforeAnyHook) {
    struct Case {
        const char* head;
        bool refused;
    };
    // The cases cover both orders, mixed letter case, another header in between and a GET. A zero
    // counts as a length like any other, so 5 and 0 conflict.
    const Case cases[] = {
        {"POST /cmd HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde", true},
        {"POST /cmd HTTP/1.1\r\ncontent-length: 5\r\nCONTENT-LENGTH: 3\r\n\r\nabcde", true},
        {"POST /cmd HTTP/1.1\r\nContent-Length: 5\r\nCookie: a\r\nContent-Length: 0\r\n\r\nabcde", true},
        {"GET /cmd HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 9\r\n\r\n", true},
        {"POST /cmd HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nabcde", false},
    };
    // Answering in the hook gives the accepted case its reply at once, so the 200 text shows that
    // the hook ran.
    rec.answerInHead = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        auto s = serve({c.head});
        if (c.refused) {
            EXPECT_EQ(s->written().rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << s->written();
            EXPECT_EQ(rec.codes(), std::vector<int>{49});
        } else {
            EXPECT_EQ(s->written(), "HTTP/1.1 200 OK\r\n\r\n");
        }
    }
}
