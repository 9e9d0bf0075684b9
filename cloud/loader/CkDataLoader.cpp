/*
 * Runs one request through a CkUrlLoader and hands a single result to the action set by setTarget.
 * run() fixes the cache key, offers the cached date for revalidation, starts a guard timer and
 * then the request. The result comes from a 304 answered out of the cache, a completed transfer, a
 * timeout or failSoon, and each of these ends in deliver(), where mDone lets only the first
 * through. cancel() ends the request without calling the action.
 */
#include "cloud/loader/CkDataLoader.h"

#include "cloud/cache/CkCacheManager.h"
#include "cloud/protocol/CkHosts.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Timer.h"

namespace cloud {

std::shared_ptr<CkDataLoader> CkDataLoader::create() { return std::make_shared<CkDataLoader>(); }

CkDataLoader::CkDataLoader()
    : mCacheManager(CkCacheManager::defaultManager()),
      mDataLoaderResult(std::make_shared<CkDataLoaderResult>()),
      mUrlLoader(CkUrlLoader::create()) {
    mReceivedData.reserve(100);
}

CkDataLoader::~CkDataLoader() {
    if (mGuardTimer) mGuardTimer->invalidate();
}

// The request setters reach the URL loader only while it is held; once it has been released they
// no longer affect a request.
void CkDataLoader::setUrl(const std::string& url) {
    mUrl = url;
    if (mUrlLoader) mUrlLoader->setUrl(url);
}

void CkDataLoader::addArgWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value) {
    if (mUrlLoader) mUrlLoader->addArgWithKey(key, value);
}

void CkDataLoader::addCookieWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value) {
    if (mUrlLoader) mUrlLoader->addCookieWithKey(key, value);
}

void CkDataLoader::setHttpMethodPostWithData(const core::Bytes& data) {
    if (mUrlLoader) mUrlLoader->setHttpMethodPostWithData(data);
}

void CkDataLoader::setHeaderFieldWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value) {
    if (mUrlLoader) mUrlLoader->setHeaderFieldWithKey(key, value);
}

void CkDataLoader::setTarget(std::shared_ptr<void> target, Action action) {
    mObject = std::move(target);
    mSelector = std::move(action);
}

// Only GET requests to portal URLs are looked up or stored; others bypass the cache both ways.
bool CkDataLoader::usesCache() const {
    return mUrlLoader && mUrlLoader->getMIsGet() && CkHosts::isPortalUrl(mUrlLoader->getParamUrl());
}

void CkDataLoader::prepareRun() {
    mLoop = core::RunLoop::currentShared();
    // Fixed once, so the lookup, the 304 read and the store share one key. mIsLogin is read again
    // each time and must not change during the request.
    mKeyUrl = mUrlLoader->getParamUrl();
    mCacheable = usesCache() && mCacheManager;
    // The date is sent only when the body is on disk, because a 304 reply brings no body of its
    // own.
    if (mCacheable && mCacheManager->isExistCache(mKeyUrl, mIsLogin)) {
        mLastModifiedTime = mCacheManager->getDateTimeByUrl(mKeyUrl, mIsLogin);
        mUrlLoader->setExistTime(mLastModifiedTime);
    }
    // shared_from_this() needs a shared_ptr owner, so build loaders with create().
    mUrlLoader->setListener(shared_from_this());
}

void CkDataLoader::startRequest() {
    // A weak reference, so the pending timer does not keep an abandoned loader alive.
    std::weak_ptr<CkDataLoader> weak = shared_from_this();
    mGuardTimer = core::Timer::scheduled(kGuardSeconds, false, [weak] {
        if (auto self = weak.lock()) self->onGuard();
    });
    mUrlLoader->run();
}

void CkDataLoader::run() {
    if (!mUrlLoader || mDone || mIsCancelled) return;
    prepareRun();
    startRequest();
}

void CkDataLoader::failSoon(int32_t code) {
    std::weak_ptr<CkDataLoader> weak = shared_from_this();
    if (!mLoop) mLoop = core::RunLoop::currentShared();
    // Posting makes the action run after the caller has returned. The state is checked again
    // inside because the request may finish or be cancelled in the meantime.
    mLoop->post([weak, code] {
        auto self = weak.lock();
        if (!self || self->mDone || self->mIsCancelled) return;
        self->stopGuard();
        self->mDataLoaderResult->mErrCode = code;
        self->mDataLoaderResult->mUserData = self->mUserData;
        self->releaseUrlLoader(true);
        self->deliver();
    });
}

void CkDataLoader::stopGuard() {
    if (mGuardTimer) mGuardTimer->invalidate();
    mGuardTimer.reset();
}

void CkDataLoader::onGuard() {
    if (mDone || mIsCancelled) return;
    mGuardTimer.reset();
    releaseUrlLoader(true);
    mDataLoaderResult->mErrCode = kTimeoutCode;
    // Body chunks already received stay in mReceivedData and are not delivered with a timeout.
    mDataLoaderResult->mContent.clear();
    mDataLoaderResult->mHttpHeaders.clear();
    mDataLoaderResult->mUserData = mUserData;
    deliver();
}

void CkDataLoader::releaseUrlLoader(bool cancelIt) {
    if (!mUrlLoader) return;
    // The member is emptied before cancel() runs, so a callback made from within it fails the
    // loader comparison and is ignored.
    auto loader = std::move(mUrlLoader);
    mUrlLoader.reset();
    if (cancelIt) loader->cancel();
}

void CkDataLoader::deliver() {
    if (mDone) return;
    // Set before the action runs, so a re-entrant call cannot deliver twice. The local target
    // keeps the receiver alive during the action.
    mDone = true;
    auto action = std::move(mSelector);
    auto target = std::move(mObject);
    mSelector = nullptr;
    mObject.reset();
    if (action) action(mDataLoaderResult);
}

void CkDataLoader::cancel() {
    // After delivery the URL loader is gone, so a late cancel() does nothing.
    if (!mUrlLoader || mUrlLoader->isCancelled()) return;
    releaseUrlLoader(true);
    stopGuard();
    mSelector = nullptr;
    mObject.reset();
    mIsCancelled = true;
}

bool CkDataLoader::isCancelled() { return mUrlLoader ? mUrlLoader->isCancelled() : false; }

core::Value CkDataLoader::parse(const core::Bytes&, std::string*) { return core::Value(); }

void CkDataLoader::onResponse(int32_t statusCode, const CkHeaderMap& header, CkUrlLoader* loader) {
    if (mDone || mIsCancelled || loader != mUrlLoader.get()) return;
    KV_LOG("%s: statusCode = %d", core::redactUrl(mKeyUrl).c_str(), statusCode);
    // 200 and 304 become 0; another status is kept as the error, so a 404 gives 404 and is not
    // cached.
    mDataLoaderResult->mErrCode = (statusCode == 200 || statusCode == 304) ? 0 : statusCode;
    // Replaces the date sent with the request: without this header, onComplete passes no date to
    // the cache.
    auto lm = header.find("Last-Modified");
    if (lm != header.end())
        mLastModifiedTime = lm->second;
    else
        mLastModifiedTime.reset();
    mDataLoaderResult->mHttpHeaders = header;
    // Finishes here without waiting for onComplete. If the cached body cannot be read, empty
    // content is parsed and delivered.
    if (statusCode == 304) {
        stopGuard();
        std::optional<core::Bytes> cached;
        if (mCacheable) cached = mCacheManager->getCacheByUrl(mKeyUrl, mIsLogin);
        mDataLoaderResult->mContent = cached.value_or(core::Bytes());
        std::string error;
        mDataLoaderResult->mParseResult = parse(mDataLoaderResult->mContent, &error);
        mDataLoaderResult->mUserData = mUserData;
        // The action may drop the last outside reference; this one keeps the loader alive until
        // the method ends.
        auto keep = shared_from_this();
        releaseUrlLoader(true);
        deliver();
    }
}

void CkDataLoader::onReceive(const core::Bytes& data, CkUrlLoader* loader) {
    if (mDone || mIsCancelled || loader != mUrlLoader.get()) return;
    mReceivedData.insert(mReceivedData.end(), data.begin(), data.end());
}

void CkDataLoader::onComplete(int32_t code, CkUrlLoader* loader) {
    if (mDone || mIsCancelled || loader != mUrlLoader.get()) return;
    auto keep = shared_from_this();
    stopGuard();
    std::string error;
    mDataLoaderResult->mParseResult = parse(mReceivedData, &error);
    mDataLoaderResult->mContent = mReceivedData;
    mDataLoaderResult->mUserData = mUserData;
    // A nonzero completion code overrides the HTTP status, while 0 leaves it: status 404 with code
    // 0 stays 404.
    if (code != 0) mDataLoaderResult->mErrCode = code;
    // Stored before delivery, so the action already finds the new body in the cache. A failed
    // store does not change the result.
    if (mDataLoaderResult->mErrCode == 0 && mCacheable)
        mCacheManager->writeCacheForUrl(mKeyUrl, mLastModifiedTime, mReceivedData, mIsLogin);
    releaseUrlLoader(false);
    deliver();
}

}  // namespace cloud
