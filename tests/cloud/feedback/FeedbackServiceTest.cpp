// The feedback report against the reference service, which decodes and stores it.
#include <gtest/gtest.h>

#include <fstream>

#include "../file/DiskTestService.h"
#include "cloud/protocol/box/CkUserFeedbackImpl.h"

using namespace cloud;

namespace {

// Collects the result codes, so a test can pump until one has arrived and then check it.
struct Recorder : UserFeedbackListener {
    std::vector<int32_t> codes;
    void commitFeedbackRet(int32_t code, const std::any&, uint32_t) override { codes.push_back(code); }
};

}  // namespace

TEST(FeedbackService, ReportArrivesDecodedWithTheDeviceFacts) {
    kvtest::DiskTestService env;
    auto r = std::make_shared<Recorder>();
    // "?>" and "~~" make Base64 texts with "+" and "/" in them.
    std::string desc = "crash ?>?>~~ when a&b=c";
    EXPECT_GT(CkFeedBox::instance().commitFeedback(desc, "12345", "me@example.org", {}, r), 0);
    // This report gets a separate listener that records nothing, so the codes in r belong to the
    // first report alone.
    EXPECT_GT(CkFeedBox::instance().commitFeedback("second", "1", "m", {}, std::make_shared<UserFeedbackListener>()), 0);
    ASSERT_TRUE(env.pump([&] { return !r->codes.empty(); }));
    EXPECT_EQ(r->codes[0], 0);
    // The wait above covers only the first report's result, so this one polls until two lines are
    // stored. The file is reopened on each poll to read from the start. The outcome is not checked
    // here, because the line count below does that.
    env.pump([&] {
        std::ifstream in(env.service->dataDir() + "/feedback.jsonl");
        std::string l1, l2;
        return std::getline(in, l1) && std::getline(in, l2);
    });
    std::ifstream in(env.service->dataDir() + "/feedback.jsonl");
    std::string line;
    nlohmann::json entry;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        auto e = nlohmann::json::parse(line);
        // Entries are picked by their qq value, so the test does not depend on the order in which
        // the two reports were stored.
        if (e["fields"].value("qq", "") == "12345") entry = e;
    }
    EXPECT_EQ(lines, 2);  // each report stored once
    // A default-constructed json value is null, so null here means that no line matched.
    ASSERT_FALSE(entry.is_null());
    auto& f = entry["fields"];
    EXPECT_EQ(f["request"], "userreport");
    // The description holds "&" and "=", so equality shows that the service did not split it into
    // further fields.
    EXPECT_EQ(f["desc"], desc);
    EXPECT_EQ(f["qq"], "12345");
    EXPECT_EQ(f["mail"], "me@example.org");
    EXPECT_EQ(f["productid"], "25");
    EXPECT_EQ(f["pelmarversion"], "2.0");
    EXPECT_EQ(f["type"], "1");
    EXPECT_EQ(f["peerid"], Util::getPeerId());
    EXPECT_EQ(f["ip"], CkUserFeedbackImpl::reportAddress());
    EXPECT_EQ(f["osversion"], CkUserFeedbackImpl::osVersionText());
    EXPECT_NE(f["osversion"].get<std::string>().find("_Linux"), std::string::npos);
}

TEST(FeedbackService, AReportOfTwelveKilobytesArrivesWhole) {
    kvtest::DiskTestService env;
    auto r = std::make_shared<Recorder>();
    std::string desc;
    // Adds whole lines until the text reaches at least 12288 bytes. The running numbers make each
    // line different, so a lost, repeated or swapped piece would break the comparison.
    for (int i = 0; desc.size() < 12 * 1024; ++i) desc += "line " + std::to_string(i) + " of a long report\n";
    EXPECT_GT(CkFeedBox::instance().commitFeedback(desc, "1", "m@example.org", {}, r), 0);
    ASSERT_TRUE(env.pump([&] { return !r->codes.empty(); }));
    EXPECT_EQ(r->codes[0], 0);
    std::ifstream in(env.service->dataDir() + "/feedback.jsonl");
    std::string line;
    // Read straight after the result without a second wait, which relies on the service storing a
    // report before it answers.
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(nlohmann::json::parse(line)["fields"]["desc"], desc);
}
