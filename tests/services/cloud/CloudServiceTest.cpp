/*
 * Tests the cloud service from its byte formats up to the running program. The envelope and XML
 * tests call the codecs directly, the fixture tests talk over loopback HTTP to a service in this
 * process, and the last ones fork the real executable. A member login yields a session id that is
 * both the cookie and the cipher key of portal documents. A login_req sent with it yields a second
 * id, the disk session, which later commands carry in their XML. Each test works in a temporary
 * home of its own.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <httplib.h>

#include "LoopbackClient.h"
#include "TempHome.h"
#include "services/cloud/CloudService.h"
#include "services/cloud/DiskStore.h"
#include "services/cloud/Envelope.h"
#include "services/cloud/SvcXml.h"

using namespace cloudsvc;

namespace {


class ServiceTest : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last: the client and the service go before the
    // directory they work in.
    kvtest::TempHome home;
    std::unique_ptr<CloudService> svc;
    std::unique_ptr<httplib::Client> client;

    void SetUp() override {
        CloudService::Options o;
        o.dataDir = home.path() + "/data";
        o.seedDemo = true;
        svc = std::make_unique<CloudService>(o);
        ASSERT_TRUE(svc->start());
        // The options name no port, so the client can be made only after start(), when port()
        // tells where the service listens.
        client = std::make_unique<httplib::Client>("127.0.0.1", svc->port());
    }
    // Also runs after tests that have already stopped the service themselves, so stop() has to
    // accept a second call.
    void TearDown() override { svc->stop(); }

    // Logs the demo account in through the member service and answers its session id.
    std::string memberLogin() {
        auto check = client->Get("/check/?u=demo");
        EXPECT_TRUE(check);
        std::string code, key;
        for (auto& [k, v] : check->headers) {
            if (k != "Set-Cookie") continue;
            // The prefix is 9 characters long, so "result=0|ABCD" gives the code "ABCD".
            if (v.rfind("result=0|", 0) == 0) code = v.substr(9, 4);
            // Takes what lies between the 11-character prefix and the first ';'. Without a ';' the
            // length wraps to a huge number and substr stops at the end of the header.
            if (v.rfind("VERIFY_KEY=", 0) == 0) key = v.substr(11, v.find(';') - 11);
        }
        EXPECT_EQ(code.size(), 4u);
        // The password is hashed twice, then the code is appended and the whole hashed again, so
        // the digest holds only for the code of this check. The VERIFY_KEY cookie from the same
        // answer has to go back with it.
        std::string digest = envelope::md5Hex(envelope::md5Hex(envelope::md5Hex("demo1234")) + code);
        auto res = client->Post("/sec2login/", {{"Cookie", "VERIFY_KEY=" + key}},
                                "u=demo&p=" + digest + "&verifycode=" + code, "application/x-www-form-urlencoded");
        EXPECT_TRUE(res);
        for (auto& [k, v] : res->headers)
            if (k == "Set-Cookie" && v.rfind("sessionid=", 0) == 0) return v.substr(10, v.find(';') - 10);
        // No session cookie came back. Callers assert that the id is not empty before they use it
        // as a key.
        return "";
    }

    // One portal command; answers the HTTP status and the opened reply document.
    std::pair<int, std::string> command(const std::string& session, const std::string& doc) {
        // The session is sent as the cookie and also seals the body, so the service can find the
        // key from the cookie alone.
        auto res = client->Post("/wireless_interface_netdisk?encrypt=1", {{"Cookie", "sessionid=" + session}},
                                envelope::seal(doc, session), "application/octet-stream");
        if (!res) return {0, ""};
        // A status of 0 means no HTTP answer came at all; a real status with an empty string means
        // the reply did not open under this session's key.
        return {res->status, envelope::open(res->body, session).value_or("")};
    }
};

// The request is pasted in unescaped, so callers pass well-formed XML. The journal test compares
// the whole text, line breaks included.
std::string doc(const std::string& type, const std::string& request) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Vantrel version=\"1.0\" device=\"iOS\">\n<Command type=\"" + type +
           "\">\n" + request + "\n</Command>\n</Vantrel>\r\n";
}

}  // namespace

TEST(Envelope, GzipMemberAndCipher) {
    std::string empty = envelope::gzipMember("");
    // Twenty bytes are the least a member takes: a 10-byte header, 2 bytes of empty deflate data,
    // and a trailer of 4 bytes CRC and 4 bytes length.
    EXPECT_EQ(empty.size(), 20u);
    // The length is given explicitly because the literal holds zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(empty.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(envelope::gunzipMember(empty), "");
    std::string text(100000, 'a');
    EXPECT_EQ(envelope::gunzipMember(envelope::gzipMember(text)), text);
    std::string m = envelope::gzipMember("hello");
    EXPECT_FALSE(envelope::gunzipMember(m.substr(0, m.size() - 1)));  // truncated
    std::string bad = m;
    // The trailer is the last 8 bytes with the CRC first, so size - 8 is the first CRC byte.
    // Flipping one bit there leaves the compressed data itself intact.
    bad[bad.size() - 8] ^= 1;  // CRC
    EXPECT_FALSE(envelope::gunzipMember(bad));
    EXPECT_FALSE(envelope::gunzipMember(m + "x"));  // trailing bytes
    // The limit counts inflated bytes: 5000 equal letters pack into far fewer than 4000 bytes and
    // must still be refused.
    EXPECT_FALSE(envelope::gunzipMember(envelope::gzipMember(std::string(5000, 'z')), 4000));  // past the limit

    // Padding is added even to a full block: 16 bytes gain a whole block and become 32, while 17
    // bytes are filled up by 15 to the same 32.
    EXPECT_EQ(envelope::aesEncrypt(std::string(16, 'x'), "k")->size(), 32u);
    EXPECT_EQ(envelope::aesEncrypt(std::string(17, 'x'), "k")->size(), 32u);
    // Five bytes are not a whole number of 16-byte cipher blocks.
    EXPECT_FALSE(envelope::aesDecrypt("short", "k"));
    EXPECT_EQ(envelope::open(envelope::seal("<a/>", "s1"), "s1"), "<a/>");
    EXPECT_FALSE(envelope::open(envelope::seal("<a/>", "s1"), "s2"));
}

TEST(SvcXml, ReadsAndWritesElements) {
    auto node = parseXml("<Vantrel><Command type=\"x&amp;y\"><Request a=\"1\"><b>t</b><b>u</b></Request></Command></Vantrel>");
    ASSERT_TRUE(node);
    const XmlNode* req = node->child("Command")->child("Request");
    EXPECT_EQ(node->child("Command")->attrOr("type"), "x&y");
    EXPECT_EQ(req->childrenNamed("b").size(), 2u);
    EXPECT_EQ(req->childrenNamed("b")[1]->text, "u");
    // Mismatched tags and an empty text both give no document at all, not a partial tree.
    EXPECT_FALSE(parseXml("<a><b></a>"));
    EXPECT_FALSE(parseXml(""));
    XmlNode r("Response");
    r.set("v", "<\"&'>");
    // All five special characters are escaped in an attribute, and an element without content
    // closes itself and ends in a newline.
    EXPECT_EQ(writeXmlElement(r), "<Response v=\"&lt;&quot;&amp;&apos;&gt;\"/>\n");
}

TEST_F(ServiceTest, PortalCommandsNeedALiveSession) {
    std::string session = memberLogin();
    ASSERT_FALSE(session.empty());
    auto account = svc->accounts().findByName("demo");

    // The member session appears three times here: as the cookie, as the key of the envelope and
    // as login_key inside the document.
    auto [status, reply] = command(session, doc("login_req", "<Request userid=\"" + account->userId +
                                                                 "\" peerid=\"P\" computer_name=\"iOS\" login_key=\"" +
                                                                 session + "\"/>"));
    ASSERT_EQ(status, 200);
    auto parsed = parseXml(reply);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->child("Command")->attrOr("type"), "login_resp");
    // The command has a status of its own inside the document, apart from the HTTP status checked
    // above.
    EXPECT_EQ(parsed->child("Command")->attrOr("status"), "200");
    std::string disk = parsed->child("Command")->child("Response")->attrOr("sessionid");
    ASSERT_FALSE(disk.empty());

    // Another member's id, an unknown disk session, an unknown command.
    auto other = command(session, doc("account_req", "<Request userid=\"1\" sessionid=\"" + disk + "\"/>"));
    // The refusal travels inside a sealed reply. The disk session is valid here and only the
    // userid is wrong, so the check ties the two together.
    EXPECT_NE(other.second.find("status=\"403\""), std::string::npos);
    auto unknownDisk = command(session, doc("account_req", "<Request userid=\"" + account->userId + "\" sessionid=\"zz\"/>"));
    EXPECT_NE(unknownDisk.second.find("status=\"403\""), std::string::npos);
    auto unknown = command(session, doc("nothing_req", "<Request/>"));
    // The member session is live, so the answer is 404 for the command's name and not 403.
    EXPECT_NE(unknown.second.find("status=\"404\""), std::string::npos);
    auto ok = command(session, doc("account_req", "<Request userid=\"" + account->userId + "\" sessionid=\"" + disk + "\"/>"));
    EXPECT_NE(ok.second.find("total_space=\"" + std::to_string(account->totalSpace) + "\""), std::string::npos);

    // Expired: the reply is still readable with the old key and says 403.
    svc->accounts().expireSessionsOf(account->userId);
    auto expired = command(session, doc("account_req", "<Request userid=\"" + account->userId + "\" sessionid=\"" + disk + "\"/>"));
    // HTTP still says 200, since the envelope was handled; only the command inside is refused.
    EXPECT_EQ(expired.first, 200);
    EXPECT_NE(expired.second.find("type=\"account_resp\" status=\"403\""), std::string::npos);

    // Bodies that do not open, and a missing cookie.
    auto res = client->Post("/wireless_interface_netdisk", {{"Cookie", "sessionid=" + session}}, "garbage!", "x/y");
    // The session is live but the bytes do not open under its key, which is a bad request.
    EXPECT_EQ(res->status, 400);
    res = client->Post("/wireless_interface_netdisk", envelope::seal("<a/>", "k"), "x/y");
    // Without the cookie there is no session to take a key from, so the answer is 401 even though
    // the body is a proper envelope.
    EXPECT_EQ(res->status, 401);
}

TEST_F(ServiceTest, JournalKeepsDecipheredDocumentsAndFaultsApply) {
    std::string session = memberLogin();
    auto account = svc->accounts().findByName("demo");
    // The journal is written just after each answer: wait for the login's entry before clearing.
    for (int i = 0; i < 200 && svc->journal(0)["entries"].size() < 2; ++i) usleep(10000);
    // The wait above lasts at most 200 times 10 ms, two seconds. Clearing sooner could let the
    // login's entry arrive afterwards and break the count of one below.
    svc->clearJournal();
    std::string d = doc("logout_req", "<Request userid=\"" + account->userId + "\" sessionid=\"x\"/>");
    command(session, d);
    for (int i = 0; i < 200 && svc->journal(0)["entries"].empty(); ++i) usleep(10000);
    auto j = svc->journal(0)["entries"];
    ASSERT_EQ(j.size(), 1u);
    // The document as it was deciphered, its disk session marked.
    EXPECT_EQ(j[0]["plain"], doc("logout_req", "<Request userid=\"" + account->userId + "\" sessionid=\"" +
                                                    svc->journalMark("x") + "\"/>"));
    // The entry holds the command's type as well as the raw body, so a request can be found
    // without opening it again.
    EXPECT_EQ(j[0]["command"], "logout_req");
    EXPECT_TRUE(j[0].contains("body_base64"));

    // Command status fault, once.
    auto admin = client->Post("/_admin/faults", R"({"match":"logout_req","status":500,"times":1})", "application/json");
    ASSERT_EQ(admin->status, 200);
    // With "times" at 1 the first matching command uses the fault up, and the same document sent
    // again is answered without it.
    EXPECT_NE(command(session, d).second.find("status=\"500\""), std::string::npos);
    EXPECT_EQ(command(session, d).second.find("status=\"500\""), std::string::npos);
    // Only a document that holds the text: another request of the type passes and leaves the
    // fault for the one it names.
    client->Post("/_admin/faults", R"({"match":"logout_req","status":500,"times":1,"document_contains":"session=\"y\""})",
                 "application/json");
    // This document has sessionid="x" and nowhere session="y", so it passes and must not use up
    // the fault's single turn.
    EXPECT_EQ(command(session, d).second.find("status=\"500\""), std::string::npos);
    const std::string other = doc("logout_req", "<Request userid=\"" + account->userId + "\" session=\"y\"/>");
    EXPECT_NE(command(session, other).second.find("status=\"500\""), std::string::npos);
    EXPECT_EQ(command(session, other).second.find("status=\"500\""), std::string::npos);

    // HTTP status on a path, and a dropped connection.
    client->Post("/_admin/faults", R"({"match":"/check/","http_status":503,"times":1})", "application/json");
    // A match can also be a path. The fault then replaces the HTTP status itself, once, and the
    // next request gets through.
    EXPECT_EQ(client->Get("/check/?u=demo")->status, 503);
    EXPECT_EQ(client->Get("/check/?u=demo")->status, 200);
    client->Post("/_admin/faults", R"({"match":"/check/","drop":true,"times":1})", "application/json");
    // A dropped connection gives the client no response at all, so the result is empty and there
    // is no status to compare.
    EXPECT_FALSE(client->Get("/check/?u=demo"));

    // Refused login.
    client->Post("/_admin/faults", R"({"refuse_login":6})", "application/json");
    auto res = client->Post("/sec2login/", "u=demo&p=x&verifycode=ABCD", "application/x-www-form-urlencoded");
    bool refused = false;
    // The number 6 set in the fault has to come back in the cookie, so the test looks for that
    // exact value and not just for a failed login.
    for (auto& [k, v] : res->headers) refused |= k == "Set-Cookie" && v.rfind("blogresult=6;", 0) == 0;
    EXPECT_TRUE(refused);
    client->Post("/_admin/faults/clear", "", "application/json");

    // Delays end when the service stops.
    svc->addFault({"/image", 0, 0, 60000, false, -1});
    // Runs on its own thread because the fault holds the answer back for 60000 ms while this
    // thread goes on to stop the service.
    std::thread t([&] { httplib::Client("127.0.0.1", svc->port()).Get("/image"); });
    // Gives the request 100 ms to arrive and start waiting, so that stop() meets a delay in
    // progress.
    usleep(100000);
    auto start = std::chrono::steady_clock::now();
    svc->stop();
    t.join();
    // Ten seconds is far below the 60-second delay, so this holds only if stop() cuts the wait
    // short. The clock is read after the join, so the client's return is included.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ServiceTest, TheAdminPathStoresFilesAndFoldersInAnAccountsDisk) {
    auto post = [&](const std::string& body) { return client->Post("/_admin/file", body, "application/json"); };
    // "aGVsbG8=" is "hello"; the folders on the way are made.
    auto r = post(R"({"account":"demo","path":"/A/B/c.txt","base64":"aGVsbG8="})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"status":0})");
    EXPECT_EQ(post(R"({"account":"demo","path":"/A/B/d.txt","text":"plain"})")->body, R"({"status":0})");
    EXPECT_EQ(post(R"({"account":"demo","path":"/E","folder":true})")->body, R"({"status":0})");
    // Looks at the store directly, not through HTTP, to check what the admin path really left on
    // the disk.
    auto disk = svc->component<DiskStore>("disk", [&] { return std::make_shared<DiskStore>(svc->dataDir() + "/disk"); });
    auto account = svc->accounts().findByName("demo");
    auto c = disk->stat(account->userId, "/A/B/c.txt");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->size, 5u);
    EXPECT_EQ(c->status, 0);
    EXPECT_EQ(c->cid, "AAF4C61DDCC5E8A2DABEDE0F3B482CD9AEA9434D");  // SHA-1 of "hello"
    // Type 2 is a folder. /A/B was never posted itself; it exists only because c.txt needed it.
    EXPECT_EQ(disk->stat(account->userId, "/A/B")->type, 2);
    EXPECT_EQ(disk->stat(account->userId, "/E")->type, 2);
    // A folder goes with what it holds.
    EXPECT_EQ(post(R"({"account":"demo","path":"/A","remove":true})")->body, R"({"status":0})");
    EXPECT_FALSE(disk->stat(account->userId, "/A/B/c.txt"));
    EXPECT_FALSE(disk->stat(account->userId, "/A"));
    // Removing a path that is already gone is reported as a failure, not as a success that did
    // nothing.
    EXPECT_NE(post(R"({"account":"demo","path":"/A","remove":true})")->body, R"({"status":0})");
    // Refusals: an unknown account, a relative path, a body that is not base64.
    EXPECT_EQ(post(R"({"account":"nobody","path":"/x.txt","text":"x"})")->status, 404);
    EXPECT_EQ(post(R"({"account":"demo","path":"x.txt","text":"x"})")->status, 400);
    EXPECT_EQ(post(R"({"account":"demo","path":"/y.txt","base64":"%%%"})")->status, 400);
    // The refused body must leave no entry behind, not even an empty file.
    EXPECT_FALSE(disk->stat(account->userId, "/y.txt"));
}

TEST_F(ServiceTest, SessionsAndAccountsSurviveARestart) {
    std::string session = memberLogin();
    ASSERT_FALSE(session.empty());
    // Stopped first, so that two running services do not share one data directory.
    svc->stop();
    CloudService::Options o;
    o.dataDir = home.path() + "/data";
    // seedDemo is not set this time, so the demo account can only come from the stored data. The
    // service is never started: constructing it is enough to load accounts and sessions.
    CloudService again(o);
    EXPECT_TRUE(again.accounts().findByName("demo"));
    EXPECT_TRUE(again.accounts().memberSession(session));
}

// A service that starts over the data of a run that ended mid-upload (a kill) removes the
// partial body and the file that waited for it before it serves anything.
TEST(CloudServiceStart, RemovesWhatAnInterruptedUploadLeft) {
    kvtest::TempHome home;
    CloudService::Options o;
    o.dataDir = home.path() + "/data";
    const std::string incoming = o.dataDir + "/disk/incoming/";
    // Lives outside the block below because its transaction id is needed after the store is gone.
    UploadGrant grant;
    {
        // The block ends the store's life before the service opens the same directory, as the end
        // of the earlier run would.
        DiskStore disk(o.dataDir + "/disk");
        // 20u << 20 is 20,971,520 bytes. The 4096 written below fall far short, so the upload
        // counts as unfinished.
        grant = disk.addFile("42", "/big.bin", "", "", 20u << 20, true);
        ASSERT_TRUE(grant.needUpload);
        std::ofstream(incoming + grant.transactionId + ".part") << std::string(4096, 'x');
    }
    ASSERT_TRUE(std::filesystem::exists(incoming + grant.transactionId + ".part"));
    // start() is never called, so the cleaning has to happen in the constructor, before the
    // service could answer a request.
    CloudService svc(o);
    EXPECT_TRUE(std::filesystem::is_empty(incoming));
    auto disk = svc.component<DiskStore>("disk", [&] { return std::make_shared<DiskStore>(o.dataDir + "/disk"); });
    EXPECT_FALSE(disk->stat("42", "/big.bin"));
    // The file is gone but its transaction is still known, so a client that asks learns that the
    // upload failed.
    EXPECT_EQ(disk->query("42", grant.transactionId).nodeStatus, DiskStore::kUploadFailed);
}

TEST(KalvernoCloudProgram, StartsOnAFreePortAndServes) {
    kvtest::TempHome home;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Sends the program's standard output into the pipe, which is how the test learns the
        // port.
        dup2(out[1], 1);
        close(out[0]);
        std::string data = home.path() + "/svc";
        execl(KV_BINARY_DIR "/kalverno-cloud", "kalverno-cloud", "--data", data.c_str(), "--port", "0", "--seed-demo",
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stream flushing that the
        // child inherited from the test process.
        _exit(127);
    }
    // The parent must give up its own write end, or the reading loop at the end of the test would
    // never see end of file.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    int port = 0;
    // Blocks until the program prints its port. It was started with port 0, so the system picks a
    // free one.
    ASSERT_EQ(fscanf(f, "port %d", &port), 1);
    EXPECT_GT(port, 0);
    httplib::Client c("127.0.0.1", port);
    auto res = c.Get("/check/?u=demo");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(c.Get("/_admin/ping"));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // A process killed by the signal would not count as exited, so this shows that the program
    // handles SIGTERM and leaves in its own way.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // What it printed names the demo account, never its password.
    std::string rest;
    char line[256];
    while (fgets(line, sizeof line, f)) rest += line;
    EXPECT_NE(rest.find("demo"), std::string::npos);
    EXPECT_EQ(rest.find(CloudService::kDemoPassword), std::string::npos) << rest;
    fclose(f);
}

namespace {

// kalverno-cloud as a program on data: answers its port (0 when it printed none) and its pid.
int startProgram(const std::string& data, pid_t& pid) {
    int out[2];
    if (pipe(out) != 0) return 0;
    pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(KV_BINARY_DIR "/kalverno-cloud", "kalverno-cloud", "--data", data.c_str(), "--port", "0", "--seed-demo",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    int port = 0;
    // Brings every failed read down to 0, the one value callers test for. The pid is set even
    // then.
    if (fscanf(f, "port %d", &port) != 1) port = 0;
    fclose(f);
    return port;
}

// Searches the text for the first name=" without parsing XML, so the value keeps its entities. For
// id in <a id="7"/> the match is at 3, the value starts at 7 and the quote stands at 8, which
// leaves a length of 1.
std::string attributeOf(const std::string& doc, const std::string& name) {
    const std::string from = name + "=\"";
    const size_t at = doc.find(from);
    if (at == std::string::npos) return "";
    return doc.substr(at + from.size(), doc.find('"', at + from.size()) - at - from.size());
}

}  // namespace

// The program killed while a body arrives leaves a partial body and a file waiting for it; the
// next start removes both before it serves, and the file is never served.
TEST(KalvernoCloudProgram, AnUploadCutOffByAKillLeavesNothingAfterTheNextStart) {
    kvtest::TempHome home;
    const std::string data = home.path() + "/svc";
    pid_t pid = 0;
    int port = startProgram(data, pid);
    ASSERT_GT(port, 0);
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    auto check = c.Get("/check/?u=demo");
    ASSERT_TRUE(check);
    std::string code, key;
    for (auto& [k, v] : check->headers) {
        if (k != "Set-Cookie") continue;
        if (v.rfind("result=0|", 0) == 0) code = v.substr(9, 4);
        if (v.rfind("VERIFY_KEY=", 0) == 0) key = v.substr(11, v.find(';') - 11);
    }
    const std::string digest = envelope::md5Hex(envelope::md5Hex(envelope::md5Hex("demo1234")) + code);
    auto login = c.Post("/sec2login/", {{"Cookie", "VERIFY_KEY=" + key}}, "u=demo&p=" + digest + "&verifycode=" + code,
                        "application/x-www-form-urlencoded");
    ASSERT_TRUE(login);
    std::string session, userId;
    for (auto& [k, v] : login->headers) {
        if (k != "Set-Cookie") continue;
        if (v.rfind("sessionid=", 0) == 0) session = v.substr(10, v.find(';') - 10);
        // The service runs in another process, so the user id comes from the login cookie instead
        // of from accounts().
        if (v.rfind("userid=", 0) == 0) userId = v.substr(7, v.find(';') - 7);
    }
    ASSERT_FALSE(session.empty());
    // Takes the client as a parameter because it is used again after the restart, when the program
    // listens on a new port. The same session has to work on both sides of the kill.
    auto portal = [&](httplib::Client& client, const std::string& body) {
        auto res = client.Post("/wireless_interface_netdisk?encrypt=1", {{"Cookie", "sessionid=" + session}},
                               envelope::seal(body, session), "application/octet-stream");
        return res ? envelope::open(res->body, session).value_or("") : std::string();
    };
    const std::string disk = attributeOf(
        portal(c, doc("login_req", "<Request userid=\"" + userId + "\" peerid=\"P\" login_key=\"" + session + "\"/>")),
        "sessionid");
    ASSERT_FALSE(disk.empty());
    // Left open on purpose: each user adds its own children, if there are any, and the closing
    // tag.
    const std::string request = "<Request userid=\"" + userId + "\" sessionid=\"" + disk + "\">";
    const std::string commit = portal(c, doc("commit_req", request +
                                                             "<action type=\"add_file\" path=\"/big.bin\" size=\"1048576\" "
                                                             "cid=\"\" gcid=\"\" overwrite=\"true\"/></Request>"));
    const std::string transaction = attributeOf(commit, "transaction_id");
    const std::string node = attributeOf(commit, "nodeid");
    ASSERT_FALSE(transaction.empty()) << commit;

    // A quarter of the body, then the program is killed.
    int fd = kvtest::connectTo(port, 5);
    ASSERT_GE(fd, 0);
    // Announces 1,048,576 bytes and sends 262,144, so the service is still waiting for the rest
    // when it is killed.
    kvtest::sendAll(fd, "POST /disk/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\nCookie: sessionid=" + session +
                            "; userid=" + userId + "; transactionid=" + transaction + "; nodeid=" + node +
                            "; filesize=1048576\r\n\r\n" + std::string(256 * 1024, 'b'));
    const std::string part = data + "/disk/incoming/" + transaction + ".part";
    // Waits until the body has begun to reach the disk; a kill before that would leave nothing to
    // clean up.
    EXPECT_TRUE(kvtest::waitFor([&] { return std::filesystem::exists(part); }));
    // SIGKILL cannot be caught, so the program gets no chance to tidy up. The waitpid after it
    // makes sure the process is gone before its data is looked at and reused.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ::close(fd);
    // Shows that the partial body outlived the kill, so that its absence later is the work of the
    // next start.
    EXPECT_TRUE(std::filesystem::exists(part));

    port = startProgram(data, pid);
    ASSERT_GT(port, 0);
    // Checked as soon as the port is known and before any request, so a cleanup set off by the
    // first request would be too late.
    EXPECT_TRUE(std::filesystem::is_empty(data + "/disk/incoming"));
    httplib::Client again("127.0.0.1", port);
    again.set_read_timeout(10, 0);
    const std::string listing = portal(again, doc("list_req", request + "</Request>"));
    // Rules out an error reply, which would not mention big.bin either and would let the next
    // check pass for nothing.
    EXPECT_NE(listing.find("status=\"200\""), std::string::npos) << listing;
    EXPECT_EQ(listing.find("big.bin"), std::string::npos) << listing;
    const std::string query =
        portal(again, doc("query_req", "<Request userid=\"" + userId + "\" sessionid=\"" + disk +
                                           "\" transaction_id=\"" + transaction + "\"/>"));
    auto parsed = parseXml(query);
    ASSERT_TRUE(parsed) << query;
    const XmlNode* command = parsed->child("Command");
    // Walks the path one step at a time, so a missing element fails here with the reply shown and
    // is not dereferenced below.
    ASSERT_TRUE(command && command->child("Response") && command->child("Response")->child("node")) << query;
    EXPECT_EQ(command->attrOr("status"), "200");
    EXPECT_EQ(command->child("Response")->child("node")->attrOr("status"), "5");  // failed
    auto served = again.Get(("/disk/file/" + node).c_str());
    ASSERT_TRUE(served);
    // The node id was handed out before the kill; asking for it directly must not bring back the
    // partial file.
    EXPECT_EQ(served->status, 404);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
