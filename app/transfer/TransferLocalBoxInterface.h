#pragma once
// TransferLocalBoxInterface: receives the files the user's own devices pass to this phone through
// the cloud relay. Every poll interval (60 s, or what the service asks for: 1 to 3599 s) it asks
// the same-account pipe for the files waiting here, downloads them one at a time into the user's
// mirror of the cloud and records each as a transfer received from the sending device (TransitManage).
//
// It takes only records addressed to this device of the logged-in account, whose cloud path lies
// in the relay folder "/.transport/", and each record once while it waits or comes down. A
// file whose name the mirror holds already comes down as "name (1).ext" (never over the older
// file) and is recorded as itself. A failed download is tried again at the next poll; a
// download that leaves no file behind is skipped. One instance lives for the whole run (the root
// container makes it). Main thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/protocol/ICkSameUserPipeListener.h"
#include "cloud/protocol/task/ICkDownloadListenner.h"
#include "platform/foundation/Timer.h"

namespace cloud {
class CkSupFile;
}

class TransferLocalBoxInterfaceDelegate {
public:
    virtual ~TransferLocalBoxInterfaceDelegate() = default;
    // The queue has drained.
    virtual void TransferonGetSupFileListRet() = 0;
};

class TransferLocalBoxInterface : public cloud::ICkSameUserPipeListener,
                                  public cloud::ICkDownloadListenner,
                                  public std::enable_shared_from_this<TransferLocalBoxInterface> {
public:
    static constexpr double kDefaultInterval = 60.0;
    static constexpr const char* kRelayFolder = "/.transport/";

    static std::shared_ptr<TransferLocalBoxInterface> init();
    ~TransferLocalBoxInterface() override;

    void beginTimer();
    void handleTimer();
    void notifylogout();
    void onGetSupFileListRet(int32_t code, const std::vector<std::shared_ptr<cloud::CkSupFile>>& files,
                             const std::any& userData, int32_t taskId, int32_t timeInterval) override;
    void onDownloadCompleted(uint32_t taskId, int32_t errCode) override;
    void downloadNextFile();
    void storeThisFile(const std::string& localPath);

    // Whether a listed record is one this phone takes: addressed to this device of the logged-in
    // account, from the same account, naming a file in the relay folder.
    static bool isForThisDevice(const cloud::CkSupFile& file);
    // The record is in the queue or coming down now.
    bool isQueuedOrDownloading(const cloud::CkSupFile& file) const;
    // The cloud path under which a relayed file comes down: its own, or "name (n).ext" when the
    // mirror holds that name already; nothing when no path inside the mirror is free.
    static std::optional<std::string> freeMirrorPath(const std::string& userId, const std::string& cloudPath);

    std::weak_ptr<TransferLocalBoxInterfaceDelegate> delegate;
    std::shared_ptr<core::Timer> timer;
    double mtimeInterval = kDefaultInterval;
    int32_t mCount = 0;
    std::shared_ptr<cloud::CkSupFile> mFile;
    std::deque<std::shared_ptr<cloud::CkSupFile>> mFileList;
    // The download under way (0 when none), and the cloud path whose mirror file it fills.
    uint32_t mDownloadTask = 0;
    std::string mTargetPath;

private:
    TransferLocalBoxInterface() = default;
};
