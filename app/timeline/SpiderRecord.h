#pragma once
// SpiderRecord: one stored LAN transfer task as a timeline entry: the task (a copy read from the
// local transfer database, with its file records) and its date in whole seconds since 1970,
// truncated toward zero, so that it orders beside the cloud batches' batch times. A plain value
// the timeline, its rows and the batch pages share; nothing here changes the task.
#include <chrono>
#include <cstdint>
#include <memory>

#include "lan/task/LwTaskInfo.h"

class SpiderRecord {
public:
    static std::shared_ptr<SpiderRecord> init() { return std::make_shared<SpiderRecord>(); }
    // A record of the task with its date as whole seconds (nullptr task: an empty record).
    static std::shared_ptr<SpiderRecord> withTask(const LwTaskInfoPtr& task) {
        auto r = init();
        r->mTaskInfo = task;
        if (task) {
            r->mTime = std::chrono::duration_cast<std::chrono::seconds>(task->mDate.time_since_epoch()).count();
        }
        return r;
    }

    LwTaskInfoPtr mTaskInfo;
    int64_t mTime = 0;
};

using SpiderRecordPtr = std::shared_ptr<SpiderRecord>;
