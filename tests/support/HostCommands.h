#pragma once
// The headless host's commands as a journey sends them to a running kalverno: each must be
// answered "ok" or the test fails. Mixed into a fixture that has `std::unique_ptr<AppProcess> app`
// (the fixture keeps it, so it goes in the order of the fixture's own members):
//   struct MyJourney : ::testing::Test, kvtest::HostCommands<MyJourney> { ... app ... };
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Value.h"

namespace kvtest {

template <class Fixture>
struct HostCommands {
    core::Value ok(const core::Value& command) {
        auto answer = self().app->ask(command);
        EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump().substr(0, 2000);
        return answer;
    }
    void tap(const core::Value& query) { ok({{"cmd", "tap"}, {"view", query}}); }
    void advance(double seconds) { ok({{"cmd", "advance"}, {"seconds", seconds}}); }
    // Waits for a view (or for it to be gone): looks for a fifth of a second, then moves the
    // manual clock a tenth, so that animations and delayed calls end as answers arrive.
    bool waitFor(const core::Value& query, double timeout = 10, bool isGone = false) {
        for (double waited = 0; waited < timeout; waited += 0.2) {
            auto a = self().app->ask({{"cmd", "waitFor"}, {"view", query}, {"gone", isGone}, {"timeout", 0.2}});
            if (a.value("ok", false)) return true;
            ok({{"cmd", "advance"}, {"seconds", 0.1}});
        }
        return false;
    }
    bool gone(const core::Value& query, double timeout = 10) { return waitFor(query, timeout, true); }
    core::Value views(const core::Value& query) {
        auto a = self().app->ask({{"cmd", "find"}, {"view", query}});
        return a.contains("views") ? a["views"] : core::Value::array();
    }
    size_t found(const core::Value& query) { return views(query).size(); }
    // The screen as it is now, in <build>/snapshots/<name>.png; its path.
    std::string png(const std::string& name) {
        const std::string dir = std::string(KV_BINARY_DIR) + "/snapshots";
        core::files::createDirectory(dir);
        const std::string path = dir + "/" + name + ".png";
        ok({{"cmd", "png"}, {"path", path}});
        EXPECT_GT(core::files::fileSize(path), 1000) << path;
        return path;
    }

private:
    Fixture& self() { return static_cast<Fixture&>(*this); }
};

}  // namespace kvtest
