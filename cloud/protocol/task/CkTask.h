#pragma once
// The base of cloud transfers: a runner whose record is a CkTaskInfo (download, upload and
// thumbnail tasks derive from it). Make tasks with std::make_shared.
#include <memory>

#include "cloud/protocol/task/CkTaskInfo.h"
#include "cloud/scheduler/CkRunner.h"

namespace cloud {

class CkTask : public CkRunner {
public:
    // Takes the record as the runner record and makes it waiting without telling anyone.
    explicit CkTask(std::shared_ptr<CkTaskInfo> taskInfo);

    std::shared_ptr<CkTaskInfo> getTaskInfo() const { return mTaskInfo; }

protected:
    std::shared_ptr<CkTaskInfo> mTaskInfo;
};

}  // namespace cloud
