#include "cloud/protocol/box/CkBoxManager.h"

#include <mutex>

namespace cloud {
namespace {
std::mutex gManagerMutex;
std::shared_ptr<CkBoxManager> gManager;
}  // namespace

CkBoxManager::CkBoxManager() {
    mMaxConcurrentRunnerCount = 5;
    mIsSuccessRemoved = true;
    mIsFailedRemoved = true;
    mIsCancelRemoved = true;
}

std::shared_ptr<CkBoxManager> CkBoxManager::defaultManager() {
    std::lock_guard<std::mutex> lock(gManagerMutex);
    if (!gManager) gManager = std::make_shared<CkBoxManager>();
    return gManager;
}

void CkBoxManager::resetDefaultForTesting() {
    std::lock_guard<std::mutex> lock(gManagerMutex);
    gManager.reset();
}

}  // namespace cloud
