// The reference service's disk tree on its own: path checks, moves and copies of subtrees,
// content shared by identifier, and upload transactions.
#include <gtest/gtest.h>

#include <chrono>

#include "TempHome.h"
#include "platform/foundation/FileManager.h"
#include "services/cloud/DiskStore.h"

using cloudsvc::DiskStore;

namespace {

bool sendBody(DiskStore& d, const std::string& account, const cloudsvc::UploadGrant& g, const std::string& body,
              int expectStatus = 200) {
    int status = d.receiveBody(account, g.transactionId, g.nodeId, body.size(),
                               [&body](const std::function<bool(const char*, size_t)>& sink) {
                                   return sink(body.data(), body.size());
                               });
    EXPECT_EQ(status, expectStatus);
    return status == 200;
}

}  // namespace

TEST(DiskStore, PathsAreCheckedAndNormalised) {
    struct Case {
        const char* in;
        const char* out;  // null: refused
    } cases[] = {{"/", "/"}, {"/a/", "/a"}, {"/a/b", "/a/b"}, {"a", nullptr}, {"", nullptr},
                 {"/a/../b", nullptr}, {"/a//b", nullptr}, {"/./a", nullptr}};
    for (const auto& c : cases) {
        auto n = DiskStore::normalise(c.in);
        if (c.out) {
            ASSERT_TRUE(n) << c.in;
            EXPECT_EQ(*n, c.out);
        } else {
            EXPECT_FALSE(n) << c.in;
        }
    }
}

TEST(DiskStore, MoveAndCopyCarrySubtreesAndRefuseLoops) {
    kvtest::TempHome home;
    DiskStore d(home.path() + "/disk");
    ASSERT_EQ(d.makeDir("u", "/a/b"), DiskStore::kOk);  // intermediate folders made
    ASSERT_EQ(d.addFile("u", "/a/b/f.txt", "", "", 0, true).status, DiskStore::kOk);
    EXPECT_EQ(d.move("u", "/a", "/a/b/c", false), DiskStore::kIntoItself);
    EXPECT_EQ(d.copy("u", "/a", "/x", false), DiskStore::kOk);
    EXPECT_TRUE(d.stat("u", "/x/b/f.txt"));
    EXPECT_EQ(d.move("u", "/x", "/a", false), DiskStore::kExists);
    EXPECT_EQ(d.move("u", "/x", "/y", false), DiskStore::kOk);
    EXPECT_FALSE(d.stat("u", "/x/b/f.txt"));
    EXPECT_TRUE(d.stat("u", "/y/b/f.txt"));
    EXPECT_EQ(d.move("u", "/nope", "/z", false), DiskStore::kNotFound);
    EXPECT_EQ(d.move("u", "/y", "/missing/z", false), DiskStore::kNoParent);
    EXPECT_FALSE(d.stat("other", "/y"));  // accounts do not see each other's trees
    auto root = d.stat("u", "/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->numDirs, 2);
}

TEST(DiskStore, UploadTransactionsAndKnownContent) {
    kvtest::TempHome home;
    DiskStore d(home.path() + "/disk");
    std::string body(70000, 'k');
    auto g = d.addFile("u", "/p/one.bin", "", "", body.size(), true);
    ASSERT_TRUE(g.needUpload);
    EXPECT_EQ(d.query("u", g.transactionId).nodeStatus, DiskStore::kUploadWaiting);
    EXPECT_EQ(d.stat("u", "/p/one.bin")->status, DiskStore::kPendingStatus);
    EXPECT_EQ(d.query("v", g.transactionId).found, false);
    EXPECT_EQ(d.receiveBody("v", g.transactionId, g.nodeId, body.size(), [](auto&) { return true; }), 403);
    EXPECT_EQ(d.receiveBody("u", g.transactionId, g.nodeId, body.size() + 1, [](auto&) { return true; }), 400);
    sendBody(d, "u", g, body.substr(1), 400);  // short body
    ASSERT_TRUE(sendBody(d, "u", g, body));
    EXPECT_EQ(d.query("u", g.transactionId).nodeStatus, DiskStore::kUploadComplete);
    sendBody(d, "u", g, body, 409);
    auto node = d.stat("u", "/p/one.bin");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->status, 0);
    EXPECT_EQ(node->size, body.size());

    auto again = d.addFile("u", "/p/two.bin", node->cid, "", body.size(), true);
    EXPECT_FALSE(again.needUpload);
    EXPECT_EQ(d.query("u", again.transactionId).nodeStatus, DiskStore::kUploadComplete);
    auto b = d.bodyOfNode(again.nodeId);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size, body.size());
    EXPECT_EQ(d.usedBytes("u"), 2 * body.size());
    EXPECT_EQ(d.addFile("u", "/p", "", "", 1, true).status, DiskStore::kExists);
    EXPECT_EQ(d.addFile("u", "/p/one.bin", "", "", 1, false).status, DiskStore::kExists);
}

TEST(DiskStore, ContentIsKnownOnlyToTheAccountThatHoldsIt) {
    kvtest::TempHome home;
    DiskStore d(home.path() + "/disk");
    std::string body(5000, 's');
    auto g = d.addFile("owner", "/secret.bin", "", "", body.size(), true);
    ASSERT_TRUE(sendBody(d, "owner", g, body));
    std::string cid = d.stat("owner", "/secret.bin")->cid;
    ASSERT_TRUE(DiskStore::isCid(cid));

    // Another account naming the identifier and the size must send the body itself.
    auto stranger = d.addFile("stranger", "/got.bin", cid, "", body.size(), true);
    EXPECT_EQ(stranger.status, DiskStore::kOk);
    EXPECT_TRUE(stranger.needUpload);
    EXPECT_FALSE(d.bodyOfNode(stranger.nodeId));
    EXPECT_EQ(d.stat("stranger", "/got.bin")->status, DiskStore::kPendingStatus);
    // The owner's own second copy needs none.
    EXPECT_FALSE(d.addFile("owner", "/copy.bin", cid, "", body.size(), true).needUpload);

    // Identifiers that are not 40 hexadecimal digits name no stored body, even where a file of
    // that name lies beside the store.
    std::string outside = "../OUTSIDE-THE-STORE-OF-FORTY-CHARACTERS";
    ASSERT_EQ(outside.size(), 40u);
    ASSERT_TRUE(core::files::writeFile(home.path() + "/disk/" + outside.substr(3), "abcd", 4));
    for (const std::string& bad : {outside, std::string(40, 'G'), cid.substr(1), cid + "0"}) {
        auto grant = d.addFile("owner", "/bad.bin", bad, "", 4, true);
        EXPECT_TRUE(grant.needUpload) << bad;
        EXPECT_FALSE(d.bodyOfNode(grant.nodeId)) << bad;
    }
}

// What a run that ended mid-upload (a kill) leaves, a partial body in the incoming folder and a
// file waiting for its body, is gone when the store opens again; the file is never served, its
// transaction reads as failed and takes no body.
TEST(DiskStore, OpeningRemovesUploadsAnEarlierRunLeftUnfinished) {
    kvtest::TempHome home;
    const std::string dir = home.path() + "/disk";
    cloudsvc::UploadGrant cut, done;
    {
        DiskStore d(dir);
        cut = d.addFile("u", "/p/cut.bin", "", "", 1000, true);
        ASSERT_TRUE(cut.needUpload);
        done = d.addFile("u", "/p/done.bin", "", "", 3, true);
        ASSERT_TRUE(sendBody(d, "u", done, "abc"));
        ASSERT_TRUE(core::files::writeFile(dir + "/incoming/" + cut.transactionId + ".part", "partial", 7));
        ASSERT_EQ(d.stat("u", "/p/cut.bin")->status, DiskStore::kPendingStatus);
    }
    DiskStore again(dir);
    EXPECT_EQ(core::files::listDirectory(dir + "/incoming"), std::vector<std::string>{});
    EXPECT_FALSE(again.stat("u", "/p/cut.bin"));
    int total = 0;
    std::vector<cloudsvc::DiskNode> nodes;
    ASSERT_TRUE(again.list("u", "/p", 0, -1, total, nodes));
    EXPECT_EQ(total, 1);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].name, "done.bin");
    EXPECT_EQ(again.query("u", cut.transactionId).nodeStatus, DiskStore::kUploadFailed);
    EXPECT_FALSE(again.bodyOfNode(cut.nodeId));
    sendBody(again, "u", cut, std::string(1000, 'x'), 404);
    EXPECT_FALSE(again.bodyOfNode(cut.nodeId));
    // Complete files stay as they were.
    EXPECT_EQ(again.stat("u", "/p/done.bin")->status, 0);
    EXPECT_TRUE(again.bodyOfNode(done.nodeId));
}

// While the store runs, a file whose body has not been arriving for the stall limit goes the
// same way; the limit counts from the announcement or from the end of the last body attempt, and
// never ends a body that is arriving. One transaction takes one body at a time.
TEST(DiskStore, AnUploadWithoutProgressForTheStallLimitIsRemoved) {
    kvtest::TempHome home;
    DiskStore d(home.path() + "/disk");
    auto now = std::chrono::steady_clock::now();
    d.setClockForTesting([&now] { return now; });
    auto pending = [&](const std::string& path) {
        auto n = d.stat("u", path);
        return n && n->status == DiskStore::kPendingStatus;
    };
    auto idle = d.addFile("u", "/idle.bin", "", "", 4, true);
    now += DiskStore::kUploadStallLimit - std::chrono::seconds(1);
    auto tried = d.addFile("u", "/tried.bin", "", "", 4, true);
    // An attempt that broke off after half its body.
    EXPECT_EQ(d.receiveBody("u", tried.transactionId, tried.nodeId, 4,
                            [](const std::function<bool(const char*, size_t)>& sink) { return sink("ab", 2) && false; }),
              400);
    EXPECT_TRUE(pending("/idle.bin"));
    now += std::chrono::seconds(1);
    EXPECT_FALSE(d.stat("u", "/idle.bin"));
    EXPECT_EQ(d.query("u", idle.transactionId).nodeStatus, DiskStore::kUploadFailed);
    sendBody(d, "u", idle, "abcd", 404);
    EXPECT_TRUE(pending("/tried.bin"));
    now += DiskStore::kUploadStallLimit;
    EXPECT_FALSE(d.stat("u", "/tried.bin"));

    // A slow body is never cut by the sweep, and a second body for it meanwhile is refused.
    auto slow = d.addFile("u", "/slow.bin", "", "", 4, true);
    int status = d.receiveBody("u", slow.transactionId, slow.nodeId, 4,
                               [&](const std::function<bool(const char*, size_t)>& sink) {
                                   if (!sink("ab", 2)) return false;
                                   now += 2 * DiskStore::kUploadStallLimit;
                                   EXPECT_TRUE(pending("/slow.bin"));
                                   EXPECT_EQ(d.receiveBody("u", slow.transactionId, slow.nodeId, 4,
                                                           [](auto&) { return true; }),
                                             409);
                                   return sink("cd", 2);
                               });
    EXPECT_EQ(status, 200);
    EXPECT_EQ(d.stat("u", "/slow.bin")->status, 0);
    EXPECT_EQ(core::files::listDirectory(home.path() + "/disk/incoming"), std::vector<std::string>{});
}
