#pragma once
// kalverno-cloud inside the test process on a free loopback port, with the demo account, every
// cloud host setting pointed at it, and a fresh app home, box manager and session per test.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "TempHome.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/box/CkBoxManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "services/cloud/CloudService.h"

namespace kvtest {

inline const char* const kCloudHostKeys[] = {"cloud.portal_host",    "cloud.member_host",      "cloud.verify_image_host",
                                             "cloud.register_host",  "cloud.member_info_host", "cloud.feedback_host",
                                             "cloud.portrait_host"};

class CloudTestService {
public:
    explicit CloudTestService(const std::function<void(cloudsvc::CloudService&)>& addRoutes = {}) {
        core::setLogEnabled(false);
        cloudsvc::CloudService::Options options;
        options.dataDir = home.path() + "/service";
        options.port = 0;
        options.seedDemo = true;
        service = std::make_unique<cloudsvc::CloudService>(options);
        if (addRoutes) addRoutes(*service);
        EXPECT_TRUE(service->start());
        for (const char* key : kCloudHostKeys) core::Settings::instance().set(key, service->baseUrl());
        core::Settings::instance().set("cloud.web_address", service->baseUrl() + "/");
        cloud::CkBoxManager::resetDefaultForTesting();
        cloud::CkFeedBox::instance().resetForTesting();
    }

    ~CloudTestService() {
        cloud::CkBoxManager::resetDefaultForTesting();
        cloud::CkFeedBox::instance().resetForTesting();
        core::NotificationCenter::defaultCenter().removeAllForTesting();
        core::RunLoop::main().runUntilIdle();
        service->stop();
    }

    std::string base() const { return service->baseUrl(); }
    nlohmann::json entries(uint64_t since = 0) const { return service->journal(since)["entries"]; }
    // The journal entries of one path, in order.
    std::vector<nlohmann::json> entriesFor(const std::string& path) const {
        std::vector<nlohmann::json> out;
        for (auto& e : entries())
            if (e["path"] == path) out.push_back(e);
        return out;
    }
    // Waits until the service journalled n requests of path (its journal is written just after
    // the answer goes out).
    std::vector<nlohmann::json> waitEntries(const std::string& path, size_t n) {
        pump([&] { return entriesFor(path).size() >= n; }, 10);
        return entriesFor(path);
    }
    bool pump(const std::function<bool()>& pred, double seconds = 20) {
        return core::RunLoop::main().runUntil(pred, core::seconds(seconds));
    }

    TempHome home;
    std::unique_ptr<cloudsvc::CloudService> service;
};

}  // namespace kvtest
