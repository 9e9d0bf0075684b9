/*
 * Keeps the current session in one process-wide object and hands out its parts under one mutex.
 * Setters swap whole shared records; the field getters read through the record held at that moment
 * and answer nullopt or 0 when there is none. The lock covers the pointers, not later use of a
 * record got from getUser() or its siblings, so a change is made by setting a new record. Two
 * getter calls take the lock twice and may see different members if setUser() runs between them.
 */
#include "cloud/protocol/CkFeedBox.h"

#include "cloud/protocol/box/CkBox.h"
#include "platform/foundation/RunLoop.h"

namespace cloud {

CkFeedBox& CkFeedBox::instance() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together.
    static CkFeedBox box;
    return box;
}

void CkFeedBox::resetForTesting() {
    // One lock spans the whole reset, so no getter runs halfway through it. std::mutex is not
    // recursive: a call to a getter or setter from here would block.
    std::lock_guard<std::mutex> lock(mMutex);
    mUser.reset();
    mVantrel.reset();
    mAccountInfo.reset();
    mSessionListener.reset();
    mOsVersion.clear();
    mScreenWidth = mScreenHeight = 0;
}

std::optional<std::string> CkFeedBox::getUserId() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // No member and a member without an id both give nullopt, so a caller cannot tell them apart.
    return mUser ? mUser->mUserId : std::nullopt;
}

std::optional<std::string> CkFeedBox::getUserName() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mUser ? mUser->mUserName : std::nullopt;
}

std::optional<std::string> CkFeedBox::getSessionId() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mUser ? mUser->mSessionId : std::nullopt;
}

std::optional<std::string> CkFeedBox::getJumpKey() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mUser ? mUser->mJumpKey : std::nullopt;
}

std::optional<std::string> CkFeedBox::getYondraId() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mVantrel ? mVantrel->mYondraID : std::nullopt;
}

std::optional<std::string> CkFeedBox::getVantrelSessionId() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mVantrel ? mVantrel->mSessionID : std::nullopt;
}

uint64_t CkFeedBox::getAllSpace() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // A 0 can mean that no record is held as well as a real size of zero.
    return mVantrel ? mVantrel->mAllSize : 0;
}

uint64_t CkFeedBox::getUsedSpace() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mVantrel ? mVantrel->mUsedSize : 0;
}

uint64_t CkFeedBox::getAllBandwidth() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mVantrel ? mVantrel->mTotalBandwidth : 0;
}

uint64_t CkFeedBox::getUsedBandwidth() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mVantrel ? mVantrel->mUsedBandwidth : 0;
}

void CkFeedBox::setUser(std::shared_ptr<User> user) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Null is accepted and leaves no member, after which the member getters answer nullopt.
    mUser = std::move(user);
}

std::shared_ptr<User> CkFeedBox::getUser() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mUser;
}

void CkFeedBox::setVantrel(std::shared_ptr<Vantrel> vantrel) {
    std::lock_guard<std::mutex> lock(mMutex);
    mVantrel = std::move(vantrel);
}

std::shared_ptr<Vantrel> CkFeedBox::getVantrel() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mVantrel;
}

void CkFeedBox::setAccountInfo(std::shared_ptr<CkAccountInfo> info) {
    std::lock_guard<std::mutex> lock(mMutex);
    mAccountInfo = std::move(info);
}

std::shared_ptr<CkAccountInfo> CkFeedBox::getAccountInfo() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAccountInfo;
}

void CkFeedBox::setSessionListener(std::shared_ptr<ICkSessionListener> listener) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSessionListener = std::move(listener);
}

std::shared_ptr<ICkSessionListener> CkFeedBox::getSessionListener() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // The caller gets its own reference and can call the listener after the lock is released, so
    // the listener may use this object in turn.
    return mSessionListener;
}

void CkFeedBox::setOsVersion(const std::string& version) {
    std::lock_guard<std::mutex> lock(mMutex);
    mOsVersion = version;
}

void CkFeedBox::setScreenWidth(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> lock(mMutex);
    mScreenWidth = width;
    mScreenHeight = height;
}

std::string CkFeedBox::getDeviceName() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // With version "9.3" this gives "ipad_9.3"; before setOsVersion() it is just "ipad_".
    return "ipad_" + mOsVersion;
}

// Takes no lock, as it reads no session field.
void CkFeedBox::cancel(uint32_t taskId) { CkBox::cancelBox(taskId); }

void CkFeedBox::cancelBoxByObserver(const void* observer) { core::RunLoop::current().cancel(observer); }

}  // namespace cloud
