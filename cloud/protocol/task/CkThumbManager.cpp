/*
 * Shares one download among requests for the same sized URL. loadIcon() joins the tokens waiting
 * in mDictionary or starts a CkThumbTask and opens an entry, cancelLoadIcon() takes a token out
 * again, and onChanged() removes the entry when the download ends and calls the listeners. The
 * map's key is the sized URL throughout. Its lock is recursive because listeners run with it held
 * and may call back in.
 */
#include "cloud/protocol/task/CkThumbManager.h"

#include "cloud/protocol/CkHosts.h"
#include "cloud/protocol/task/CkThumbTask.h"
#include "platform/foundation/Log.h"

namespace cloud {

namespace {

std::mutex gClassLock;
std::shared_ptr<CkThumbManager> gThumbManager;

}  // namespace

CkThumbManager::CkThumbManager() : mFileManager(CkFileManager::manager()) {
    mMaxConcurrentRunnerCount = 8;
    mIsSuccessRemoved = true;
    mIsFailedRemoved = true;
    mIsCancelRemoved = true;
}

std::shared_ptr<CkThumbManager> CkThumbManager::defaultManager() {
    std::lock_guard<std::mutex> lock(gClassLock);
    if (!gThumbManager) gThumbManager = std::make_shared<CkThumbManager>();
    return gThumbManager;
}

void CkThumbManager::resetForTesting() {
    std::shared_ptr<CkThumbManager> old;
    {
        std::lock_guard<std::mutex> lock(gClassLock);
        old = std::move(gThumbManager);
    }
    if (!old) return;
    {
        // Cleared before the stop, so a download that ends meanwhile finds no tokens to call.
        std::lock_guard<std::recursive_mutex> lock(old->mDictionaryLock);
        old->mDictionary.clear();
    }
    old->stopAllRunner();
}

std::shared_ptr<CkToken> CkThumbManager::loadIcon(const std::string& url, int32_t thumbType, std::any userData,
                                                  std::shared_ptr<ICkIconListenner> listener) {
    auto path = mFileManager->getThumbFilePath(url, thumbType);
    auto sized = mFileManager->getThumbUrl(url, thumbType);
    if (!path || !sized) return nullptr;
    KV_LOG("%s : thumbUrl = %s", __func__, core::redactUrl(*sized).c_str());
    std::lock_guard<std::recursive_mutex> lock(mDictionaryLock);
    auto it = mDictionary.find(*sized);
    if (it != mDictionary.end() && !it->second.empty()) {
        const auto& first = it->second.front();
        // A joining request copies the first token's task id, URLs and path but keeps its own user
        // data and listener. The id must be the shared one, since cancelLoadIcon() stops the
        // download by it.
        auto token = std::make_shared<CkToken>(first->mTaskId, first->mRealThumbUrl, first->mThumbUrl, first->mPath,
                                               first->mThumbType, std::move(userData), std::move(listener));
        it->second.push_back(token);
        return token;
    }
    auto task = std::make_shared<CkThumbTask>(std::make_shared<CkTaskInfo>(), *sized, *path);
    // The outcome always comes back through the run loop, so the entry is in place before it.
    uint32_t taskId = startRunner(task);
    auto token = std::make_shared<CkToken>(taskId, *sized, url, *path, thumbType, std::move(userData), std::move(listener));
    auto& waiting = mDictionary[*sized];
    waiting.reserve(5);
    waiting.push_back(token);
    return token;
}

void CkThumbManager::cancelLoadIcon(const std::shared_ptr<CkToken>& token) {
    if (!token) return;
    uint32_t stopId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mDictionaryLock);
        auto it = mDictionary.find(token->mRealThumbUrl);
        if (it == mDictionary.end()) return;
        auto& tokens = it->second;
        for (auto t = tokens.begin(); t != tokens.end(); ++t) {
            // Compared by identity, as several tokens can share one URL; a token that is no longer
            // in the list takes nothing out.
            if (t->get() == token.get()) {
                tokens.erase(t);
                break;
            }
        }
        // With tokens A and B waiting, cancelling A returns here and the download goes on;
        // cancelling B then empties the list and stops it.
        if (!tokens.empty()) return;
        stopId = token->mTaskId;
        mDictionary.erase(it);
    }
    // Called with the lock released and the entry gone, so a later request for this URL starts its
    // own download.
    stopRunner(stopId);
}

std::optional<std::string> CkThumbManager::portraitImageWithUserName(const std::string& userName, std::any userData,
                                                                     std::shared_ptr<ICkIconListenner> listener) {
    if (userName.empty()) return std::nullopt;
    std::string url = CkHosts::portraitHost() + "/imgus/" + userName + ".gif";
    auto path = mFileManager->getThumbFilePath(url, kPortraitType);
    if (mFileManager->isThumbFileExist(url, kPortraitType) && path && !path->empty()) {
        KV_LOG("%s ThumbFileIsExist,path = %s", __func__, path->c_str());
        return path;
    }
    // The returned token is not passed on, so the caller gets no handle to cancel with; the map
    // keeps the token until the download ends.
    loadIcon(url, kPortraitType, std::move(userData), std::move(listener));
    return std::nullopt;
}

void CkThumbManager::onChanged(uint32_t status, uint32_t originalStatus, const std::shared_ptr<ICkRunner>& runner) {
    if (status == kCkRunnerSucceeded || status == kCkRunnerFailed) {
        auto task = std::dynamic_pointer_cast<CkThumbTask>(runner);
        if (task) {
            std::lock_guard<std::recursive_mutex> lock(mDictionaryLock);
            auto it = mDictionary.find(task->mUrl);
            if (it != mDictionary.end()) {
                // Taken out before the calls, so a listener that asks again starts a new download.
                auto tokens = std::move(it->second);
                mDictionary.erase(it);
                int32_t code = task->mErrCode.load();
                // The tokens are in a local list by now, so a listener that cancels or requests
                // cannot change the list being walked.
                for (const auto& token : tokens) {
                    if (auto listener = token->getListenner()) listener->onThumbCompleted(token, code);
                }
            }
        }
    }
    // Runs for every status, and after the listeners, so the base handles an ended runner once the
    // callbacks are done.
    CkRunnerManager::onChanged(status, originalStatus, runner);
}

size_t CkThumbManager::pendingUrlCount() {
    std::lock_guard<std::recursive_mutex> lock(mDictionaryLock);
    return mDictionary.size();
}

}  // namespace cloud
