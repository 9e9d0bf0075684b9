/*
 * Feeds small documents to the event parser and compares the callbacks it makes, or the error it
 * leaves, with what is expected. A recorder turns the callbacks into lines of text in one shared
 * list, so their order is checked along with their content. Failing inputs cover broken markup,
 * document type declarations and a stop from inside a handler; after a failed parse the error is
 * read from the parser itself.
 */
#include "platform/foundation/XmlEventParser.h"

#include <gtest/gtest.h>

#include <fstream>

using core::XmlEventParser;

namespace {

// Records every event as a line so a test can compare the whole sequence.
struct Recorder {
    XmlEventParser parser;
    std::vector<std::string> events;
    // The handlers capture this, so a Recorder must stay at the address where it was built; a copy
    // would still write to the first one's list.
    Recorder() {
        parser.onStartElement = [this](const std::string& name, const XmlEventParser::Attributes& attrs) {
            std::string line = "start " + name;
            for (auto& [k, v] : attrs) line += " " + k + "=" + v;
            events.push_back(line);
        };
        parser.onCharacters = [this](std::string_view text) {
            // Text may arrive in several pieces, so a piece is joined to the last line if that
            // line is already text.
            if (!events.empty() && events.back().rfind("text ", 0) == 0) events.back() += std::string(text);
            else events.push_back("text " + std::string(text));
        };
        parser.onEndElement = [this](const std::string& name) { events.push_back("end " + name); };
    }
};

}  // namespace

TEST(XmlEventParser, ReportsElementsAttributesAndTextInOrder) {
    Recorder r;
    ASSERT_TRUE(r.parser.parse(std::string_view(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a x=\"1\" ns:y='&lt;2&gt;' xmlns:ns=\"u\">\n <ns:b>t&amp;&#65;<![CDATA[<c>]]></ns:b></a>")));
    // Prefixes stay in the names and xmlns comes as a plain attribute. The last text joins "t",
    // the two references and the CDATA section.
    const std::vector<std::string> expected = {
        "start a x=1 ns:y=<2> xmlns:ns=u", "text \n ", "start ns:b", "text t&A<c>", "end ns:b", "end a"};
    EXPECT_EQ(r.events, expected);
}

TEST(XmlEventParser, MalformedDocumentsGiveAnError) {
    for (const char* doc : {"", "<a>", "<a></b>", "text only", "<a x=1/>", "<a>&undefined;</a>", "<a/><b/>"}) {
        Recorder r;
        EXPECT_FALSE(r.parser.parse(std::string_view(doc))) << doc;
        EXPECT_NE(r.parser.error().code, 0) << doc;
        EXPECT_FALSE(r.parser.error().message.empty()) << doc;
    }
}

TEST(XmlEventParser, RefusesDoctypesWithoutReadingFiles) {
    // A file the external entity names; the parser must never open it.
    const std::string secretPath = ::testing::TempDir() + "/kv_xml_secret.txt";
    std::ofstream(secretPath) << "SECRET";
    // Fully expanded, a2 would be 64 copies of "ha", so "haha" in the events would betray entity
    // expansion.
    const std::string docs[] = {
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secretPath + "\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY a0 \"ha\"><!ENTITY a1 \"&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;\">"
        "<!ENTITY a2 \"&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;\">]><a>&a2;</a>",
        "<!DOCTYPE a SYSTEM \"file://" + secretPath + "\"><a/>",
        "<!DOCTYPE a PUBLIC \"-//X//Y\" \"http://127.0.0.1:1/x.dtd\"><a/>",
        "<!DOCTYPE a><a/>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secretPath + "\"> %p;]><a/>",
    };
    for (const auto& doc : docs) {
        Recorder r;
        EXPECT_FALSE(r.parser.parse(std::string_view(doc))) << doc;
        EXPECT_EQ(r.parser.error().code, XmlEventParser::kErrorDoctypeRefused) << doc;
        for (auto& e : r.events) EXPECT_EQ(e.find("SECRET"), std::string::npos);
        for (auto& e : r.events) EXPECT_EQ(e.find("haha"), std::string::npos);
    }
}

TEST(XmlEventParser, StopEndsTheParseEarly) {
    Recorder r;
    int starts = 0;
    // This replaces the recording handler. The stop comes at b, so c and d go unreported.
    r.parser.onStartElement = [&](const std::string&, const XmlEventParser::Attributes&) {
        if (++starts == 2) r.parser.stop();
    };
    EXPECT_FALSE(r.parser.parse(std::string_view("<a><b/><c/><d/></a>")));
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(r.parser.error().code, XmlEventParser::kErrorStopped);
    // The same object reads the next document normally.
    r.parser.onStartElement = nullptr;
    EXPECT_TRUE(r.parser.parse(std::string_view("<a/>")));
}

TEST(XmlEventParser, ReadsOtherDeclaredEncodings) {
    Recorder r;
    // The lone byte E9 is not valid UTF-8, so the declared encoding must be honoured; the text
    // comes out as UTF-8.
    const std::string latin1 = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf") + '\xE9' + "</a>";
    ASSERT_TRUE(r.parser.parse(std::string_view(latin1)));
    EXPECT_EQ(r.events[1], "text caf\xC3\xA9");
}
