#pragma once
// GetVideoThumbnailOperation: writes a JPEG thumbnail of the first frame of a local video file,
// on the thread of the operation queue that runs it, and then tells its delegate on the main
// thread (the queue's thread waits for that call). The delegate is told whether or not a
// thumbnail was written.
//
// The delegate is held weakly: an owner that goes away simply stops hearing; it should still
// cancel its queue (core::OperationQueue) so that no frame is decoded for nobody.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/OperationQueue.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class GetVideoThumbnailOperationDelegate {
public:
    virtual ~GetVideoThumbnailOperationDelegate() = default;
    virtual void getVideoThumbnailOperationCompleted(uint32_t taskId, const std::string& videoPath) = 0;
};

class GetVideoThumbnailOperation : public core::Operation {
public:
    // Size type 1 (80 x 60).
    GetVideoThumbnailOperation(std::string videoPath, std::string thumbnailPath);
    GetVideoThumbnailOperation(std::string videoPath, std::string thumbnailPath, int32_t sizeType);

    // The queue that the timeline's rows share for their frame grabs, one at a time off the main
    // thread, for the life of the process. A row never owns (or waits for) a worker of its own.
    static core::OperationQueue& sharedQueue();

    void main() override;
    // The first frame, upright, within 360 x 480; nothing when the file has no decodable picture.
    std::optional<gfx::Image> getImage(const std::string& videoPath) const;
    // Scales (size types other than 0), encodes at quality 1.0 and writes mThumbPath.
    bool writeImage(const gfx::Image& image) const;
    gfx::Size sizeOfThumbnail() const;
    std::string suffix() const;
    void done();

    uint32_t mTaskId = 0;
    std::string mVideoPath;
    std::string mThumbPath;
    std::weak_ptr<GetVideoThumbnailOperationDelegate> mDelegate;
    int32_t mSizeType = 1;
};
