// The feedback form and its Base64 body.
#include <gtest/gtest.h>

#include "cloud/protocol/box/CkCommandDocuments.h"

using namespace cloud;

TEST(FeedbackDocuments, FormKeepsValuesAsGiven) {
    doc::FeedbackFacts facts{"6.1.0_Linux", "AABBCCDDEEFF000V", "192.168.1.9"};
    // The description's own "&" and "=" are written unescaped, so the form text is a plain join of
    // the values.
    EXPECT_EQ(doc::feedbackForm("a&b=c", "12345", "m@x", facts),
              "request=userreport&qq=12345&mail=m@x&desc=a&b=c&pelmarversion=2.0&osversion=6.1.0_Linux"
              "&peerid=AABBCCDDEEFF000V&productid=25&ip=192.168.1.9&type=1");
}

TEST(FeedbackDocuments, BodyReplacesPlusAndKeepsPadding) {
    // "\xfb\xef" encodes as "++8=", "\xff\xff" as "//8=".
    EXPECT_EQ(doc::feedbackBody("\xfb\xef"), "%2B%2B8=");
    // Only "+" is percent-encoded; "/" and the "=" padding pass through unchanged.
    EXPECT_EQ(doc::feedbackBody("\xff\xff"), "//8=");
    EXPECT_EQ(doc::feedbackBody("ab"), "YWI=");
    // Empty text gives an empty body, without padding.
    EXPECT_EQ(doc::feedbackBody(""), "");
}
