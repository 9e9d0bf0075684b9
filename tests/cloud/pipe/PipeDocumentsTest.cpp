// The same-account pipe's documents: every line ends in CR LF, values escaped.
#include <gtest/gtest.h>

#include "cloud/protocol/box/CkCommandDocuments.h"

using namespace cloud;

namespace {
// User id, session id and peer id, in the order in which each Request element repeats them.
const doc::Session kSession{"42", "disk-s", "AABBCCDDEEFF000V"};
}

TEST(PipeDocuments, LoginCarriesNickTwiceAndIPhone) {
    // Compares the whole document, CR LF included. The ampersand in the nick must be escaped in
    // both device attributes, while computer_name is always "iPhone" here and does not follow the
    // nick.
    EXPECT_EQ(doc::pipeLogin(kSession, "Bo&b", true),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<Vantrel version=\"1.0\" device=\"Bo&amp;b\">\r\n"
              "<Command type=\"commit_login_dev_req\">\r\n"
              "<Request userid=\"42\" sessionid=\"disk-s\" peerid=\"AABBCCDDEEFF000V\">\r\n"
              "<action type=\"add\" userid=\"42\" peerid=\"AABBCCDDEEFF000V\" device=\"Bo&amp;b\" "
              "computer_name=\"iPhone\" />\r\n"
              "</Request>\r\n</Command>\r\n</Vantrel>\r\n");
    // The last argument picks the action: true writes "add", false writes "rm" for logging out.
    EXPECT_NE(doc::pipeLogin(kSession, "n", false).find("<action type=\"rm\" userid=\"42\""), std::string::npos);
}

TEST(PipeDocuments, FileRecordEscapedWithFixedLiveTime) {
    doc::PipePeer src{"42", "AABBCCDDEEFF000V", "phone", "iPhone"};
    doc::PipePeer dst{"42", "001122334455000V", "pc", "desk"};
    // The path holds a quote, an ampersand and a less-than sign. Each is escaped once, so the
    // quote becomes &quot; and not &amp;quot;.
    std::string d = doc::pipeAddFile(kSession, "n", src, "/a\"&<.jpg", dst);
    // Searched for from the Command element on, since the prologue is compared in full by the
    // other tests.
    EXPECT_NE(d.find("<Command type=\"commit_trans_file_req\">\r\n"
                     "<Request userid=\"42\" sessionid=\"disk-s\" peerid=\"AABBCCDDEEFF000V\">\r\n"
                     "<action type=\"add\" src_userid=\"42\" src_peerid=\"AABBCCDDEEFF000V\" src_device=\"phone\" "
                     "src_computer_name=\"iPhone\" src_path=\"/a&quot;&amp;&lt;.jpg\" dst_userid=\"42\" "
                     "dst_peerid=\"001122334455000V\" dst_device=\"pc\" dst_computer_name=\"desk\" "
                     "to_all_dst_dev=\"false\" live_time=\"1250000\" />\r\n</Request>\r\n</Command>\r\n</Vantrel>\r\n"),
              std::string::npos);
}

TEST(PipeDocuments, ListsCloseWithoutRequest) {
    // Request closes itself here, so no separate end tag may follow it.
    EXPECT_EQ(doc::pipePeerList(kSession, "n"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Vantrel version=\"1.0\" device=\"n\">\r\n"
              "<Command type=\"list_login_dev_req\">\r\n"
              "<Request userid=\"42\" sessionid=\"disk-s\" peerid=\"AABBCCDDEEFF000V\" desc=\"false\"/>\r\n"
              "</Command>\r\n</Vantrel>\r\n");
    // The destination is the session's own user and peer: a device asks for files meant for
    // itself. The last two arguments become read_type "0" and to_all_dst_dev "true".
    EXPECT_EQ(doc::pipeFileList(kSession, "n", 0, true),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Vantrel version=\"1.0\" device=\"n\">\r\n"
              "<Command type=\"list_trans_file_req\">\r\n"
              "<Request userid=\"42\" sessionid=\"disk-s\" peerid=\"AABBCCDDEEFF000V\" dst_userid=\"42\" "
              "dst_peerid=\"AABBCCDDEEFF000V\" dst_device=\"n\" dst_computer_name=\"iPhone\" to_all_dst_dev=\"true\" "
              "read_type=\"0\" desc=\"false\"/>\r\n</Command>\r\n</Vantrel>\r\n");
}
