// Requests whose framing leaves their body in doubt are refused at once, without a worker
// waiting for a body that may never come.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "LooseFraming.h"
#include "services/microblog/MicroblogService.h"

namespace {

TEST(MicroblogFraming, LooseFramingIsRefusedAtOnce) {
    mbsvc::MicroblogService svc({});
    ASSERT_TRUE(svc.start());
    for (const auto& c : kvtest::looseFramingCases("/cgi-bin/access_token")) {
        SCOPED_TRACE(c.name);
        auto [answer, took] = kvtest::askOnce(svc.port(), c.request);
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << answer;
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
        EXPECT_LT(took, std::chrono::milliseconds(1000));
    }
    svc.stop();
}

}  // namespace
