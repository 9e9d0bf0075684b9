#pragma once
// Hears how a cloud download ended: code 0 when the file is in place, else a download code
// (an HTTP status, 2000, 2001, 2004 or 2006). Called on the thread that started the download.
#include <cstdint>

namespace cloud {

class ICkDownloadListenner {
public:
    virtual ~ICkDownloadListenner() = default;
    virtual void onDownloadCompleted(uint32_t taskId, int32_t errCode) = 0;
};

}  // namespace cloud
