// Reading the file service's replies into records.
#include <gtest/gtest.h>

#include "cloud/protocol/model/CkFile.h"
#include "cloud/protocol/model/CkFileList.h"
#include "cloud/protocol/model/CkFileProxy.h"
#include "cloud/protocol/model/CkFileQuery.h"
#include "cloud/tools/XMLParser.h"

using namespace cloud;

namespace {

// Wraps a response in the service's envelope and parses it, so the record readers get the same
// kind of value as from real XML. The response is pasted in as raw markup; an empty string gives a
// Command with no Response inside.
core::Value reply(const std::string& type, const std::string& status, const std::string& response) {
    return XMLParser::dictionaryForXMLString("<?xml version=\"1.0\" encoding=\"utf-8\"?><Vantrel version=\"1.0\">"
                                             "<Command type=\"" + type + "\" status=\"" + status + "\">" + response +
                                             "</Command></Vantrel>");
}

}  // namespace

TEST(CkFileList, SingleNodeHiddenFilesAndBasePath) {
    auto one = CkFileList::createCkFileListFromDictionary(
        reply("list_resp", "200",
              "<Response total_nodes=\"1\" num_nodes=\"1\"><node type=\"2\" name=\"d\" dcid=\"x\" num_files=\"3\" "
              "num_dirs=\"1\" has_props=\"true\"/></Response>"),
        "/a");
    ASSERT_TRUE(one);
    ASSERT_EQ(one->mFileList.size(), 1u);
    // In a listing, mPath is the containing folder and not the entry's full path. The base "/a"
    // gains a closing slash, while "/" further down stays as it is.
    EXPECT_EQ(one->mFileList[0]->mPath, "/a/");
    EXPECT_EQ(one->mFileList[0]->mNumFiles, 3);
    EXPECT_EQ(one->mFileList[0]->mDcid, "x");
    EXPECT_TRUE(one->mFileList[0]->mHasProps);

    // The node with status 3 is left out of the list. mCurReturnNum still reports the 2 from
    // num_nodes, so it can be larger than the list.
    auto hidden = CkFileList::createCkFileListFromDictionary(
        reply("list_resp", "200",
              "<Response total_nodes=\"2\" num_nodes=\"2\"><node type=\"1\" name=\"up\" status=\"3\"/>"
              "<node type=\"1\" name=\"f.jpg\" size=\"5000000000\" url=\"http://h/f\" cid=\"C\" dcid=\"no\"/>"
              "</Response>"),
        "/");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->mCurReturnNum, 2);
    ASSERT_EQ(hidden->mFileList.size(), 1u);
    EXPECT_EQ(hidden->mFileList[0]->mFileName, "f.jpg");
    // Larger than 32 bits can hold, so a narrower conversion would be caught here.
    EXPECT_EQ(hidden->mFileList[0]->mFileSize, 5000000000ull);
    EXPECT_EQ(hidden->mFileList[0]->mDownloadUrl, "http://h/f");
    EXPECT_EQ(hidden->mFileList[0]->mDcid, "");  // folders only
    EXPECT_EQ(hidden->mFileList[0]->mPath, "/");
}

// Pages are the total divided by 16 and rounded up, but at least 1: 16 gives 1, 17 gives 2, 33
// gives 3, and both 0 and -3 give 1.
TEST(CkFileList, PageCountsOfSixteen) {
    struct Case {
        int total;
        int pages;
    } cases[] = {{0, 1}, {1, 1}, {15, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {-3, 1}};
    for (const auto& c : cases) {
        auto l = CkFileList::createCkFileListFromDictionary(
            reply("list_resp", "200", "<Response total_nodes=\"" + std::to_string(c.total) + "\" num_nodes=\"0\"/>"),
            "/");
        ASSERT_TRUE(l);
        EXPECT_EQ(l->mPageNum, c.pages) << c.total;
    }
}

// Each call breaks one condition in turn: the command type, the status, the presence of a
// Response, and finally the whole envelope. In each case the result is empty.
TEST(CkFileList, NothingForWrongTypeStatusOrMissingResponse) {
    EXPECT_FALSE(CkFileList::createCkFileListFromDictionary(reply("stat_resp", "200", "<Response/>"), "/"));
    EXPECT_FALSE(CkFileList::createCkFileListFromDictionary(reply("list_resp", "500", "<Response/>"), "/"));
    EXPECT_FALSE(CkFileList::createCkFileListFromDictionary(reply("list_resp", "200", ""), "/"));
    EXPECT_FALSE(CkFileList::createCkFileListFromDictionary(core::Value::object(), "/"));
}

TEST(CkFile, PropertyAnswer) {
    auto f = CkFile::createCkFileFromDictionary(reply(
        "stat_resp", "200", "<Response><node path=\"/a/b.jpg\" nodeid=\"n1\" type=\"1\" name=\"b.jpg\" size=\"7\"/></Response>"));
    ASSERT_TRUE(f);
    // Here the path comes from the node itself and includes the file name, unlike the folder path
    // kept for listed entries.
    EXPECT_EQ(f->mPath, "/a/b.jpg");
    EXPECT_EQ(f->mNodeId, "n1");
    EXPECT_EQ(f->mFileSize, 7u);
    // A Response without a node yields no file, whereas a listing without nodes is still a valid,
    // empty list.
    EXPECT_FALSE(CkFile::createCkFileFromDictionary(reply("stat_resp", "200", "<Response/>")));
}

TEST(CkFileProxy, NeedUploadIgnoresCase) {
    auto p = CkFileProxy::createFileProxyFromDictionary(
        reply("commit_resp", "200",
              "<Response><action path=\"/x\" status=\"0\" need_upload=\"TRUE\" transaction_id=\"t\" url=\"http://u\" "
              "nodeid=\"n\"/></Response>"));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->mIsNeedUpload);
    EXPECT_EQ(p->mTransactionId, "t");
    EXPECT_EQ(p->mUploadUrl, "http://u");
    EXPECT_EQ(p->mNodeId, "n");
    // This action has no path, transaction id, URL or node id, yet a record is still made.
    auto q = CkFileProxy::createFileProxyFromDictionary(
        reply("commit_resp", "200", "<Response><action status=\"0\" need_upload=\"false\"/></Response>"));
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->mIsNeedUpload);
}

TEST(CkFileQuery, NodeFields) {
    auto q = CkFileQuery::createCkFileQueryFromDictionary(reply(
        "query_resp", "200", "<Response><node path=\"/x\" status=\"4\" progress=\"100\" revision=\"9\" cid=\"C\"/></Response>"));
    ASSERT_TRUE(q);
    // Status, progress and revision arrive as attribute text and are read as numbers, while cid
    // stays text.
    EXPECT_EQ(q->mStatus, 4);
    EXPECT_EQ(q->mProgress, 100);
    EXPECT_EQ(q->mRevision, 9);
    EXPECT_EQ(q->mCid, "C");
}
