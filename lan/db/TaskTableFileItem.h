#pragma once
// One file of the transfer history tables of "old.db" (created on request only).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"

class TaskTableFileItem;
using TaskTableFileItemPtr = std::shared_ptr<TaskTableFileItem>;

class TaskTableFileItem {
public:
    static TaskTableFileItemPtr create() { return std::make_shared<TaskTableFileItem>(); }

    int32_t ID = 0;
    std::optional<std::string> mPeerId;
    std::optional<std::string> mCloudPath;
    std::optional<std::string> mName;
    int64_t mSize = 0;
    std::optional<std::string> mFullLocalPath;
    int32_t mProgress = 0;
    int32_t mSpeed = 0;
    int32_t mStatus = 0;
    int32_t mTaskType = 0;
    std::optional<std::string> mGroupID;  // the rows of one task share it
    std::optional<core::WallTime> mDate;
    int32_t mError = 0;
};
