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
    std::shared_ptr<CkBoxManager> old;
    {
        std::lock_guard<std::mutex> lock(gManagerMutex);
        old.swap(gManager);
    }
    if (!old) return;
    // Requests still under way are stopped: a test that ends before their answer has usually
    // cleared the run loop that would have delivered it, and a running loader holds itself, its
    // box and the box's listener (often a whole screen) until it ends.
    old->mMaxConcurrentRunnerCount = 0;
    for (auto& runner : old->mRunnerQueue.getEnumerator()) runner->stop();
}

}  // namespace cloud
