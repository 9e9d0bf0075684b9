#pragma once
// The application in the test process beside the reference cloud service on a loopback port:
// one account ("alice" / "alice-pw"), the client's hosts pointed at the service, and helpers to
// log in without the login screen, to wait for the service's answers in real time, and to read
// what the service saw.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/base/KQUIManager.h"
#include "cloud/protocol/box/CkBoxManager.h"
#include "cloud/protocol/task/CkThumbManager.h"
#include "cloud/tools/Util.h"
#include "common/kv_common.h"
#include "platform/ui/NavigationController.h"
#include "services/cloud/CloudService.h"
#include "services/cloud/DiskStore.h"

namespace kvtest {

struct CloudScreenFixture : AppFixture {
    std::unique_ptr<cloudsvc::CloudService> service;
    std::string userId;
    static constexpr const char* kName = "alice";
    static constexpr const char* kPassword = "alice-pw";

    void SetUp() override {
        AppFixture::SetUp();
        cloudsvc::CloudService::Options options;
        options.dataDir = home.path() + "/service";
        options.port = 0;
        service = std::make_unique<cloudsvc::CloudService>(options);
        ASSERT_TRUE(service->start());
        for (const char* key : {"cloud.portal_host", "cloud.member_host", "cloud.portrait_host", "cloud.feedback_host",
                                "cloud.verify_image_host", "cloud.register_host", "cloud.member_info_host"})
            core::Settings::instance().set(key, service->baseUrl());
        core::Settings::instance().set("cloud.web_address", service->baseUrl() + "/");
        auto account = service->accounts().createAccount(kName, 3, "Alice",
                                                         cloud::Util::md5(cloud::Util::md5(kPassword)));
        ASSERT_TRUE(account.has_value());
        userId = account->userId;
    }

    void TearDown() override {
        AppFixture::TearDown();
        cloud::CkTaskManager::resetForTesting();
        cloud::CkThumbManager::resetForTesting();
        cloud::CkBoxManager::resetDefaultForTesting();
        cloud::CkFeedBox::instance().resetForTesting();
        core::RunLoop::main().runUntilIdle();
        if (service) service->stop();
    }

    // Member and disk sessions opened on the service and set on the client, as a login would.
    void logIn() {
        auto member = service->accounts().openMemberSession(userId);
        auto disk = service->accounts().openDiskSession(userId, cloud::Util::getPeerId());
        auto user = std::make_shared<cloud::User>();
        user->mUserId = userId;
        user->mSessionId = member.sessionId;
        user->mUserName = std::string(kName);
        auto vantrel = std::make_shared<cloud::Vantrel>();
        vantrel->mSessionID = disk.sessionId;
        vantrel->mYondraID = service->accounts().findByName(kName)->yondraId;
        cloud::CkFeedBox::instance().setUser(user);
        cloud::CkFeedBox::instance().setVantrel(vantrel);
        CKSystem::setUser(user);
    }

    cloudsvc::DiskStore& disk() {
        auto dir = service->dataDir() + "/disk";
        return *service->component<cloudsvc::DiskStore>("disk", [dir] { return std::make_shared<cloudsvc::DiskStore>(dir); });
    }

    // A complete file node with this content, made on the service directly.
    void putFile(const std::string& path, const std::string& content) {
        core::Bytes bytes(content.begin(), content.end());
        const std::string cid = kv_common::getCidByNSData(bytes);
        auto grant = disk().addFile(userId, path, cid, "", bytes.size(), true);
        ASSERT_EQ(grant.status, 0) << path;
        if (!grant.needUpload) return;
        const int status = disk().receiveBody(userId, grant.transactionId, grant.nodeId, bytes.size(),
                                              [&](const std::function<bool(const char*, size_t)>& sink) {
                                                  return sink(content.data(), content.size());
                                              });
        ASSERT_EQ(status, 200) << path;
    }
    void putFolder(const std::string& path) { ASSERT_EQ(disk().makeDir(userId, path), 0) << path; }

    // Runs the main loop until pred holds (real time, the manual clock stays).
    bool pump(const std::function<bool()>& pred, double seconds = 10) {
        return core::RunLoop::main().runUntil(pred, core::seconds(seconds));
    }

    // Like pump, moving the manual clock a second at a time between short real waits (timers of
    // the transfer tasks run on it).
    bool pumpWithClock(const std::function<bool()>& pred, int steps = 60) {
        for (int i = 0; i < steps; ++i) {
            if (pump(pred, 0.25)) return true;
            advance(1.0);
        }
        return pred();
    }

    // The paths (and for portal requests the command types) the service answered, in order.
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        const auto journal = service->journal(0);
        for (auto& e : journal["entries"]) {
            std::string p = e.value("path", "");
            if (e.contains("command")) p += "#" + e["command"].get<std::string>();
            out.push_back(p);
        }
        return out;
    }
    // The service journals a request after it has answered it: the count is read once it has
    // reached what the test expects, or after a short wait.
    size_t countRequests(const std::string& prefix, size_t expect = 1) {
        auto count = [&] {
            size_t n = 0;
            for (auto& r : requests())
                if (r.rfind(prefix, 0) == 0 || r.find("#" + prefix) != std::string::npos) ++n;
            return n;
        };
        core::RunLoop::main().runUntil([&] { return count() >= expect && expect > 0; }, core::seconds(expect ? 3 : 0.2));
        return count();
    }

    std::shared_ptr<ui::NavigationController> nav() { return KQUIManager::mainNavigationController(); }
    void push(const std::shared_ptr<ui::ViewController>& vc) {
        nav()->pushViewController(vc, false);
        core::RunLoop::main().runUntilIdle();
    }

    // The visible alerts' messages.
    static std::vector<std::string> alertMessages() {
        std::vector<std::string> out;
        for (auto& a : KVAlertView::visibleAlerts()) out.push_back(a->mMsg.value_or(""));
        return out;
    }
};

}  // namespace kvtest
