#pragma once
// One device of the transfer history tables of "old.db" (created on request only), with its
// files (read from TaskFileTable rows of the same peer id; not a column).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lan/db/TaskTableFileItem.h"
#include "platform/foundation/Clock.h"

class TaskTableItem;
using TaskTableItemPtr = std::shared_ptr<TaskTableItem>;

class TaskTableItem {
public:
    static TaskTableItemPtr create() { return std::make_shared<TaskTableItem>(); }

    int32_t ID = 0;
    std::optional<std::string> mPeerId;  // the key
    std::optional<std::string> mDeviceName;
    std::optional<core::WallTime> mModifyIcon;  // when the device's icon changed
    int32_t mType = 0;
    int32_t mStatus = 0;
    int32_t mDeviceType = 0;
    std::vector<TaskTableFileItemPtr> mFileList;
};
