#pragma once
// BatchFileOpener: how a row of the batch lists opens the file it shows. A LAN file opens in
// the viewer of its kind, else it is offered to other applications. A cloud file opens in the
// viewer of its kind (which downloads it itself); a file no viewer takes is offered to other
// applications from the user's mirror when it is cached there, else it is downloaded first
// under the download panel. A row keeps one of its two bindings (mFileRecord, mFileInfo):
// setting one clears the other. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "app/model/DownloadView.h"
#include "lan/task/LwFileInfo.h"

namespace cloud {
class FileRecord;
}

class BatchFileOpener : public DownloadViewDelegate {
public:
    static constexpr const char* kDownloadFailedMessage = "下载失败,请重试";

    void DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) override;

    std::shared_ptr<cloud::FileRecord> mFileRecord;
    LwFileInfoPtr mFileInfo;

protected:
    void bindFileRecord(const std::shared_ptr<cloud::FileRecord>& record) {
        mFileRecord = record;
        mFileInfo.reset();
    }
    void bindFileInfo(const LwFileInfoPtr& info) {
        mFileInfo = info;
        mFileRecord.reset();
    }
    // Opens the bound file; withPathList gives a LAN picture viewer the one path as its list.
    // self is the row, the download panel's delegate.
    void openBoundFile(bool withPathList, const std::shared_ptr<DownloadViewDelegate>& self);
    // The root container's open-in offer.
    static void openLocalFileWithOtherApp(const std::string& path);
    // The last download panel this row started (tests).
    std::weak_ptr<DownloadView> mDownloadView;
};
