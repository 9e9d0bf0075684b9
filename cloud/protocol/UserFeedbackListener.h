#pragma once
// The outcome of a feedback report: 0 when the service answered 200, else the loader's code.
#include <any>
#include <cstdint>

namespace cloud {

class UserFeedbackListener {
public:
    virtual ~UserFeedbackListener() = default;
    virtual void commitFeedbackRet(int32_t code, const std::any& userData, uint32_t taskId) {}
};

}  // namespace cloud
