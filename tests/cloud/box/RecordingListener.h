#pragma once
// A user-centre listener that records every callback it gets.
#include <any>
#include <optional>
#include <string>
#include <vector>

#include "cloud/protocol/CkUserRecords.h"
#include "cloud/protocol/UserCenterListener.h"

namespace kvtest {

struct RecordingListener : cloud::UserCenterListener {
    struct Call {
        std::string name;
        int32_t code = 0;
        int32_t taskId = 0;
        std::any userData;
        std::optional<std::string> text1, text2;
        std::optional<core::Bytes> bytes;
        std::shared_ptr<cloud::User> user;
        std::shared_ptr<cloud::CkAccountInfo> account;
        std::shared_ptr<cloud::BasicInfo> basic;
    };
    std::vector<Call> calls;

    void loginRet(std::shared_ptr<cloud::User> user, int32_t code, const std::any& ud, int32_t task) override {
        calls.push_back({"login", code, task, ud, {}, {}, {}, user, {}, {}});
    }
    void logoutRet(int32_t code, const std::any& ud, int32_t task) override {
        calls.push_back({"logout", code, task, ud});
    }
    void checkVerifyCodeRet(int32_t result, const std::optional<std::string>& code, const std::optional<std::string>& key,
                            const std::any& ud, int32_t task) override {
        calls.push_back({"check", result, task, ud, code, key});
    }
    void getVerifyCodeRet(const std::optional<core::Bytes>& image, const std::optional<std::string>& key, int32_t code,
                          const std::any& ud, int32_t task) override {
        calls.push_back({"verifyImage", code, task, ud, key, {}, image});
    }
    void getBasicInfoRet(std::shared_ptr<cloud::BasicInfo> info, int32_t code, const std::any& ud, int32_t task) override {
        calls.push_back({"basic", code, task, ud, {}, {}, {}, {}, {}, info});
    }
    void getAccountInfoRet(std::shared_ptr<cloud::CkAccountInfo> info, int32_t code, const std::any& ud,
                           int32_t task) override {
        calls.push_back({"account", code, task, ud, {}, {}, {}, {}, info});
    }
    void queryIsAvailableAccountRet(int32_t result, const std::any& ud, int32_t task) override {
        calls.push_back({"availableAccount", result, task, ud});
    }
    void queryIsAvailablePasswordRet(int32_t result, const std::any& ud, int32_t task) override {
        calls.push_back({"availablePassword", result, task, ud});
    }
    void sendVerifyCodeToMobileRet(int32_t result, const std::any& ud, int32_t task) override {
        calls.push_back({"sms", result, task, ud});
    }
    void registerAccountRet(const std::optional<std::string>& number, int32_t code, const std::any& ud,
                            int32_t task) override {
        calls.push_back({"register", code, task, ud, number});
    }
    void getImageVerificationRet(const std::optional<core::Bytes>& image, const std::optional<std::string>& key,
                                 int32_t code, const std::any& ud, int32_t task) override {
        calls.push_back({"imageVerification", code, task, ud, key, {}, image});
    }
};

}  // namespace kvtest
