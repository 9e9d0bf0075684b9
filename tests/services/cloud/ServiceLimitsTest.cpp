// What the reference service promises to clients it does not trust: bodies taken whatever their
// type and held to their route's limit, a journal bounded in bytes and always valid JSON,
// verify keys that serve one account, locks that end, member information for the member only,
// heads that must be whole in time, a real listen backlog, private files, and pictures measured
// before anything is allocated for them.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <httplib.h>

#include "LoopbackClient.h"
#include "TempHome.h"
#include "platform/graphics/Image.h"
#include "services/cloud/CloudService.h"
#include "services/cloud/DiskStore.h"
#include "services/cloud/Envelope.h"
#include "services/cloud/ThumbMaker.h"

using namespace cloudsvc;

#include "AllocationProbe.h"
#include "Sanitizers.h"

namespace {

const char* kForm = "application/x-www-form-urlencoded";

std::string cookieOf(const httplib::Result& res, const std::string& name) {
    for (auto& [k, v] : res->headers)
        if (k == "Set-Cookie" && v.rfind(name + "=", 0) == 0) return v.substr(name.size() + 1, v.find(';') - name.size() - 1);
    return "";
}

class Limits : public ::testing::Test {
protected:
    kvtest::TempHome home;
    std::unique_ptr<CloudService> svc;
    std::unique_ptr<httplib::Client> client;

    void start(CloudService::Options o = {}) {
        o.dataDir = home.path() + "/data";
        o.seedDemo = true;
        svc = std::make_unique<CloudService>(o);
        ASSERT_TRUE(svc->start());
        client = std::make_unique<httplib::Client>("127.0.0.1", svc->port());
        client->set_read_timeout(10, 0);
    }
    void TearDown() override {
        if (svc) svc->stop();
    }

    std::string account(const std::string& name, const std::string& password) {
        return svc->accounts().createAccount(name, 3, name, envelope::md5Hex(envelope::md5Hex(password)))->userId;
    }
    // A key with its code: told by the check when it vouches for the account, else read from a
    // picture (through the admin side, as a person would read it).
    std::pair<std::string, std::string> keyFor(const std::string& name) {
        auto check = client->Get(("/check/?u=" + name).c_str());
        std::string result = cookieOf(check, "result");
        if (result.rfind("0|", 0) == 0) return {cookieOf(check, "VERIFY_KEY"), result.substr(2)};
        auto picture = client->Get("/image?cachetime=1");
        std::string key = cookieOf(picture, "VERIFY_KEY");
        return {key, svc->accounts().verifyCode(key).value_or("")};
    }
    // One login; answers the "blogresult" and, on success, the session id.
    std::pair<std::string, std::string> login(const std::string& name, const std::string& password,
                                              const std::pair<std::string, std::string>& key) {
        std::string digest = envelope::md5Hex(envelope::md5Hex(envelope::md5Hex(password)) + key.second);
        auto res = client->Post("/sec2login/", {{"Cookie", "VERIFY_KEY=" + key.first}},
                                "u=" + name + "&p=" + digest + "&verifycode=" + key.second, kForm);
        if (!res) return {"", ""};
        return {cookieOf(res, "blogresult"), cookieOf(res, "sessionid")};
    }
    std::pair<int, std::string> portal(const std::string& session, const std::string& doc, const char* type) {
        auto res = client->Post("/wireless_interface_netdisk?encrypt=1", {{"Cookie", "sessionid=" + session}},
                                envelope::seal(doc, session), type);
        if (!res) return {0, ""};
        return {res->status, envelope::open(res->body, session).value_or("")};
    }
    // Sends a request head alone and answers what comes back before the connection closes.
    std::string headOnly(const std::string& head) {
        int fd = kvtest::connectTo(svc->port(), 5);
        kvtest::sendAll(fd, head);
        std::string answer = kvtest::readAll(fd);
        ::close(fd);
        return answer;
    }
};

std::string document(const std::string& type, const std::string& request) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Vantrel version=\"1.0\" device=\"iOS\">\n<Command type=\"" + type +
           "\">\n" + request + "\n</Command>\n</Vantrel>\r\n";
}

std::string randomText(size_t n, unsigned seed) {
    std::string s;
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        s += static_cast<char>('a' + (x >> 24) % 26);
    }
    return s;
}

}  // namespace

TEST_F(Limits, FormTypedBodiesAreTakenWholeUpToTheRouteLimit) {
    start();
    auto [result, session] = login("demo", CloudService::kDemoPassword, keyFor("demo"));
    ASSERT_EQ(result, "0");
    // A document whose envelope passes 8 KiB, sent as a form, as the client's loader does.
    std::string userId = svc->accounts().findByName("demo")->userId;
    std::string doc = document("account_req", "<Request userid=\"" + userId + "\" sessionid=\"none\" pad=\"" +
                                                  randomText(20000, 1) + "\"/>");
    ASSERT_GT(envelope::seal(doc, session).size(), 8192u);
    for (const char* type : {kForm, "application/octet-stream", "text/plain"}) {
        auto [status, reply] = portal(session, doc, type);
        EXPECT_EQ(status, 200) << type;
        EXPECT_NE(reply.find("type=\"account_resp\""), std::string::npos) << type;
    }
    // Past a route's limit: refused before the body is sent at all.
    for (const char* path : {"/lomridServer", "/sec2login/", "/register", "/wireless_interface_netdisk", "/elsewhere"}) {
        std::string answer = headOnly(std::string("POST ") + path +
                                      " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                      "Content-Length: 1073741824\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << path << ": " << answer.substr(0, 40);
    }
    // A body without a declared length is taken only by routes that read it in pieces.
    EXPECT_EQ(headOnly("POST /elsewhere HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n").rfind("HTTP/1.1 411", 0),
              0u);
    // Up to the limit, a body is read.
    auto large = client->Post("/lomridServer", "c=" + std::string(CloudService::kDocumentBodyLimit - 4, 'A'), kForm);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 200);
}

TEST_F(Limits, TheJournalIsBoundedInBytesAndAlwaysValidJson) {
    CloudService::Options o;
    o.journalMaxBytes = 4u << 20;
    start(o);
    auto [result, session] = login("demo", CloudService::kDemoPassword, keyFor("demo"));
    ASSERT_EQ(result, "0");
    // A portal command sent as a form: its body is cipher text, not UTF-8, as is its form reading.
    std::string userId = svc->accounts().findByName("demo")->userId;
    auto [status, reply] = portal(session, document("login_req", "<Request userid=\"" + userId +
                                                                      "\" peerid=\"P\" login_key=\"" + session + "\"/>"),
                                  kForm);
    ASSERT_EQ(status, 200);
    ASSERT_TRUE(kvtest::waitFor([&] { return svc->journal(0)["entries"].size() >= 3; }));
    auto res = client->Get("/_admin/journal");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    auto j = nlohmann::json::parse(res->body, nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    bool seen = false;
    for (auto& e : j["entries"]) seen |= e.value("command", "") == "login_req";
    EXPECT_TRUE(seen);

    // Bodies of a mebibyte, each refused, keep no more than the journal's byte limit.
    std::string body(1 << 20, '\xff');
    for (int i = 0; i < 12; ++i) {
        auto r = client->Post("/wireless_interface_netdisk", {{"Cookie", "sessionid=" + session}}, body, kForm);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
    }
    // The last entry is written just after its answer went out (asking for entries after 14
    // copies only those).
    ASSERT_TRUE(kvtest::waitFor([&] { return svc->journal(14)["last"].get<uint64_t>() >= 15; }, std::chrono::seconds(30)));
    EXPECT_LE(svc->journalBytes(), o.journalMaxBytes);
    EXPECT_LT(svc->journal(0)["entries"].size(), 6u);
}

// Secrets never reach the journal as they were sent: session ids (member and disk, in cookies,
// queries, documents and replies), the login's password digest (also in a body that is not
// UTF-8, which the journal keeps as base64) and the registration's. Each appears as its mark.
TEST_F(Limits, TheJournalKeepsSecretsRedacted) {
    start();
    auto key = keyFor("demo");
    auto [result, session] = login("demo", CloudService::kDemoPassword, key);
    ASSERT_EQ(result, "0");
    const std::string digest = envelope::md5Hex(envelope::md5Hex(envelope::md5Hex(CloudService::kDemoPassword)) + key.second);
    std::string userId = svc->accounts().findByName("demo")->userId;
    auto [status, reply] = portal(session, document("login_req", "<Request userid=\"" + userId +
                                                                      "\" peerid=\"P\" login_key=\"" + session + "\"/>"),
                                  "application/octet-stream");
    ASSERT_EQ(status, 200);
    const std::string from = "sessionid=\"";
    const size_t at = reply.find(from);
    ASSERT_NE(at, std::string::npos) << reply;
    const std::string disk = reply.substr(at + from.size(), reply.find('"', at + from.size()) - at - from.size());
    ASSERT_EQ(portal(session, document("account_req", "<Request userid=\"" + userId + "\" sessionid=\"" + disk + "\"/>"),
                     "application/octet-stream")
                  .first,
              200);
    const std::string yondra = svc->accounts().findByName("demo")->yondraId;
    // A second login whose body holds a byte that is not UTF-8; a query and cookies with secrets.
    auto key2 = keyFor("demo");
    const std::string digest2 =
        envelope::md5Hex(envelope::md5Hex(envelope::md5Hex(CloudService::kDemoPassword)) + key2.second);
    ASSERT_TRUE(client->Post("/sec2login/", {{"Cookie", "VERIFY_KEY=" + key2.first}},
                             "u=demo&p=" + digest2 + "&verifycode=" + key2.second + "&x=\xff", "text/plain"));
    ASSERT_TRUE(client->Get(("/nowhere?sessionid=" + session + "&a=1").c_str(),
                            {{"Cookie", "sessionid=" + session + "; yondraid=" + yondra + "; jumpkey=jk-secret"}}));
    ASSERT_TRUE(client->Post("/register", "m=checkPassword&psw=" + digest + "0", kForm));
    ASSERT_TRUE(kvtest::waitFor([&] { return svc->journal(0)["entries"].size() >= 8; }));

    auto entries = svc->journal(0)["entries"];
    std::string everything = entries.dump();
    std::string documents;  // the deciphered documents and replies, as text
    for (auto& e : entries) {
        for (const char* k : {"plain", "reply"})
            if (e.contains(k) && e[k].is_string()) documents += e[k].get<std::string>();
        if (e.contains("body") && e["body"].is_string()) documents += e["body"].get<std::string>();
        if (e.contains("body_base64")) {
            const std::string b64 = e["body_base64"];
            std::string raw;  // standard base64 back to bytes
            static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            uint32_t acc = 0;
            int bits = 0;
            for (char c : b64) {
                if (c == '=') break;
                acc = (acc << 6) | uint32_t(abc.find(c));
                bits += 6;
                if (bits >= 8) {
                    bits -= 8;
                    raw.push_back(char((acc >> bits) & 0xff));
                }
            }
            everything += raw;
        }
    }
    for (const std::string& secret : {session, disk, digest, digest2, digest + "0", yondra, std::string("jk-secret")})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    // Requests can still be told apart by the secrets they carried.
    int withSession = 0;
    for (auto& e : entries) withSession += e["cookies"].value("sessionid", "") == svc->journalMark(session);
    EXPECT_EQ(withSession, 3);
    EXPECT_NE(documents.find("login_key=\"" + svc->journalMark(session) + "\""), std::string::npos);
    EXPECT_NE(documents.find("sessionid=\"" + svc->journalMark(disk) + "\""), std::string::npos);
    EXPECT_NE(documents.find("p=" + svc->journalMark(digest) + "&"), std::string::npos);
    EXPECT_NE(svc->journalMark(session), svc->journalMark(disk));
}

// The journal's cap bounds the memory it holds, not only the size of its text: entries of many
// small fields take several times their text's bytes once parsed.
TEST_F(Limits, TheJournalHoldsNoMoreMemoryThanItsCap) {
    if (kvtest::kUnderAnySanitizer) GTEST_SKIP() << "the sanitizers' allocators report no heap figures";
    CloudService::Options o;
    o.journalMaxBytes = 2u << 20;
    start(o);
    std::string query;
    for (int i = 0; i < 300; ++i) query += (i ? "&k" : "k") + std::to_string(i) + "=v";
    auto inUse = [] {
        struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    // A first request sets up what any request needs (threads, buffers).
    ASSERT_TRUE(client->Get(("/malformed?" + query).c_str()));
    ASSERT_TRUE(kvtest::waitFor([&] { return svc->journal(0)["last"].get<uint64_t>() >= 1; }));
    const size_t before = inUse();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(client->Get(("/malformed?" + query).c_str()));
    ASSERT_TRUE(kvtest::waitFor([&] { return svc->journal(1000)["last"].get<uint64_t>() >= 1001; }));
    const size_t after = inUse();
    EXPECT_LE(svc->journalBytes(), o.journalMaxBytes);
    EXPECT_LT(after > before ? after - before : 0, 2 * o.journalMaxBytes) << "held " << (after - before) << " bytes";
}

TEST_F(Limits, VerifyKeysServeTheirAccountAndLocksEnd) {
    start();
    account("victim", "right-password");
    account("mallory", "mallory-password");
    // Keys told for the attacker's own account name: no failure counts against the victim.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(login("victim", "guess" + std::to_string(i), keyFor("mallory")).first, "1");
    EXPECT_EQ(svc->accounts().findByName("victim")->failures, 0);
    EXPECT_EQ(login("victim", "right-password", keyFor("victim")).first, "0");

    // Five wrong passwords with the victim's own keys lock it; the lock ends by itself.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login("victim", "guess", keyFor("victim")).first, "2");
    EXPECT_EQ(login("victim", "right-password", keyFor("victim")).first, "9");
    svc->accounts().advanceClockForTesting(AccountStore::kLockSeconds - 60);
    EXPECT_EQ(login("victim", "right-password", keyFor("victim")).first, "9");
    svc->accounts().advanceClockForTesting(61);
    EXPECT_EQ(login("victim", "right-password", keyFor("victim")).first, "0");
}

TEST_F(Limits, MemberInformationAnswersOnlyTheSessionsOwnUser) {
    start();
    std::string other = account("other", "pw-of-other");
    std::string demo = svc->accounts().findByName("demo")->userId;
    auto path = [](const std::string& id) { return "/aboutUser/getBasicInfo?userId=" + id; };
    EXPECT_EQ(client->Get(path(demo).c_str())->status, 401);
    auto [result, session] = login("demo", CloudService::kDemoPassword, keyFor("demo"));
    ASSERT_EQ(result, "0");
    httplib::Headers cookie{{"Cookie", "sessionid=" + session}};
    EXPECT_EQ(client->Get(path(other).c_str(), cookie)->status, 403);
    auto own = client->Get(path(demo).c_str(), cookie);
    ASSERT_EQ(own->status, 200);
    EXPECT_EQ(nlohmann::json::parse(own->body)["data"]["username"], "demo");
}

TEST_F(Limits, ATricklingHeadIsDroppedAtItsDeadlineAndOthersAreServed) {
    CloudService::Options o;
    o.headDeadlineMs = 600;
    start(o);
    int fd = kvtest::connectTo(svc->port(), 5);
    kvtest::sendAll(fd, "GET /check/?u=demo HTTP/1.1\r\n");
    auto began = std::chrono::steady_clock::now();
    bool dropped = false;
    // A header line every 100 ms: each read comes well within any per-read time-out.
    for (int i = 0; i < 40 && !dropped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string line = "X-Slow-" + std::to_string(i) + ": a\r\n";
        dropped = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0;
        // Anything back (an answer to the unfinished head, or its end) means it was dropped.
        pollfd p{fd, POLLIN, 0};
        if (!dropped && ::poll(&p, 1, 0) > 0) dropped = true;
        if (i == 2) {
            EXPECT_EQ(client->Get("/check/?u=demo")->status, 200);
        }
    }
    ::close(fd);
    EXPECT_TRUE(dropped);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    // A whole head in time is still served after a slow start.
    int slow = kvtest::connectTo(svc->port(), 5);
    kvtest::sendAll(slow, "GET /check/?u=demo HTTP/1.1\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kvtest::sendAll(slow, "Host: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(kvtest::readAll(slow).rfind("HTTP/1.1 200", 0), 0u);
    ::close(slow);
}

TEST_F(Limits, TheListenBacklogHoldsABurst) {
    start();
    std::string command = "ss -Hltn 'sport = :" + std::to_string(svc->port()) + "'";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    char state[32] = {};
    long recvQ = -1, sendQ = -1;
    ASSERT_EQ(std::fscanf(p, "%31s %ld %ld", state, &recvQ, &sendQ), 3);
    ::pclose(p);
    EXPECT_STREQ(state, "LISTEN");
    EXPECT_GE(sendQ, 128);  // a listening socket's backlog
}

TEST_F(Limits, FilesAndFoldersArePrivateWhateverTheUmask) {
    mode_t old = ::umask(022);
    start();
    auto [result, session] = login("demo", CloudService::kDemoPassword, keyFor("demo"));
    ASSERT_EQ(result, "0");
    auto disk = svc->component<DiskStore>("disk", [this] { return std::make_shared<DiskStore>(svc->dataDir() + "/disk"); });
    std::string userId = svc->accounts().findByName("demo")->userId;
    auto grant = disk->addFile(userId, "/a/b.bin", "", "", 3, true);
    ASSERT_EQ(disk->receiveBody(userId, grant.transactionId, grant.nodeId, 3,
                                [](const std::function<bool(const char*, size_t)>& sink) { return sink("abc", 3); }),
              200);
    EXPECT_EQ(client->Post("/lomridServer", "c=" + std::string("ZGVzYz14"), kForm)->status, 200);
    svc->stop();
    ::umask(old);
    int seen = 0;
    for (auto& entry : std::filesystem::recursive_directory_iterator(svc->dataDir())) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        mode_t want = S_ISDIR(st.st_mode) ? 0700 : 0600;
        EXPECT_EQ(st.st_mode & 0777, want) << entry.path();
        ++seen;
    }
    EXPECT_GE(seen, 6);
    struct stat top {};
    ASSERT_EQ(::stat(svc->dataDir().c_str(), &top), 0);
    EXPECT_EQ(top.st_mode & 0777, 0700u);
}

TEST(ThumbMaker, PicturesOverThePixelLimitAreRefusedBeforeAnyAllocation) {
    kvtest::TempHome home;
    // Small real pictures whose headers then claim 20000 x 20000 pixels.
    gfx::Image img(16, 16);
    auto jpeg = *img.encodeJpeg(0.8);
    auto png = *img.encodePng();
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // start of frame: height, then width
            jpeg[i + 5] = 0x4E, jpeg[i + 6] = 0x20, jpeg[i + 7] = 0x4E, jpeg[i + 8] = 0x20;
            break;
        }
    }
    // The PNG header chunk: width and height, then its CRC.
    for (int k = 0; k < 2; ++k) png[16 + 4 * k] = 0, png[17 + 4 * k] = 0, png[18 + 4 * k] = 0x4E, png[19 + 4 * k] = 0x20;
    uint32_t crc = static_cast<uint32_t>(::crc32(0, png.data() + 12, 17));
    for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    struct Case {
        const char* name;
        core::Bytes bytes;
    } cases[] = {{"jpeg", jpeg}, {"png", png}};
    for (const auto& c : cases) {
        std::string file = home.path() + "/" + c.name;
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        EXPECT_EQ(pictureSize(file), std::make_pair(20000, 20000)) << c.name;
        kvtest::startCountingAllocations();
        auto thumb = makeThumbnail(file, ThumbSize{96, false});
        size_t largest = kvtest::largestAllocation();
        EXPECT_FALSE(thumb) << c.name;
        if (kvtest::kCanReplaceOperatorNew) {
            EXPECT_LT(largest, size_t{1} << 20) << c.name;
        }
    }
}
