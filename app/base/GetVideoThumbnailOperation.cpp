/*
 * Grabs a frame at time zero from a video, shrinks it where the size type asks for it, saves it as
 * a JPEG and reports back on the main thread. main runs getImage, writeImage and done in that
 * order. The report carries the task id and the video path but no result, so a delegate learns of
 * success only from the thumbnail file. Both the id and the delegate must be set before the
 * operation is queued.
 */
#include "app/base/GetVideoThumbnailOperation.h"

#include <cmath>

#include "common/ImageThumbnail.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/media/VideoFrameGrabber.h"

GetVideoThumbnailOperation::GetVideoThumbnailOperation(std::string videoPath, std::string thumbnailPath)
    : GetVideoThumbnailOperation(std::move(videoPath), std::move(thumbnailPath), 1) {}

GetVideoThumbnailOperation::GetVideoThumbnailOperation(std::string videoPath, std::string thumbnailPath,
                                                       int32_t sizeType)
    : mVideoPath(std::move(videoPath)), mThumbPath(std::move(thumbnailPath)), mSizeType(sizeType) {}

void GetVideoThumbnailOperation::main() {
    if (auto image = getImage(mVideoPath)) writeImage(*image);
    // The strong reference keeps the operation alive through the main-thread call.
    // shared_from_this requires that a shared_ptr owns the operation.
    auto self = std::static_pointer_cast<GetVideoThumbnailOperation>(shared_from_this());
    performOnMainAndWait([self] { self->done(); });
}

std::optional<gfx::Image> GetVideoThumbnailOperation::getImage(const std::string& videoPath) const {
    if (videoPath.empty()) return std::nullopt;
    media::VideoFrameGrabber::Options o;
    o.applyTrackRotation = true;
    // Bounds the decoded frame; for size type 0 this is also the final size, since writeImage then
    // scales nothing.
    o.maximumWidth = 360;
    o.maximumHeight = 480;
    return media::VideoFrameGrabber::copyFrameAt(videoPath, 0.0, o);
}

bool GetVideoThumbnailOperation::writeImage(const gfx::Image& image) const {
    KV_LOG("image size __%f__%f", double(image.width()), double(image.height()));
    gfx::Image thumb = image;
    if (mSizeType != 0) {
        const gfx::Size box = sizeOfThumbnail();
        const gfx::Size cover = ImageThumbnail::coverSize({double(image.width()), double(image.height())}, box);
        // Only shrinks: both sides must reach the box. For a box of 80 x 60 a 70 x 200 picture is
        // saved at its own size, because its width falls short.
        if (image.width() >= box.width && image.height() >= box.height) {
            // Rounding could give 0 for a very thin side, so each side is held to at least one
            // pixel.
            const int w = std::max(1, int(std::lround(cover.width)));
            const int h = std::max(1, int(std::lround(cover.height)));
            thumb = image.scaled(w, h);
        }
    }
    auto jpeg = thumb.encodeJpeg(1.0);
    KV_LOG("thumbImage.size.width = %f, thumbImage.size.height = %f", double(thumb.width()), double(thumb.height()));
    const auto slash = mThumbPath.rfind('/');
    // Makes the folder before the write: "a/b/c.jpg" creates "a/b". A bare file name or a file
    // directly under the root has no folder to create.
    if (slash != std::string::npos && slash > 0) core::files::createDirectory(mThumbPath.substr(0, slash));
    if (!jpeg || !core::files::writeFile(mThumbPath, jpeg->data(), jpeg->size())) {
        KV_LOG("getVideoThumbnailWithLocalPath ERROR");
        return false;
    }
    return true;
}

gfx::Size GetVideoThumbnailOperation::sizeOfThumbnail() const {
    return mSizeType == 2 ? gfx::Size{160, 120} : gfx::Size{80, 60};
}

std::string GetVideoThumbnailOperation::suffix() const {
    if (mSizeType == 1) return "size_80x60";
    if (mSizeType == 2) return "size_160x120";
    return "size_360x480";
}

void GetVideoThumbnailOperation::done() {
    // Locked here, on the main thread, so the delegate cannot be destroyed in the middle of the
    // call; one that is already gone is skipped.
    if (auto d = mDelegate.lock()) d->getVideoThumbnailOperationCompleted(mTaskId, mVideoPath);
}

core::OperationQueue& GetVideoThumbnailOperation::sharedQueue() {
    static core::OperationQueue queue;
    return queue;
}
