#include "app/model/KvFileManager.h"

#include <unistd.h>

#include "app/base/CKSystem.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/scheduler/CkThread.h"
#include "lan/LwSpider.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

void KvFileManager::switchToWorkDirectory() {
    if (::chdir(core::AppHome::documents().c_str()) != 0) {
        // The documents folder is made with the home; a failure leaves the directory as it was.
    }
}

void KvFileManager::getCacheSizeWithListener(std::shared_ptr<KvCacheSizeListener> listener) {
    cloud::CkThread::instance().perform([listener] { KvFileManager().getCacheSizeAsyncWithListener(listener); });
}

void KvFileManager::getCacheSizeAsyncWithListener(const std::shared_ptr<KvCacheSizeListener>& listener) {
    // The cloud mirror lies inside the cache folder the LAN layout measures (everything there but
    // the LAN's own area): that one measure counts each byte once, where adding the mirror's own
    // measure would count the mirror twice.
    const uint64_t size = LwFileManager::manager()->getCacheSize();
    if (listener) listener->onGetCacheSize(size);
}

void KvFileManager::clearCacheWithListener(std::shared_ptr<KvCleanerListener> listener) {
    core::NotificationCenter::defaultCenter().post(kCleanCacheFinishedNotification);
    // Main thread: no LAN transfer writes while its files go, and the database is let go.
    auto& spider = LwSpider::defaultSpider();
    spider.stopAllTask();
    spider.clearAllIcon();
    SMPDbUtil::releaseDefault();
    cloud::CkThread::instance().perform([listener] { KvFileManager().cleanCacheAsyncWithListener(listener); });
}

bool KvFileManager::cleanCacheAsyncWithListener(const std::shared_ptr<KvCleanerListener>& listener) {
    bool ok = cloud::CkFileManager::manager()->clearCache();
    if (ok) ok = LwFileManager::manager()->clearCache();
    core::RunLoop::main().post([listener, ok] {
        SMPDbUtil::defaultSMPDb().createDatabase();
        if (listener) listener->onCompletedWithStatus(ok ? 0 : 1);
    });
    return ok;
}

std::shared_ptr<cloud::CkFileManager> KvFileManager::getCkFileManager() { return cloud::CkFileManager::manager(); }
std::shared_ptr<LwFileManager> KvFileManager::getLwFileManager() { return LwFileManager::manager(); }
std::string KvFileManager::getCloudAlbumRemotePath() { return cloud::CkFileManager::getImageCloudPath(); }
std::string KvFileManager::getCloudAlbumBackupPath() { return LwFileManager::manager()->getSpiderAlumbBackupPath(); }
std::optional<std::string> KvFileManager::formattedFileSize(uint64_t size) { return CKSystem::formattedFileSize(size); }
