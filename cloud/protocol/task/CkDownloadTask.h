#pragma once
// A download the download manager runs: the engine plus one listener, which hears the outcome
// (task id and code) on the starting thread before the task's status changes, so that
// CkTaskManager::getDownloadTaskInfo still finds the record during the call. A stopped task
// calls nobody.
#include <memory>
#include <mutex>

#include "cloud/protocol/task/CkDownloader.h"
#include "cloud/protocol/task/ICkDownloadListenner.h"

namespace cloud {

class CkDownloadTask : public CkDownloader {
public:
    CkDownloadTask(std::shared_ptr<CkTaskInfo> taskInfo, std::string url, std::string localPath,
                   std::shared_ptr<ICkDownloadListenner> listener);

    void setListener(std::shared_ptr<ICkDownloadListenner> listener);

    void onDownloadError(int32_t code) override;
    void onFinishDownload() override;

private:
    std::shared_ptr<ICkDownloadListenner> listener();

    std::mutex mListenerMutex;
    std::shared_ptr<ICkDownloadListenner> mDownloaderListenner;
};

}  // namespace cloud
