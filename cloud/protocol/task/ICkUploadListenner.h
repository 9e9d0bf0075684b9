#pragma once
// Hears how a cloud upload ended: code 0 when the file is in the cloud disk, anything else a
// failure. Called on the thread that started the upload.
#include <cstdint>

namespace cloud {

class ICkUploadListenner {
public:
    virtual ~ICkUploadListenner() = default;
    virtual void onUploadCompleted(uint32_t taskId, int32_t errCode) = 0;
};

}  // namespace cloud
