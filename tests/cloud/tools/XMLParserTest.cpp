#include "cloud/tools/XMLParser.h"

#include <gtest/gtest.h>

using cloud::XMLParser;
using core::Value;

TEST(XMLParser, AttributesRepeatedChildrenAndText) {
    Value v = XMLParser::dictionaryForXMLString("<a x=\"1\"><b>t</b><b>u</b></a>");
    const Value expected = {{"a", {{"x", "1"}, {"b", Value::array({{{"text", "t"}}, {{"text", "u"}}})}}}};
    EXPECT_EQ(v, expected) << v.dump();
}

TEST(XMLParser, TextBufferIsOnlyEmptiedByAnElementEnd) {
    struct Case {
        const char* xml;
        Value expected;
    };
    const Case cases[] = {
        // Whitespace between tags lands under "text" of the element that closes next.
        {"<a>\n  <b>x</b>\n</a>", {{"a", {{"text", "\n"}, {"b", {{"text", "\n  x"}}}}}}},
        // Text in front of a child joins the child's text.
        {"<a>pre<b>in</b>post</a>", {{"a", {{"text", "post"}, {"b", {{"text", "prein"}}}}}}},
        // An element without text has no "text" entry; an empty element gets an empty object.
        {"<a><b/></a>", {{"a", {{"b", Value::object()}}}}},
        // "text" from the character data replaces an attribute of that name.
        {"<a text=\"attr\">body</a>", {{"a", {{"text", "body"}}}}},
        // Three of a kind make a list of three in document order.
        {"<r><i n=\"1\"/><i n=\"2\"/><i n=\"3\"/></r>",
         {{"r", {{"i", Value::array({{{"n", "1"}}, {{"n", "2"}}, {{"n", "3"}}})}}}}},
        // Entities and character references are resolved in text and attributes.
        {"<a v=\"&quot;&amp;\">&lt;&#x4e2d;</a>", {{"a", {{"v", "\"&"}, {"text", "<\xE4\xB8\xAD"}}}}},
        // Names are kept as written, prefixes included.
        {"<p:a xmlns:p=\"urn:x\"><p:b/></p:a>", {{"p:a", {{"xmlns:p", "urn:x"}, {"p:b", Value::object()}}}}},
    };
    for (const auto& c : cases) {
        Value v = XMLParser::dictionaryForXMLString(c.xml);
        EXPECT_EQ(v, c.expected) << c.xml << " -> " << v.dump();
    }
}

TEST(XMLParser, ReadsACloudReplyFrame) {
    const char* reply =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Vantrel version=\"1.0\"><Command type=\"login_req\" status=\"200\"><Response sessionid=\"s\">"
        "<File name=\"a\"/><File name=\"b\"/></Response></Command></Vantrel>";
    Value v = XMLParser::dictionaryForXMLString(reply);
    const Value& command = v["Vantrel"]["Command"];
    EXPECT_EQ(command["status"], "200");
    EXPECT_EQ(command["type"], "login_req");
    EXPECT_EQ(command["Response"]["File"].size(), 2u);
    EXPECT_EQ(command["Response"]["File"][1]["name"], "b");
}

TEST(XMLParser, FailuresGiveNullAndTheErrorOnlyWhereAsked) {
    XMLParser::Error error;
    EXPECT_TRUE(XMLParser::dictionaryForXMLString("<a><b></a>", &error).is_null());
    EXPECT_NE(error.code, 0);
    EXPECT_TRUE(XMLParser::dictionaryForXMLString("").is_null());
    XMLParser::Error hostile;
    EXPECT_TRUE(XMLParser::dictionaryForXMLString(
                    "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>", &hostile)
                    .is_null());
    EXPECT_EQ(hostile.code, core::XmlEventParser::kErrorDoctypeRefused);
}
