#pragma once
// A reference cloud service on a loopback port inside the test process, with one account whose
// member and disk sessions are set on the session singleton, and the client's hosts pointed at
// it. Each test gets a fresh app home, service data and transfer queues.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "TempHome.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkUserRecords.h"
#include "cloud/protocol/box/CkBoxManager.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "cloud/protocol/task/CkThumbManager.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "services/cloud/CloudService.h"
#include "services/cloud/DiskStore.h"

namespace kvtest {

class DiskTestService {
public:
    DiskTestService() {
        core::setLogEnabled(false);
        cloudsvc::CloudService::Options options;
        options.dataDir = home.path() + "/service";
        options.port = 0;
        service = std::make_unique<cloudsvc::CloudService>(options);
        EXPECT_TRUE(service->start());
        for (const char* key : {"cloud.portal_host", "cloud.member_host", "cloud.portrait_host", "cloud.feedback_host"}) {
            core::Settings::instance().set(key, service->baseUrl());
        }
        core::Settings::instance().set("cloud.web_address", service->baseUrl() + "/");
        auto account = service->accounts().createAccount("alice", 3, "Alice", cloud::Util::md5(cloud::Util::md5("pw")));
        EXPECT_TRUE(account.has_value());
        userId = account->userId;
        auto member = service->accounts().openMemberSession(userId);
        auto disk = service->accounts().openDiskSession(userId, cloud::Util::getPeerId());
        auto user = std::make_shared<cloud::User>();
        user->mUserId = userId;
        user->mSessionId = member.sessionId;
        user->mUserName = std::string("alice");
        auto vantrel = std::make_shared<cloud::Vantrel>();
        vantrel->mSessionID = disk.sessionId;
        vantrel->mYondraID = account->yondraId;
        cloud::CkFeedBox::instance().setUser(user);
        cloud::CkFeedBox::instance().setVantrel(vantrel);
    }

    ~DiskTestService() {
        cloud::CkTaskManager::resetForTesting();
        cloud::CkThumbManager::resetForTesting();
        cloud::CkBoxManager::resetDefaultForTesting();
        cloud::CkFeedBox::instance().resetForTesting();
        core::RunLoop::main().runUntilIdle();
        service->stop();
    }

    cloudsvc::DiskStore& disk() {
        auto dir = service->dataDir() + "/disk";
        return *service->component<cloudsvc::DiskStore>("disk", [dir] { return std::make_shared<cloudsvc::DiskStore>(dir); });
    }

    // Runs the main loop until pred holds (real time limit).
    bool pump(const std::function<bool()>& pred, double seconds = 20) {
        return core::RunLoop::main().runUntil(pred, core::seconds(seconds));
    }

    TempHome home;
    std::unique_ptr<cloudsvc::CloudService> service;
    std::string userId;
};

}  // namespace kvtest
