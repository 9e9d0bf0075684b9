#pragma once
// Small JPEG thumbnails of local pictures, made in the background.
//
// Every request is queued to one worker thread, the cloud worker thread CkThread, bound by the
// first defaultGetterWithThread() call (start-up makes it before anyone asks for a thumbnail;
// later calls ignore their argument). Callers never wait. Two sizes exist: a thumbnail that
// covers an 80 x 60 box (transferred files, file lists) and one 320 pixels wide (timeline).
// A request with a listener is answered on the thread that created it, which therefore needs a
// running run loop.
#include <any>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"

namespace cloud {
class CkThread;
}
namespace gfx {
class Picture;
}

class GetterInfo;

class ILwThumbGetterObserver {
public:
    virtual ~ILwThumbGetterObserver() = default;
    virtual void onThumbReturnwithGetterInfo(const std::shared_ptr<GetterInfo>& info) = 0;
};

class GetterInfo {
public:
    // Records the calling thread's run loop as the caller's thread.
    GetterInfo();
    static std::shared_ptr<GetterInfo> initWithDefaultSize();

    std::string mLocalPath;
    std::string mThumbPath;
    gfx::Size mSize{80, 60};
    std::shared_ptr<ILwThumbGetterObserver> mListener;
    std::any mUserData;
    int32_t mErrCode = 0;

    std::shared_ptr<core::RunLoop> getCallerThread() const { return mCallerThread; }
    std::shared_ptr<ILwThumbGetterObserver> getListener() const;
    void setListener(std::shared_ptr<ILwThumbGetterObserver> l);

private:
    std::shared_ptr<core::RunLoop> mCallerThread;
    mutable std::mutex mListenerLock;
};

class ThumbnailGetter {
public:
    // The one maker; the first call binds the worker thread (nullptr: the CkThread instance).
    static ThumbnailGetter& defaultGetterWithThread(cloud::CkThread* thread);

    void thumbnailWithLocalPath(const std::string& localPath, const std::string& thumbPath);
    void thumbnailWithLocalPath(const std::string& localPath, const std::string& thumbPath, gfx::Size box);
    // The 320-wide thumbnail (type is not used).
    void thumbnailWithLocalPathType(const std::string& localPath, const std::string& thumbPath, int type);
    void thumbnailWithLocalPathFixedWidth(const std::string& localPath, const std::string& thumbPath, gfx::Size size);
    void thumbnailWithGetterInfo(const std::shared_ptr<GetterInfo>& info);
    // No call-back is delivered afterwards; a queued job still writes its file.
    void cancelByGetterInfo(const std::shared_ptr<GetterInfo>& info);

    // Cover scaling: the box is covered, the aspect kept, nothing cropped; an image smaller
    // than the box on either side is returned as it is.
    static std::shared_ptr<const gfx::Picture> thumbnailWithImageWithOutScale(
        const std::shared_ptr<const gfx::Picture>& image, gfx::Size box);
    static std::shared_ptr<const gfx::Picture> thumbnailWithImageFixedWidth(
        const std::shared_ptr<const gfx::Picture>& image, gfx::Size size);

    // The jobs (run on the worker thread).
    void getthumbnailWithLocalPathWithGetterInfo(const std::shared_ptr<GetterInfo>& info);
    void getthumbnailWithLocalPathWithFixedWidthWithGetterInfo(const std::shared_ptr<GetterInfo>& info);
    void onThumbFinish(const std::shared_ptr<GetterInfo>& info);

    // JPEG bytes of a picture at the given quality (0-100); empty on failure.
    static std::string jpegData(const gfx::Picture& picture, int quality);

private:
    explicit ThumbnailGetter(cloud::CkThread* thread) : mThread(thread) {}
    void queue(std::function<void()> job);
    cloud::CkThread* mThread;
};
