// The command documents byte for byte, their readers, the device cookies and the helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempHome.h"
#include "lan/LwPeer.h"
#include "lan/http/LwURLLoader.h"
#include "lan/processor/HTTPTools.h"
#include "lan/processor/LwPeerInfo.h"
#include "lan/processor/LwProcessorParser.h"
#include "lan/processor/LwShakeFileGroup.h"
#include "lan/processor/XmlFormatMake.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"

namespace {

// Documents are compared byte for byte, so the CRLF line ends are part of the expected text, here
// and in every literal below.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Kalverno version=\"1.0\">\r\n";

// Gives every text attribute a fixed value, so the expected documents and cookies can be spelled
// out. mIconPath is left alone, so a test that wants an icon must set it.
std::shared_ptr<LwPeer> describedPeer() {
    auto p = LwPeer::create();
    p->mPeerId = "a1b2c3d4e5f6";
    p->mDeviceName = "Kitchen";
    p->mIp = "10.0.0.7";
    p->mPort = "2146";
    p->mAuth = "1";
    p->mOsVersion = "Linux 6.1.0";
    p->mUiVersion = "2.5";
    p->mProductType = 25;
    p->mDeviceType = 0;  // no transport context: not the own device
    return p;
}

core::Bytes bytes(const std::string& s) { return core::toBytes(s); }

TEST(CommandTexts, ServerInfoRequestIsWrittenExactly) {
    kvtest::TempHome home;
    auto p = describedPeer();
    // 100 bytes, above the 64-byte limit, so the icon is embedded as base64.
    std::string icon(100, '\x7f');
    p->mIconPath = home.path() + "/icon.jpg";
    core::files::writeFile(p->mIconPath, icon.data(), icon.size());
    // The run of spaces after kv_auth and the spelling sw_verion belong to the text being pinned.
    // The device name travels as base64, which keeps any characters out of the attribute's way.
    std::string expected = kHead + "<Command type=\"server_info_req\">\r\n<Request>\r\n" +
                           "<hostinfo server_type=\"kal_verno\" ip=\"10.0.0.7\" kv_port=\"2146\" kv_auth=\"1\"     "
                           "peer_id=\"a1b2c3d4e5f6\" device_name=\"S2l0Y2hlbg==\" os_version=\"Linux 6.1.0\" "
                           "sw_verion=\"2.5\" product_id=\"25\">\r\n" +
                           "<icon type=\"jpg\">" + HTTPTools::base64StringFromData(icon) + "</icon>\r\n" +
                           "</hostinfo>\r\n</Request>\r\n</Command>\r\n</Kalverno>";
    EXPECT_EQ(LwProcessorParser::xmlStringFromDeviceRequest(p), expected);

    // A small avatar (64 bytes or less) and a missing one give an empty icon; missing values are "(null)".
    core::files::writeFile(p->mIconPath, icon.data(), 64);
    // An empty string counts as a missing value, so the attribute stays in the document and reads
    // "(null)".
    p->mOsVersion.clear();
    std::string text = LwProcessorParser::xmlStringFromDeviceRequest(p);
    EXPECT_NE(text.find("<icon type=\"jpg\"></icon>\r\n"), std::string::npos);
    EXPECT_NE(text.find("os_version=\"(null)\""), std::string::npos);
}

TEST(CommandTexts, SendFileRequestsForPushAndShare) {
    // Sizes are matched to paths by position and summed into total_size, 1 + 2 + 3 = 6. Only the
    // last path component is sent, and its extension picks the catolog value.
    std::string push = LwProcessorParser::xmlSendFileFromFilePathsRequest({"/p/a<b.jpg", "/p/R&D.mp3", "/q/notes.docx"}, {1, 2, 3});
    EXPECT_EQ(push, kHead + "<Command type=\"send_file_req\">\r\n" +
                        "<Request file_num=\"3\" total_size=\"6\" type=\"0\"> \r\n" +
                        "<file catolog=\"image\" name=\"a&lt;b.jpg\" size=\"1\" />\r\n" +
                        "<file catolog=\"music\" name=\"R&amp;D.mp3\" size=\"2\" />\r\n" +
                        "<file catolog=\"document\" name=\"notes.docx\" size=\"3\" />\r\n" +
                        "</Request>\r\n</Command>\r\n</Kalverno>");
    // A shared file also carries its url and the request has type 2 instead of 0. The size is
    // beyond 32 bits, so the total has to be summed in 64, and the & in the url must be escaped.
    auto f = LwShakeFile::initWithFileName("clip.mp4", 5000000000ull, "http://h/get?a=1&b=2");
    std::string share = LwProcessorParser::xmlShareFileFromListRequest({f});
    EXPECT_EQ(share, kHead + "<Command type=\"send_file_req\">\r\n" +
                         "<Request file_num=\"1\" total_size=\"5000000000\" type=\"2\"> \r\n" +
                         "<file catolog=\"video\" name=\"clip.mp4\" url=\"http://h/get?a=1&amp;b=2\" size=\"5000000000\" />\r\n" +
                         "</Request>\r\n</Command>\r\n</Kalverno>");
    EXPECT_EQ(LwProcessorParser::xmlStringFromSendFileResponse("x", "a1_99_7"),
              kHead + "<Command type=\"send_file_resp\">\r\n<Response transaction_id=a1_99_7>\r\n</Command>\r\n</Kalverno>");
}

TEST(CommandTexts, ServerInfoReadBackLosesOnlyTheUiVersion) {
    kvtest::TempHome home;
    auto p = describedPeer();
    p->mDeviceName = "客厅的电脑";
    // The empty second argument means that no sender is known, which is enough for reading the
    // fields but would not allow an avatar to be stored.
    auto result = LwProcessorParser::parseRequestXml(bytes(LwProcessorParser::xmlStringFromDeviceRequest(p)), "");
    ASSERT_EQ(result->mType, 1);
    auto back = result->peer();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mPeerId, "a1b2c3d4e5f6");
    EXPECT_EQ(back->mDeviceName, "客厅的电脑");
    EXPECT_EQ(back->mIp, "10.0.0.7");
    // A peer read from a document gets device type 1 although the one written had 0. Peers read
    // from cookies stay at 0.
    EXPECT_EQ(back->mDeviceType, 1);
    EXPECT_EQ(back->mPort, "2146");
    EXPECT_EQ(back->mAuth, "1");
    EXPECT_EQ(back->mOsVersion, "Linux 6.1.0");
    EXPECT_EQ(back->mProductType, 25);
    EXPECT_EQ(back->mUiVersion, "");  // written as sw_verion, read as sw_version
    // The path is derived from the peer id alone, so it is filled in even though this document
    // held no icon and no such file was written.
    EXPECT_EQ(back->mIconPath, LwFileManager::manager()->getAvatarPath("a1b2c3d4e5f6"));
    // The same name through the cookie path.
    auto fromCookie = LwPeerInfo::createPeerFromCookies("peer_id=a1; device_name=" + HTTPTools::base64StringFromData(std::string("客厅的电脑")));
    ASSERT_NE(fromCookie, nullptr);
    EXPECT_EQ(fromCookie->mDeviceName, "客厅的电脑");
    // A request document read as a response is unknown.
    EXPECT_EQ(LwProcessorParser::parseReponseXml(bytes(LwProcessorParser::xmlStringFromDeviceRequest(p)), "")->mType, 0);
}

TEST(CommandTexts, OffersAreReadInDocumentOrder) {
    std::string one = kHead + "<Command type=\"send_file_req\">\r\n<Request file_num=\"1\" total_size=\"3\" type=\"0\"> \r\n"
                              "<file catolog=\"other\" name=\"my photo.zip\" size=\"3\" />\r\n</Request>\r\n</Command>\r\n</Kalverno>";
    auto r = LwProcessorParser::parseRequestXml(bytes(one), "");
    ASSERT_EQ(r->mType, 2);
    auto g = r->group();
    ASSERT_EQ(g->mFileList.size(), 1u);
    EXPECT_EQ(g->mType, 0);
    // The catolog value "other" maps to category 3, named "txt". An absent catolog, as in the
    // second file of the next document, gives 4, named "other".
    EXPECT_EQ(g->mFileList[0]->mCategory, 3);
    EXPECT_EQ(g->mFileList[0]->mCategoryName, "txt");
    EXPECT_EQ(g->mFileList[0]->mFilePath, "my photo.zip");
    // Without a url attribute the url is made from a slash and the file name.
    EXPECT_EQ(g->mFileList[0]->mUrl, "/my photo.zip");
    EXPECT_EQ(g->mFileList[0]->mFileSize, 3u);

    std::string three = kHead + "<Command type=\"send_file_req\">\r\n<Request type=\"2\">\r\n"
                                "<file catolog=\"image\" name=\"../../etc/a.jpg\" url=\"http://h/1?x=1&amp;y=2\" size=\"10\" />\r\n"
                                "<file name=\"b\" url=\"http://h/2\" size=\"junk\" />\r\n"
                                "<file catolog=\"music\" name=\"c.mp3\" url=\"http://h/3\" />\r\n</Request>\r\n</Command>\r\n</Kalverno>";
    g = LwProcessorParser::parseRequestXml(bytes(three), "")->group();
    ASSERT_EQ(g->mFileList.size(), 3u);
    EXPECT_EQ(g->mType, 2);
    EXPECT_EQ(g->mFileList[0]->mFilePath, "a.jpg");  // only the last component
    // The XML reader turns &amp; back into &, so the url is usable as it stands.
    EXPECT_EQ(g->mFileList[0]->mUrl, "http://h/1?x=1&y=2");
    EXPECT_EQ(g->mFileList[0]->mCategory, 2);
    EXPECT_EQ(g->mFileList[1]->mCategory, 4);
    EXPECT_EQ(g->mFileList[1]->mCategoryName, "other");
    // A size that is not a number becomes 0 and does not cost the entry its place in the list.
    EXPECT_EQ(g->mFileList[1]->mFileSize, 0u);
    EXPECT_EQ(g->mFileList[2]->mCategory, 0);

    std::string none = kHead + "<Command type=\"send_file_req\">\r\n<Request type=\"0\" />\r\n</Command>\r\n</Kalverno>";
    // An offer without files still yields a group, so callers can read the list without a null
    // check.
    EXPECT_TRUE(LwProcessorParser::parseRequestXml(bytes(none), "")->group()->mFileList.empty());
}

TEST(CommandTexts, UnreadableOrUnknownDocumentsGiveType0) {
    // In order: text that is no XML, a Command without a type, a wrong root element, an unknown
    // type, two Commands where one is expected, and empty input.
    for (std::string text : {std::string("not xml"), std::string("<Kalverno><Command/></Kalverno>"),
                             std::string("<Other><Command type=\"server_info_req\"/></Other>"),
                             kHead + "<Command type=\"nonsense\">\r\n</Command>\r\n</Kalverno>",
                             std::string("<Kalverno><Command type=\"a\"/><Command type=\"b\"/></Kalverno>"), std::string()}) {
        SCOPED_TRACE(text);
        // 0 is the one result for whatever a reader does not recognise. The request reader
        // otherwise gives 1 for server_info_req and 2 for send_file_req, the response reader 3 for
        // server_info_resp and 4 for send_file_resp.
        EXPECT_EQ(LwProcessorParser::parseRequestXml(bytes(text), "")->mType, 0);
        EXPECT_EQ(LwProcessorParser::parseReponseXml(bytes(text), "")->mType, 0);
    }
    std::string resp = kHead + "<Command type=\"send_file_resp\">\r\n<Request transaction_id=\"a1_5_9\"/>\r\n</Command>\r\n</Kalverno>";
    auto r = LwProcessorParser::parseReponseXml(bytes(resp), "");
    EXPECT_EQ(r->mType, 4);
    EXPECT_EQ(r->transactionId(), "a1_5_9");
}

// Leaves out kv_auth on purpose of the check below, where the missing attribute reads as "0". The
// peer id and the icon are inserted unescaped, so callers must pass text that is valid inside XML.
std::string hostinfoDoc(const std::string& peerId, const std::string& iconBase64) {
    return kHead + "<Command type=\"server_info_resp\">\r\n<Request>\r\n<hostinfo server_type=\"kal_verno\" ip=\"10.0.0.7\" "
                   "kv_port=\"2146\" peer_id=\"" + peerId + "\" device_name=\"TWU=\" product_id=\"24\">\r\n<icon type=\"jpg\">" +
           iconBase64 + "</icon>\r\n</hostinfo>\r\n</Request>\r\n</Command>\r\n</Kalverno>";
}

TEST(CommandTexts, AvatarsAreWrittenOnlyForTheSenderWithAFileNamePeerId) {
    kvtest::TempHome home;
    auto files = LwFileManager::manager();
    // 200 bytes is well above the 64-byte limit, so in the cases that use this icon only the ids
    // decide whether it is stored.
    std::string icon = HTTPTools::base64StringFromData(std::string(200, 'J'));
    // peerId is what the document claims, sender is what the caller passes to the reader. An
    // avatar is written only when both agree, the id can serve as a file name and the icon is
    // large enough.
    struct Case {
        const char* what;
        std::string peerId, sender, icon;
        bool written;
    };
    const std::vector<Case> cases = {
        {"the sender's own avatar", "a1b2c3d4e5f6", "a1b2c3d4e5f6", icon, true},
        {"a document naming someone else", "b1b2c3d4e5f6", "a1b2c3d4e5f6", icon, false},
        {"no sender known", "c1b2c3d4e5f6", "", icon, false},
        {"a peer id that climbs out", "..", "..", icon, false},
        {"a peer id with a slash", "x/y", "x/y", icon, false},
        {"an overlong peer id", std::string(20, 'a'), std::string(20, 'a'), icon, false},
        {"64 bytes are too few", "d1b2c3d4e5f6", "d1b2c3d4e5f6", HTTPTools::base64StringFromData(std::string(64, 'J')), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = LwProcessorParser::parseReponseXml(bytes(hostinfoDoc(c.peerId, c.icon)), c.sender);
        // Refusing the avatar does not refuse the document: in every case the type is 3 and the
        // peer keeps the id exactly as the document gave it.
        ASSERT_EQ(r->mType, 3);
        EXPECT_EQ(r->peer()->mPeerId, c.peerId);
        EXPECT_EQ(r->peer()->mAuth, "0");
        EXPECT_EQ(files->isAvatarExist(c.peerId), c.written);
    }
    // One entry in the folder shows that the refused cases left nothing there under some other
    // name either.
    EXPECT_EQ(core::files::listDirectory(files->mSpiderPath + "Avatar").size(), 1u);
    // A later small icon leaves the stored avatar as it was.
    LwProcessorParser::parseReponseXml(bytes(hostinfoDoc("a1b2c3d4e5f6", "QUJD")), "a1b2c3d4e5f6");
    EXPECT_EQ(LwFileManager::getFileSize(files->getAvatarPath("a1b2c3d4e5f6")), 200u);
}

TEST(DeviceCookies, ReadFromTheCookieHeader) {
    // The header is deliberately untidy: leading blanks, a missing space after a semicolon, a line
    // break between pairs, an entry without "=", a key that is no device field and a trailing
    // separator. None of these may disturb the other values.
    auto p = LwPeerInfo::createPeerFromCookies(
        " server_type=kal_verno; ip=10.0.0.7;kv_port=2146; kv_auth=1; peer_id=a1b2c3d4e5f6; product_id=24;\r\n"
        " device_name=S2l0Y2hlbg==; os_version=Linux; sw_version=2.5; bogus; transaction_id=t1; ");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mIp, "10.0.0.7");
    EXPECT_EQ(p->mPort, "2146");
    EXPECT_EQ(p->mAuth, "1");
    EXPECT_EQ(p->mPeerId, "a1b2c3d4e5f6");
    EXPECT_EQ(p->mProductType, 24);
    EXPECT_EQ(p->mDeviceName, "Kitchen");
    EXPECT_EQ(p->mOsVersion, "Linux");
    EXPECT_EQ(p->mUiVersion, "2.5");
    EXPECT_EQ(p->mDeviceType, 0);
    EXPECT_EQ(p->mIconPath, "");

    // Padding "=" inside a value, one and two of them.
    p = LwPeerInfo::createPeerFromCookies("peer_id=x1; device_name=TWU=");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mDeviceName, "Me");
    // The peer id is the one required field. Without it, or with an empty one, there is no peer,
    // however many other fields are present.
    EXPECT_EQ(LwPeerInfo::createPeerFromCookies("device_name=S2l0Y2hlbg==; ip=1.2.3.4"), nullptr);
    EXPECT_EQ(LwPeerInfo::createPeerFromCookies(""), nullptr);
    EXPECT_EQ(LwPeerInfo::createPeerFromCookies("peer_id="), nullptr);
}

TEST(DeviceCookies, WrittenOnRequestsAndResponses) {
    auto me = describedPeer();
    auto loader = LwURLLoader::create();
    LwPeerInfo::setCookiesWithDevice(me, *loader);
    // The pairs come out sorted by key and the text ends in a semicolon without a space, unlike
    // stringForCookie, which leaves "; " at the end.
    EXPECT_EQ(loader->cookieHeaderValue(),
              "device_name=S2l0Y2hlbg==; ip=10.0.0.7; kv_auth=1; kv_port=2146; os_version=Linux 6.1.0; "
              "peer_id=a1b2c3d4e5f6; product_id=25; server_type=kal_verno; sw_version=2.5;");
    auto response = std::make_shared<LwServerResponse>();
    auto bare = LwPeer::create();
    bare->mProductType = 25;
    // mAuth is cleared so that it counts as missing too. Empty fields produce no cookie at all,
    // where the XML text would say "(null)", so only the fixed server type and the product id
    // remain.
    bare->mAuth.clear();
    LwProcessorParser::addCookiesToResponse(response, bare);
    EXPECT_EQ(response->mCookies, (LwDictionary{{"server_type", "kal_verno"}, {"product_id", "25"}}));
}

TEST(HTTPToolsTest, Base64FollowsRfc4648AndKeepsTheReaderQuirks) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    // The inputs grow byte by byte to reach each padding: one byte left over gives "==", two give
    // "=", and a full group of three gives none. Each is also decoded again.
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(HTTPTools::base64StringFromData(plain), coded);
        EXPECT_EQ(core::toString(HTTPTools::base64DataFromString(coded)), plain);
    }
    EXPECT_EQ(core::toString(HTTPTools::base64DataFromString("Zm9v\r\nYmFy")), "foobar");  // foreign characters skipped
    EXPECT_EQ(core::toString(HTTPTools::base64DataFromString("Zm9vYg")), "foo");           // unpadded last group dropped
    EXPECT_EQ(core::toString(HTTPTools::base64DataFromString("Zg==Zm9v")), "f");           // stops at "="
}

TEST(HTTPToolsTest, Md5CookiesAndGzip) {
    EXPECT_EQ(HTTPTools::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(HTTPTools::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // An empty header answers no dictionary at all, which callers can tell from a dictionary
    // without entries.
    EXPECT_EQ(HTTPTools::cookieWithString(""), std::nullopt);
    // Shows four rules at once: blanks around a pair are trimmed, only the first "=" splits, so b
    // keeps "x=y", a repeated key takes the last value, and an entry without "=" is dropped.
    EXPECT_EQ(*HTTPTools::cookieWithString(" a=1; b=x=y ;a=2; junk"), (LwDictionary{{"a", "2"}, {"b", "x=y"}}));
    EXPECT_EQ(HTTPTools::stringForCookie({{"a", "1"}, {"b", "2"}}), "a=1; b=2; ");
    EXPECT_EQ(HTTPTools::stringForCookie({}), "");
    // 5004 bytes that compress to very little, so ungzipData has to produce far more output than
    // the input it is given.
    core::Bytes plain = core::toBytes(std::string(5000, 'q') + "tail");
    auto z = HTTPTools::gzipData(plain);
    ASSERT_TRUE(z);
    // 0x1f is the first byte of the gzip header, which tells this format from a bare zlib stream.
    EXPECT_EQ((*z)[0], 0x1f);
    EXPECT_EQ(HTTPTools::ungzipData(*z), plain);
    EXPECT_EQ(HTTPTools::gzipData({}), std::nullopt);
    // Empty input is treated differently in each direction: compressing it answers nothing,
    // decompressing it gives empty bytes. Data that is not gzip answers nothing, so a failure
    // cannot be mistaken for an empty result.
    EXPECT_EQ(HTTPTools::ungzipData({}), core::Bytes{});
    EXPECT_EQ(HTTPTools::ungzipData(core::toBytes("not gzip")), std::nullopt);
}

TEST(XmlFormatMakeTest, EscapesEachSpecialCharacterOnce) {
    // The ampersands that escaping itself adds must not be escaped again, or "<" would end up as
    // "&amp;lt;". An entity already in the input is not recognised, so "&amp;" becomes "&amp;amp;"
    // and reads back as it was.
    EXPECT_EQ(XmlFormatMake::stringByEscape("a&b<c>d\"e'f&amp;"), "a&amp;b&lt;c&gt;d&quot;e&apos;f&amp;amp;");
}

}  // namespace
