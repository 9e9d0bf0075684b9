// The file service's and the upload's command documents, byte for byte.
#include <gtest/gtest.h>

#include "cloud/protocol/box/CkCommandDocuments.h"

using namespace cloud;

namespace {

// The first value appears as userid and the second as sessionid; the third does not show up in the
// documents tested here.
const doc::Session kSession{"42", "disk-s", "AABBCCDDEEFF000V"};

// Shared opening of the documents that use line breaks. The upload query has none, so its test
// spells out its own header.
const char* kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Vantrel version=\"1.0\" device=\"iOS\">\n";

}  // namespace

TEST(CkFileDocuments, ListingByPageAndByOffset) {
    std::string expected = std::string(kHead) +
                           "<Command type=\"list_req\">\n"
                           "<Request userid=\"42\" ownerid=\"42\" sessionid=\"disk-s\" path=\"/a&amp;b\" dcid=\"\" "
                           "recursive=\"false\" offset=\"32\" max=\"16\" orderby=\"\" desc=\"false\">\n"
                           "</Request>\n</Command>\n</Vantrel>\r\n";
    // The user id is written twice, as userid and as ownerid. Offset and max are copied as passed,
    // and the "&" in the path becomes "&amp;".
    EXPECT_EQ(doc::fileList(kSession, "/a&b", 32, 16), expected);
    // A max of -1 is written out unchanged, not replaced or left out.
    EXPECT_NE(doc::fileList(kSession, "/", 5, -1).find("offset=\"5\" max=\"-1\""), std::string::npos);
}

TEST(CkFileDocuments, StatAndMakeDir) {
    // The comparison is exact, down to the space before "/>" in the node element, which the mkdir
    // action below does not have.
    EXPECT_EQ(doc::fileStat(kSession, "/x<y"), std::string(kHead) +
                                                   "<Command type=\"stat_req\">\n"
                                                   "<Request userid=\"42\" sessionid=\"disk-s\">\n"
                                                   "<node path=\"/x&lt;y\" />\n"
                                                   "</Request>\n</Command>\n</Vantrel>\r\n");
    EXPECT_EQ(doc::fileMakeDir(kSession, "/new"), std::string(kHead) +
                                                      "<Command type=\"commit_req\">\n"
                                                      "<Request userid=\"42\" sessionid=\"disk-s\">\n"
                                                      "<action type=\"mkdir\" path=\"/new\" node_type=\"2\"/>\n"
                                                      "</Request>\n</Command>\n</Vantrel>\r\n");
}

// Type 1 gives a plain rm action and type 2 adds recursive="true". For type 3 the action is left
// out, but the surrounding request is still built.
TEST(CkFileDocuments, DeleteFormsByType) {
    struct Case {
        int type;
        const char* action;
    } cases[] = {
        {1, "<action type=\"rm\" path=\"/f\" node_type=\"1\"/>\n"},
        {2, "<action type=\"rm\" path=\"/f\" recursive=\"true\" node_type=\"2\"/>\n"},
        {3, ""},
    };
    for (const auto& c : cases) {
        std::string expected = std::string(kHead) + "<Command type=\"commit_req\">\n" +
                               "<Request userid=\"42\" sessionid=\"disk-s\">\n" + c.action +
                               "</Request>\n</Command>\n</Vantrel>\r\n";
        EXPECT_EQ(doc::fileDelete(kSession, "/f", c.type), expected) << c.type;
    }
    // Paths and types are paired by position. Unlike the single delete, an unknown type does not
    // drop the action here: 7 is written as node_type 1.
    std::string many = doc::fileDeleteMany(kSession, {"/a", "/b", "/c"}, {1, 2, 7});
    EXPECT_NE(many.find("<action type=\"rm\" path=\"/a\" node_type=\"1\"/>\n"
                        "<action type=\"rm\" path=\"/b\" recursive=\"true\" node_type=\"2\"/>\n"
                        "<action type=\"rm\" path=\"/c\" node_type=\"1\"/>\n</Request>"),
              std::string::npos);
}

TEST(CkFileDocuments, MoveAndCopyKeepTwoSpacesAndOverwriteFlag) {
    // The two spaces before path_dest are part of the expected text, so tidying them in the
    // builder would fail this test. Only the action element is searched for; the rest of the
    // document is not checked.
    EXPECT_NE(doc::fileMove(kSession, "/a", "/b", false)
                  .find("<action type=\"mv\" path=\"/a\"  path_dest=\"/b\" overwrite=\"false\"/>\n"),
              std::string::npos);
    // A double quote in a path has to become "&quot;", otherwise it would end the attribute early.
    EXPECT_NE(doc::fileCopy(kSession, "/a\"", "/b", true)
                  .find("<action type=\"cp\" path=\"/a&quot;\"  path_dest=\"/b\" overwrite=\"true\"/>\n"),
              std::string::npos);
}

// This document closes with a bare line feed, while the file commands above end in "\r\n".
TEST(CkUploadDocuments, CommitEndsEveryLineWithLineFeed) {
    std::string expected = std::string(kHead) +
                           "<Command type=\"commit_req\">\n"
                           "<Request userid=\"42\" sessionid=\"disk-s\">\n"
                           "<action type=\"add_file\" overwrite=\"true\" path=\"/p&amp;q&lt;.jpg\" gcid=\"\" "
                           "cid=\"ABC\" from=\"1\" size=\"5000000000\" last_modified=\"\" upload_type=\"2\"/>\n"
                           "</Request>\n</Command>\n</Vantrel>\n";
    // The size does not fit in 32 bits, so it must stay 64-bit all the way into the text. The
    // empty gcid is still written as an attribute.
    EXPECT_EQ(doc::uploadCommit(kSession, "/p&q<.jpg", "", "ABC", 5000000000ull), expected);
}

// Everything sits on one line up to the closing "\r\n", so the shared header with its line feeds
// cannot be used here.
TEST(CkUploadDocuments, QueryHasNoLineBreaksButTheLast) {
    EXPECT_EQ(doc::uploadQuery(kSession, "tx1", "/p&q"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><Vantrel version=\"1.0\" device=\"iOS\">"
              "<Command type=\"query_req\"><Request userid=\"42\" sessionid=\"disk-s\" transaction_id=\"tx1\">"
              "<node path=\"/p&amp;q\"/></Request></Command></Vantrel>\r\n");
}
