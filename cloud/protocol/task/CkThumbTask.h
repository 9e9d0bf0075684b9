#pragma once
// One thumbnail download: a download with a 10-second time-out and no listener of its own;
// the thumbnail manager hears of its end through the status change.
#include "cloud/protocol/task/CkDownloader.h"

namespace cloud {

class CkThumbTask : public CkDownloader {
public:
    static constexpr int32_t kTimeOutSeconds = 10;

    CkThumbTask(std::shared_ptr<CkTaskInfo> taskInfo, std::string url, std::string path);

    void onFinishDownload() override;
    void onDownloadError(int32_t code) override;
};

}  // namespace cloud
