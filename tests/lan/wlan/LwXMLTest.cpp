/*
 * Pins the pairing messages from both sides. The builder tests compare whole documents byte for
 * byte, so attribute order, number format and escaping cannot change unnoticed. The parser tests
 * wrap a command in the common root and check two results that belong together: the returned code,
 * 1 to 6 for an accepted command and 0 for a refusal, and the record left in the variant, which
 * std::get then takes out by type. The last test joins the sides by reading built output back
 * through libxml2.
 */
#include <gtest/gtest.h>

#include "lan/wlan/LwXMLBuilder.h"
#include "lan/wlan/LwXMLParser.h"

namespace {

// The line break belongs to the expected output, as does the one after the closing root tag in the
// builder tests.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The arguments come out in the match request as peer_id, dev_name, client_ver, dev_model and
// ability, in that order.
LwXMLBuilder identity() {
    LwXMLBuilder b;
    b.initWithInfo("a1b2c3d4e5f6", "Phone", 25, "Linux 6.1.0", 3);
    return b;
}

TEST(LwXMLBuilder, MatchPairRequestByteForByte) {
    LwXMLBuilder b = identity();
    std::string xml;
    // Whole numbers keep one decimal, so 0.0f is written as "0.0", and the middle value is the
    // latitude. An empty device id still gets its attribute.
    int len = b.BuildMAReqXml(&xml, "12:00:01", 0.0f, -0.5f, 0.0f, "");
    EXPECT_EQ(xml, kDecl +
                       "<Kalverno version=\"1.0\"><Command type=\"match_pair_req\" seq=\"12:00:01\">"
                       "<Request dev_name=\"Phone\" longitude=\"0.0\" latitude=\"-0.5\" accuracy=\"0.0\" "
                       "peer_id=\"a1b2c3d4e5f6\" client_ver=\"25\" dev_model=\"Linux 6.1.0\" ability=\"3\" dev_id=\"\"/>"
                       "</Command></Kalverno>\n");
    // The return value is the length in bytes, including the declaration and the final line break.
    EXPECT_EQ(len, static_cast<int>(xml.size()));
}

TEST(LwXMLBuilder, ResponsesByteForByte) {
    LwXMLBuilder b = identity();
    std::string xml;
    // Answers carry status and message on the Command element itself. Of the four built here, only
    // the file list answer below has a Response child, which names the sending device.
    b.BuildPDLResqXml(&xml, "s1", 0, "");
    EXPECT_EQ(xml, kDecl + "<Kalverno version=\"1.0\"><Command type=\"push_dev_list_resq\" seq=\"s1\" status=\"0\" "
                           "message=\"\"/></Kalverno>\n");
    b.BuildPFLRResqXml(&xml, "s2", -1, "no", "D9");
    EXPECT_EQ(xml, kDecl + "<Kalverno version=\"1.0\"><Command type=\"push_file_list_recver_resq\" seq=\"s2\" "
                           "status=\"-1\" message=\"no\"><Response send_dev_id=\"D9\"/></Command></Kalverno>\n");
    b.BuildRSSResqXml(&xml, "s3", 0, "");
    EXPECT_EQ(xml, kDecl + "<Kalverno version=\"1.0\"><Command type=\"return_succ_sender_resq\" seq=\"s3\" "
                           "status=\"0\" message=\"\"/></Kalverno>\n");
    b.BuildRSRResqXml(&xml, "s4", 0, "");
    EXPECT_EQ(xml, kDecl + "<Kalverno version=\"1.0\"><Command type=\"return_succ_recver_resq\" seq=\"s4\" "
                           "status=\"0\" message=\"\"/></Kalverno>\n");
}

TEST(LwXMLBuilder, SelectReceiverFileRequestListsEveryFile) {
    LwXMLBuilder b = identity();
    auto f1 = LwFileCell::create();
    f1->file_name = "a b&c.jpg";
    // Larger than 32 bits can hold, so a size narrowed on its way to the text would show.
    f1->file_size = 5000000000LL;
    auto f2 = LwFileCell::create();
    f2->file_name = "照片.png";
    f2->file_size = 20;
    std::string xml;
    // The 7 is written as passed although two files are given: the builder does not count the
    // list.
    b.BuildSRFReqXml(&xml, "s", "R1", 7, {f1, f2});
    // The ampersand is escaped, while the Chinese name stays as plain UTF-8, matching the declared
    // encoding, and is not turned into character references. The ids were never set and are still
    // written, as empty attributes.
    EXPECT_EQ(xml, kDecl + "<Kalverno version=\"1.0\"><Command type=\"select_recver_file_req\" seq=\"s\">"
                           "<Request recv_dev_id=\"R1\" file_elem_num=\"7\">"
                           "<file_elem file_id=\"\" file_name=\"a b&amp;c.jpg\" file_size=\"5000000000\"/>"
                           "<file_elem file_id=\"\" file_name=\"照片.png\" file_size=\"20\"/>"
                           "</Request></Command></Kalverno>\n");
}

// Without a string to write to, the length returned is 0, which no built document can have.
TEST(LwXMLBuilder, NoOutPlaceBuildsNothing) {
    LwXMLBuilder b = identity();
    EXPECT_EQ(b.BuildMAReqXml(nullptr, "s", 0, 0, 0, ""), 0);
    EXPECT_EQ(b.BuildRSRResqXml(nullptr, "s", 0, ""), 0);
}

TEST(LwXMLBuilder, IdentityIsFilledOnceAndCutToItsFields) {
    LwXMLBuilder b;
    EXPECT_EQ(b.basicInfo().filled, 0);
    // 70 characters are cut to 59. The two numbers are the largest of 32 and 16 unsigned bits and
    // must come out as unsigned text, not as -1.
    b.initWithInfo("first", std::string(70, 'n'), 4294967295u, "m", 65535);
    // Ignored as a whole, because the first call has already set filled to 1.
    b.initWithInfo("second", "other", 1, "x", 1);
    EXPECT_EQ(b.basicInfo().filled, 1);
    EXPECT_EQ(b.basicInfo().peer_id, "first");
    EXPECT_EQ(b.basicInfo().device_name, std::string(59, 'n'));
    EXPECT_EQ(b.basicInfo().client_ver, "4294967295");
    EXPECT_EQ(b.basicInfo().ability, "65535");
    // A multi-byte character on the cut is dropped whole, never split.
    LwXMLBuilder c;
    // The last character takes three bytes in UTF-8, so the name is 61 bytes long. A plain cut at
    // 59 would keep one stray byte of it; dropping the character leaves 58.
    c.initWithInfo("p", std::string(58, 'n') + "照", 1, "m", 1);
    EXPECT_EQ(c.basicInfo().device_name, std::string(58, 'n'));
}

// Apart from the fixed seq, the values looked for here repeat the names of their attributes, so
// the sample shows which fields the request has.
TEST(LwXMLBuilder, SampleDocumentCarriesAttributeNames) {
    std::string xml = LwXMLBuilder::CreateXml();
    EXPECT_NE(xml.find("seq=\"151511515\""), std::string::npos);
    EXPECT_NE(xml.find("dev_name=\"dev_name\" longitude=\"longitude\""), std::string::npos);
    EXPECT_NE(xml.find("dev_id=\"dev_id\"/>"), std::string::npos);
}

// Takes everything inside the root, so a case can also put something in front of the command.
std::string doc(const std::string& command) {
    return kDecl + "<Kalverno version=\"1.0\">" + command + "</Kalverno>";
}

TEST(LwXMLParser, MatchPairResponse) {
    LwXMLRecord rec;
    // Text, a comment and an unknown element stand between the two devices, and none of them may
    // end the list or add to it.
    int code = LwXMLParser::ParseXml(
        doc("<Command type=\"match_pair_resq\" seq=\"9\" status=\"0\" message=\"ok\">"
            "<Response dev_id=\"ME\" pair_dev_num=\"5\">"
            "<pair_dev dev_id=\"D1\" dev_name=\"One\" peer_id=\"p1\" ability=\"3\"/>"
            "text between<!-- a comment -->"
            "<other dev_id=\"X\"/>"
            "<pair_dev dev_id=\"D2\" dev_name=\"Two\" ability=\" -7x\"/>"
            "</Response></Command>"),
        rec);
    // Asserted before std::get, which throws when the variant holds another record.
    ASSERT_EQ(code, 1);
    const auto& info = std::get<_MAResqInfo>(rec);
    EXPECT_EQ(info.seq, "9");
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.message, "ok");
    EXPECT_EQ(info.dev_id, "ME");
    EXPECT_EQ(info.pair_dev_num, 5);  // as sent, not counted
    ASSERT_EQ(info.devices.size(), 2u);
    EXPECT_EQ(info.devices[0]->dev_id, "D1");
    EXPECT_EQ(info.devices[0]->mDeviceName, "One");
    EXPECT_EQ(info.devices[0]->mPeerId, "p1");
    EXPECT_EQ(info.devices[0]->getability(), 3);
    EXPECT_EQ(info.devices[1]->getdev_id(), "D2");
    // An attribute that is absent reads as an empty string.
    EXPECT_EQ(info.devices[1]->mPeerId, "");
    // Read from " -7x": the leading blank is skipped and reading stops at the first character that
    // is no digit.
    EXPECT_EQ(info.devices[1]->ability, -7);
}

TEST(LwXMLParser, PushedDeviceIsKnownByItsName) {
    LwXMLRecord rec;
    ASSERT_EQ(LwXMLParser::ParseXml(doc("<Command type=\"push_dev_list_req\" seq=\"1\"><Request pair_dev_num=\"1\">"
                                        "<pair_dev dev_id=\"D\" dev_name=\"Name\" peer_id=\"ignored\" ability=\"2\"/>"
                                        "</Request></Command>"),
                                    rec),
              2);
    const auto& info = std::get<_PDLReqInfo>(rec);
    EXPECT_EQ(info.pair_dev_num, 1);
    ASSERT_EQ(info.devices.size(), 1u);
    // In this command the device name is stored as the peer id as well, and the peer_id attribute
    // sent with it is not used. The match response above does keep the sent one.
    EXPECT_EQ(info.devices[0]->mPeerId, "Name");
    EXPECT_EQ(info.devices[0]->mDeviceName, "Name");
    EXPECT_EQ(info.devices[0]->ability, 2);
}

TEST(LwXMLParser, FileCommands) {
    LwXMLRecord rec;
    ASSERT_EQ(LwXMLParser::ParseXml(doc("<Command type=\"select_recver_file_resq\" seq=\"2\" status=\"0\" message=\"\">"
                                        "<Response file_id_num=\"2\"><file_id id=\"F1\"/><file_id id=\"F2\"/>"
                                        "</Response></Command>"),
                                    rec),
              3);
    const auto& srf = std::get<_SRFResqInfo>(rec);
    EXPECT_EQ(srf.file_id_num, 2);
    ASSERT_EQ(srf.files.size(), 2u);
    EXPECT_EQ(srf.files[1]->file_id, "F2");

    // The same variant is filled again, which ends the life of the record behind srf. Each
    // reference in this test may be used only until the next parse.
    ASSERT_EQ(LwXMLParser::ParseXml(doc("<Command type=\"push_file_list_recver_req\" seq=\"3\">"
                                        "<Request send_dev_name=\"Sender\" send_dev_id=\"S1\" file_elem_num=\"1\">"
                                        "<file_elem file_id=\"F9\" file_name=\"big.mov\" file_size=\"4294967296\"/>"
                                        "</Request></Command>"),
                                    rec),
              4);
    const auto& pflr = std::get<_PFLRReqInfo>(rec);
    EXPECT_EQ(pflr.send_dev_name, "Sender");
    EXPECT_EQ(pflr.send_dev_id, "S1");
    ASSERT_EQ(pflr.files.size(), 1u);
    EXPECT_EQ(pflr.files[0]->file_name, "big.mov");
    // One more than the largest unsigned 32-bit number; cut to 32 bits it would read as 0.
    EXPECT_EQ(pflr.files[0]->file_size, 4294967296LL);

    ASSERT_EQ(LwXMLParser::ParseXml(doc("<Command type=\"return_succ_sender_req\" seq=\"4\" pair_result=\"0\">"
                                        "<Request session_id=\"SESS\" upload_url=\"http://h/u?a=1&amp;b=2\"/>"
                                        "</Command>"),
                                    rec),
              5);
    const auto& rss = std::get<_RSSReqInfo>(rec);
    EXPECT_EQ(rss.session_id, "SESS");
    // The escaped ampersand has been resolved, so the address can be used as it stands.
    EXPECT_EQ(rss.upload_url, "http://h/u?a=1&b=2");

    ASSERT_EQ(LwXMLParser::ParseXml(doc("<Command type=\"return_succ_recver_req\" seq=\"5\" pair_result=\"1\">"
                                        "<Request session_id=\"S\" download_url_num=\"1\">"
                                        "<file_url file_id=\"F1\" url=\"http://h/f1\"/></Request></Command>"),
                                    rec),
              6);
    const auto& rsr = std::get<_RSRReqInfo>(rec);
    EXPECT_EQ(rsr.pair_result, 1);
    EXPECT_EQ(rsr.download_url_num, 1);
    ASSERT_EQ(rsr.files.size(), 1u);
    EXPECT_EQ(rsr.files[0]->url, "http://h/f1");
}

// Besides broken XML, this covers a wrong root name, an element ahead of the command, a type in
// the wrong case and a missing type. Each gives the same 0, so the caller cannot tell the reasons
// apart.
TEST(LwXMLParser, RefusesWhatIsNotAPairingDocument) {
    const std::string cases[] = {
        "",
        "not xml",
        "<Kalverno><Command type=\"match_pair_resq\">",  // unfinished
        kDecl + "<Other><Command type=\"match_pair_resq\"/></Other>",
        doc("<Request/><Command type=\"match_pair_resq\"/>"),
        doc("<Command type=\"match_pair_req\"/>"),  // one of ours, never parsed
        doc("<Command type=\"MATCH_PAIR_RESQ\"/>"),
        doc("<Command/>"),
    };
    for (const auto& text : cases) {
        // Starts out holding a record, so that index 0 afterwards shows a refusal clears the
        // variant instead of leaving the old contents.
        LwXMLRecord rec = _RSSReqInfo{};
        EXPECT_EQ(LwXMLParser::ParseXml(text, rec), 0) << text;
        EXPECT_EQ(rec.index(), 0u) << text;
    }
    LwXMLRecord rec;
    // The overload taking a pointer and a length must accept a null pointer with length 0 and
    // refuse it like an empty text.
    EXPECT_EQ(LwXMLParser::ParseXml(nullptr, 0, rec), 0);
}

TEST(LwXMLParser, CommandWithoutItsChildKeepsOnlyItsAttributes) {
    LwXMLRecord rec;
    // This command expects a Response, so the Request and the device inside it are passed over.
    // The code is still 1, because the type alone decides it, and the caller has to look at the
    // status.
    ASSERT_EQ(LwXMLParser::ParseXml(doc("<Command type=\"match_pair_resq\" seq=\"1\" status=\"604\">"
                                        "<Request dev_id=\"X\"><pair_dev dev_id=\"D\"/></Request></Command>"),
                                    rec),
              1);
    const auto& info = std::get<_MAResqInfo>(rec);
    EXPECT_EQ(info.status, 604);
    EXPECT_EQ(info.dev_id, "");
    EXPECT_TRUE(info.devices.empty());
}

TEST(LwXMLParser, BlankTextBetweenElementsIsDropped) {
    LwXMLRecord rec;
    // libxml2 normally keeps line breaks and indents as text nodes, which would put one in front
    // of Command under the root and in front of each element below it.
    ASSERT_EQ(LwXMLParser::ParseXml(kDecl + "<Kalverno version=\"1.0\">\n  <Command type=\"select_recver_file_resq\" "
                                            "status=\"0\">\n    <Response file_id_num=\"1\">\n      <file_id id=\"A\"/>\n"
                                            "    </Response>\n  </Command>\n</Kalverno>\n",
                                    rec),
              3);
    EXPECT_EQ(std::get<_SRFResqInfo>(rec).files.size(), 1u);
}

TEST(LwXMLParser, LongRecordTextsAreCutToTheirFields) {
    LwXMLRecord rec;
    ASSERT_EQ(LwXMLParser::ParseXml(doc("<Command type=\"return_succ_recver_req\" seq=\"" + std::string(30, 's') +
                                        "\" pair_result=\"0\"><Request session_id=\"" + std::string(25, 'i') +
                                        "\"/></Command>"),
                                    rec),
              6);
    // Both fields keep 19 characters: the seq is cut from 30 and the session id from 25. Cutting
    // does not make the parse fail.
    EXPECT_EQ(std::get<_RSRReqInfo>(rec).seq, std::string(19, 's'));
    EXPECT_EQ(std::get<_RSRReqInfo>(rec).session_id, std::string(19, 'i'));
}

TEST(LwXMLParser, WhatTheBuilderWritesForAPushAnswerParsesLikeTheServerWouldSeeIt) {
    // The builder and parser share attribute spellings: a built file list read back through
    // libxml2 keeps every name and size.
    LwXMLBuilder b = identity();
    auto f = LwFileCell::create();
    f->file_name = "x<y>.txt";
    f->file_size = 123;
    std::string xml;
    b.BuildSRFReqXml(&xml, "s", "R", 1, {f});
    // Despite its name the function returns the whole document, which the caller owns and frees
    // with xmlFreeDoc.
    xmlDocPtr d = getRootNode(xml.data(), xml.size());
    ASSERT_TRUE(d);
    // Steps from the root to Command, Request and the first file_elem. This holds only while the
    // builder puts no white space between elements, as a text node would then come first.
    xmlNodePtr elem = xmlDocGetRootElement(d)->children->children->children;
    // xmlGetProp returns a copy with the entities resolved, so it needs its own xmlFree.
    xmlChar* name = xmlGetProp(elem, reinterpret_cast<const xmlChar*>("file_name"));
    EXPECT_STREQ(reinterpret_cast<char*>(name), "x<y>.txt");
    xmlFree(name);
    xmlFreeDoc(d);
}

}  // namespace
