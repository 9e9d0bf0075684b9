// The reference service's disk tree on its own: path checks, moves and copies of subtrees,
// content shared by identifier, and upload transactions.
#include <gtest/gtest.h>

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
