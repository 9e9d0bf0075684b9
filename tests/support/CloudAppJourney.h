#pragma once
// A journey of the real kalverno beside kalverno-cloud on loopback: the service on a private
// data folder with one account, the app started on demand on a private home (manual clock,
// wifi), and the service's admin path. The journal helpers read what the service answered.
#include <gtest/gtest.h>

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppProcess.h"
#include "TempHome.h"
#include "platform/foundation/Value.h"

namespace kvtest {

// The plain documents of the portal commands of one type in a journal the service gave.
std::vector<std::string> plainsIn(const core::Value& journal, const std::string& command);
// The service notes a request once it has answered it: waits (real time) until the journal holds
// n commands of the type; their plain documents then.
std::vector<std::string> plainsAtLeast(const std::function<core::Value()>& journal, const std::string& command,
                                       size_t n);

struct CloudAppJourney : ::testing::Test {
    CloudAppJourney(std::string account, std::string password, std::string nickname);

    void SetUp() override;
    void TearDown() override;

    // Starts kalverno against the service (extra: further settings) and moves its clock past
    // the start-up network checks.
    void startApp(const std::map<std::string, std::string>& extra = {});

    // A POST to the admin path that must succeed; a file put must be taken too.
    void adminPost(const std::string& path, const core::Value& body);
    core::Value journal();
    std::vector<std::string> plainsOf(const std::string& command) { return plainsIn(journal(), command); }
    std::vector<std::string> plainsAtLeast(const std::string& command, size_t n) {
        return kvtest::plainsAtLeast([this] { return journal(); }, command, n);
    }

    const std::string mAccount, mPassword, mNickname;
    TempHome tmp;
    std::unique_ptr<CloudProcess> cloud;
    std::unique_ptr<AppProcess> app;
    std::unique_ptr<httplib::Client> admin;
};

}  // namespace kvtest
