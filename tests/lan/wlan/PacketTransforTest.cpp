/*
 * Builds packets into strings and compares them byte for byte, and parses literal packets to
 * compare the returned code and the extracted fields. The STF tests cover packets that carry an
 * XML document: code 21 stands for a request and 22 for a response, both when building and when
 * parsing. The STFP tests cover GET requests, which parse to code 33, and the header written in
 * front of file data. The last test pins how numbers are turned into text. Each test works on
 * local strings alone, so their order does not matter and no socket is involved.
 */
#include <gtest/gtest.h>

#include "lan/wlan/PacketTransforSTF.h"
#include "lan/wlan/PacketTransforSTFP.h"
#include "lan/wlan/myitoa.h"

namespace {

TEST(PacketTransforSTF, RequestIsFramedByteForByte) {
    std::string buffer;
    ASSERT_EQ(PacketTransforSTF::muxSTFReqPacket(buffer, "<a>xy</a>"), 0);
    const std::string expected =
        "POST /kalverno_interface HTTP/1.1\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Connection: Keep-Alive\r\n"
        "Accept: */*\r\n"
        "Accept-Encoding: gzip\r\n"
        "Content-Encoding: gzip\r\n"
        "User-Agent: Mozilla/4.0\r\n"
        "Host: host\r\n"
        "Content-Length: 9\r\n"
        "\r\n"
        "<a>xy</a>";
    EXPECT_EQ(buffer, expected);
    // The fixed header text is 216 bytes; one digit for the length and 9 body bytes make 216 + 1 +
    // 9 = 226. The other size checks reuse that 216, so a changed header line changes them too.
    EXPECT_EQ(buffer.size(), 226u);
}

TEST(PacketTransforSTF, HeaderLengthGrowsWithTheDigitsOfTheLength) {
    // The lengths sit on both sides of a digit change, and 0 still writes one digit. For example,
    // 9 gives 216 + 1 + 9 = 226, while 10 gives 216 + 2 + 10 = 228.
    for (size_t len : {0u, 9u, 10u, 999u, 1000u}) {
        std::string buffer;
        ASSERT_EQ(PacketTransforSTF::muxSTFReqPacket(buffer, std::string(len, 'x')), 0);
        EXPECT_EQ(buffer.size(), 216 + std::to_string(len).size() + len) << len;
    }
}

TEST(PacketTransforSTF, ResponseIsFramedWithLengthBeforeConnection) {
    std::string buffer;
    ASSERT_EQ(PacketTransforSTF::muxSTFResqPacket(buffer, "<x/>"), 0);
    EXPECT_EQ(buffer,
              "HTTP/1.1 200 OK\r\n"
              "Date: date\r\n"
              "Server: xxx\r\n"
              "Accept: */*\r\n"
              "Content-Encoding: gzip\r\n"
              "Content-Length: 4\r\n"
              "Connection: Keep-Alive\r\n"
              "\r\n"
              "<x/>");
}

TEST(PacketTransforSTF, MuxByCodeRefusesOtherCodesAndMissingArguments) {
    std::string buffer = "untouched";
    std::string xml = "<x/>";
    // Code 33 is turned away before anything is written, so the old text survives. This differs
    // from an oversized packet, which leaves the buffer empty.
    EXPECT_EQ(PacketTransforSTF::muxSTFPacket(&buffer, &xml, 33), 1);
    EXPECT_EQ(buffer, "untouched");
    EXPECT_EQ(PacketTransforSTF::muxSTFPacket(nullptr, &xml, 21), 1);
    EXPECT_EQ(PacketTransforSTF::muxSTFPacket(&buffer, nullptr, 21), 1);
    EXPECT_EQ(PacketTransforSTF::muxSTFPacket(&buffer, &xml, 21), 0);
    // rfind with position 0 can match only at the very start, so it works as a prefix test. The
    // buffer still holds the request when the response is built, and the second check shows that
    // the builder replaces the content instead of appending to it.
    EXPECT_EQ(buffer.rfind("POST ", 0), 0u);
    EXPECT_EQ(PacketTransforSTF::muxSTFPacket(&buffer, &xml, 22), 0);
    EXPECT_EQ(buffer.rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST(PacketTransforSTF, PacketThatWouldNotFitTheBufferIsRefused) {
    std::string buffer;
    // The body is chosen so that header and body together are exactly kMaxPacketText long. The
    // limit itself is accepted; one more byte makes the call return 1 and clears the request left
    // by the successful call.
    std::string fits(PacketTransforSTF::kMaxPacketText - 221, 'x');  // 216 + 5 digits
    EXPECT_EQ(PacketTransforSTF::muxSTFReqPacket(buffer, fits), 0);
    EXPECT_EQ(buffer.size(), PacketTransforSTF::kMaxPacketText);
    EXPECT_EQ(PacketTransforSTF::muxSTFReqPacket(buffer, fits + "x"), 1);
    EXPECT_TRUE(buffer.empty());
}

TEST(PacketTransforSTF, RoundTripOfRequestAndResponse) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kalverno version=\"1.0\"/>\n";
    // The builder and the parser must agree on the code as well as on the text, including the
    // newline at the end of the document.
    for (int code : {21, 22}) {
        std::string buffer, store;
        ASSERT_EQ(PacketTransforSTF::muxSTFPacket(&buffer, &xml, code), 0);
        EXPECT_EQ(PacketTransforSTF::demuxSTFPacket(buffer, store), code);
        EXPECT_EQ(store, xml);
    }
}

struct Recognised {
    const char* packet;
    int code;
    const char* xml;  // what lands in the store (starting empty)
};

TEST(PacketTransforSTF, RecognisesByTheFirstLineOnly) {
    // The rows fix the precedence within the first line: 400 and 504 win over a 200 OK on the same
    // line, wherever they stand. A request line further down counts for nothing, hence 0. XML is
    // taken only for codes 21 and 22, so the 400 row yields an empty store despite its
    // declaration.
    const Recognised cases[] = {
        {"HTTP/1.1 400 Bad Request HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\"?><a/>", 400, ""},
        {"HTTP/1.1 504 Gateway Timeout\r\n\r\n", 504, ""},
        {"HTTP/1.1 200 OK 504 Gateway Timeout\r\n", 504, ""},
        {"X\r\nPOST /kalverno_interface HTTP/1.1\r\n\r\n<?xml version=\"1.0\"?><a/>", 0, ""},
        {"POST /kalverno_interface HTTP/1.1\r\nA: b\r\n\r\n<?xml version=\"1.0\"?><a/>", 21, "<?xml version=\"1.0\"?><a/>"},
        {"HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\"?>\r\n<a/>", 22, "<?xml version=\"1.0\"?>\r\n<a/>"},
        // The declaration must start a line to be taken.
        {"HTTP/1.1 200 OK\r\n\r\n <?xml version=\"1.0\"?><a/>", 22, ""},
        {"HTTP/1.1 200 OK\r\nX: <?xml version\r\n", 22, ""},
        {"", 0, ""},
        {"GET / HTTP/1.1\r\n\r\n", 0, ""},
    };
    for (const auto& c : cases) {
        std::string store;
        EXPECT_EQ(PacketTransforSTF::demuxSTFPacket(c.packet, store), c.code) << c.packet;
        EXPECT_EQ(store, c.xml) << c.packet;
    }
}

TEST(PacketTransforSTF, ExtractionLeavesTheStoreWhenThereIsNoXml) {
    // The store starts filled because an empty one could not show whether the parser clears it.
    // The code is still 22: recognising the packet and finding XML in it are separate results.
    std::string store = "before";
    EXPECT_EQ(PacketTransforSTF::demuxSTFPacket("HTTP/1.1 200 OK\r\n\r\nno xml here", store), 22);
    EXPECT_EQ(store, "before");
}

TEST(PacketTransforSTFP, GetRequestIsFramed) {
    std::string buffer;
    // Unlike the STF builders, where 0 means success, this one returns the packet length, and 0
    // reports a URL that is too long. The buffer is emptied in that case, so the earlier packet
    // cannot be sent by mistake.
    int len = PacketTransforSTFP::muxSTFPGETPacket(buffer, "/f?dev_id=A&session_id=B&file_id=C&");
    EXPECT_EQ(buffer, "GET /f?dev_id=A&session_id=B&file_id=C& HTTP/1.1\r\n\r\n");
    EXPECT_EQ(len, static_cast<int>(buffer.size()));
    EXPECT_EQ(PacketTransforSTFP::muxSTFPGETPacket(buffer, std::string(1100, 'u')), 0);
    EXPECT_TRUE(buffer.empty());
}

TEST(PacketTransforSTFP, DataPacketHeaderNamesTheBytesThatFollow) {
    std::string buffer;
    // The numbers are the start, the count and the file size. The end in the Range line is
    // inclusive: 100 + 100 - 1 = 199. A single byte at 5000000000 therefore has the same start and
    // end.
    int len = PacketTransforSTFP::muxSTFPDataPacket(buffer, "D", "S", "F", "", 100, 100, 5000);
    EXPECT_EQ(buffer,
              "HTTP/1.1 200 OK\r\n"
              "Date: date\r\n"
              "Cookie: dev_id=D;session_id=S;file_id=F;range_hash=\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Range: bytes=100-199/5000\r\n"
              "Content-Length: 100\r\n"
              "\r\n");
    EXPECT_EQ(len, static_cast<int>(buffer.size()));
    // Offsets beyond 4 GiB are written exactly.
    PacketTransforSTFP::muxSTFPDataPacket(buffer, "D", "S", "F", "", 5000000000LL, 1, 5000000001LL);
    EXPECT_NE(buffer.find("Range: bytes=5000000000-5000000000/5000000001\r\n"), std::string::npos);
}

TEST(PacketTransforSTFP, ReadsAGetRequestWithRange) {
    std::unique_ptr<_STFP_PACKET_INFO> info;
    int code = PacketTransforSTFP::demuxSTFPPacket(
        "GET /x?dev_id=A&session_id=B&finish=1&file_id=C HTTP/1.1\r\nRange: 100-199\r\n\r\n", nullptr, info);
    ASSERT_EQ(code, 33);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->dev_id, "A");
    EXPECT_EQ(info->session_id, "B");
    EXPECT_EQ(info->finish, 1);
    EXPECT_EQ(info->file_id, "C");
    EXPECT_EQ(info->range_begin, 100);
    EXPECT_EQ(info->range_end, 199);
}

TEST(PacketTransforSTFP, GetRequestFieldsEdgeCases) {
    // In the second row the "&" that would end dev_id comes only on the next line, so dev_id stays
    // empty. The cut id keeps 19 characters. "7-" is a range with end 0, which differs from the -1
    // that marks a missing range.
    struct Case {
        const char* packet;
        const char* dev, *session, *file;
        int finish;
        int64_t begin, end;
    } cases[] = {
        // No Range line: both ends -1; without finish the file id ends at "&".
        {"GET /x?dev_id=A&session_id=B&file_id=C& HTTP/1.1\r\n\r\n", "A", "B", "C", 0, -1, -1},
        // A value whose marker is missing on the first line stays empty.
        {"GET /x?session_id=B&dev_id=A HTTP/1.1\r\n&\r\n", "", "B", "", 0, -1, -1},
        // Ids are cut to their 20-character field.
        {"GET /x?dev_id=0123456789abcdefghijXYZ&session_id=s& HTTP/1.1\r\n", "0123456789abcdefghi", "s", "", 0, -1, -1},
        // A Range line without its dash is no range.
        {"GET /x?file_id=F& HTTP/1.1\r\nRange: 100\r\nX: 1-2\r\n", "", "", "F", 0, -1, -1},
        {"GET /x?file_id=F& HTTP/1.1\r\nRange: 7-\r\n", "", "", "F", 0, 7, 0},
        // Offsets beyond 2 GiB are kept.
        {"GET /x?file_id=F& HTTP/1.1\r\nRange: 3000000000-3000000009\r\n", "", "", "F", 0, 3000000000LL, 3000000009LL},
    };
    for (const auto& c : cases) {
        // A new pointer for each row keeps values of an earlier packet from passing as results of
        // this one.
        std::unique_ptr<_STFP_PACKET_INFO> info;
        ASSERT_EQ(PacketTransforSTFP::demuxSTFPPacket(c.packet, nullptr, info), 33) << c.packet;
        EXPECT_EQ(info->dev_id, c.dev) << c.packet;
        EXPECT_EQ(info->session_id, c.session) << c.packet;
        EXPECT_EQ(info->file_id, c.file) << c.packet;
        EXPECT_EQ(info->finish, c.finish) << c.packet;
        EXPECT_EQ(info->range_begin, c.begin) << c.packet;
        EXPECT_EQ(info->range_end, c.end) << c.packet;
    }
}

TEST(PacketTransforSTFP, RecognisesStatusLinesAndIgnoresTheRest) {
    std::unique_ptr<_STFP_PACKET_INFO> info;
    // The trailing GET must not win over the status. Only a GET request fills the info, so the
    // pointer is still null after these three calls.
    EXPECT_EQ(PacketTransforSTFP::demuxSTFPPacket("HTTP/1.1 400 Bad Request GET\r\n", nullptr, info), 400);
    EXPECT_EQ(PacketTransforSTFP::demuxSTFPPacket("HTTP/1.1 504 Gateway Timeout\r\n", nullptr, info), 504);
    EXPECT_EQ(PacketTransforSTFP::demuxSTFPPacket("POST / HTTP/1.1\r\nGET\r\n", nullptr, info), 0);
    EXPECT_FALSE(info);
    EXPECT_EQ(PacketTransforSTFP::muxSTFPPacket(nullptr, nullptr, 21), 0);
}

TEST(NumberText, IntegersAndCoordinates) {
    EXPECT_EQ(myitoa(0), "0");
    EXPECT_EQ(myitoa(-1), "-1");
    EXPECT_EQ(myitoa(4294967295LL), "4294967295");
    // The inputs are exact binary fractions, so the expected text does not depend on float
    // rounding. At least one fraction digit is kept, as in "0.0", and trailing zeros are dropped.
    // 0.03125 with 4 digits gives 0.0312, not 0.0313.
    struct Case {
        float value;
        int digits;
        const char* text;
    } cases[] = {
        {0.0f, 10, "0.0"},     {-0.5f, 10, "-0.5"},     {116.25f, 10, "116.25"}, {3.0f, 4, "3.0"},
        {-122.125f, 10, "-122.125"}, {0.0625f, 4, "0.0625"}, {0.03125f, 4, "0.0312"}, {1.5f, 1, "1.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(myftoa(c.value, c.digits), c.text) << c.value;
    // Never more fraction digits than asked, at least one.
    std::string t = myftoa(39.9042f, 10);
    // 39.9042 has no exact float form, so the test bounds the count of characters after the point
    // and leaves the digits open.
    EXPECT_LE(t.size() - t.find('.') - 1, 10u);
    EXPECT_EQ(myftoa(7.0f, 0), "7.0");
}

}  // namespace
