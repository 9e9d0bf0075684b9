#pragma once
// One request for a cloud thumbnail: the requester's own handle, handed back in its callback
// and used to cancel. Requests for the same sized URL share one download (and its task id).
// The listener is held weakly, like every listener of the client: a listener that keeps its
// token makes no cycle, and one that has gone is simply not called.
#include <any>
#include <cstdint>
#include <memory>
#include <string>

namespace cloud {

class ICkIconListenner;

class CkToken {
public:
    CkToken(uint32_t taskId, std::string realThumbUrl, std::string thumbUrl, std::string path, int32_t thumbType,
            std::any userData, std::shared_ptr<ICkIconListenner> listener)
        : mTaskId(taskId), mRealThumbUrl(std::move(realThumbUrl)), mThumbUrl(std::move(thumbUrl)),
          mThumbType(thumbType), mPath(std::move(path)), mUserData(std::move(userData)),
          mListenner(std::move(listener)) {}

    uint32_t getTaskId() const { return mTaskId; }
    const std::string& getRealThumbUrl() const { return mRealThumbUrl; }
    const std::string& getThumbUrl() const { return mThumbUrl; }
    int32_t getThumbType() const { return mThumbType; }
    void setThumbType(int32_t type) { mThumbType = type; }
    const std::string& getPath() const { return mPath; }
    void setPath(const std::string& path) { mPath = path; }
    const std::any& getUserData() const { return mUserData; }
    std::shared_ptr<ICkIconListenner> getListenner() const { return mListenner.lock(); }

    const uint32_t mTaskId;
    const std::string mRealThumbUrl;  // the sized URL fetched
    const std::string mThumbUrl;      // the URL as the first requester gave it
    int32_t mThumbType;
    std::string mPath;
    const std::any mUserData;
    const std::weak_ptr<ICkIconListenner> mListenner;
};

// Hears that a thumbnail is at the token's path (code 0) or why not (a download code).
class ICkIconListenner {
public:
    virtual ~ICkIconListenner() = default;
    virtual void onThumbCompleted(const std::shared_ptr<CkToken>& token, int32_t errCode) = 0;
};

}  // namespace cloud
