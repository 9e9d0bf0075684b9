/*
 * Backs up the device's photos to the cloud album, one run at a time. A run gathers the photo urls
 * from the library, asks the cloud for the album's files, drops photos already there, makes a
 * local copy of each remaining one and queues the copies as one upload batch. The steps are
 * chained through callbacks; mRun numbers the runs so that late results of an old one can be
 * dropped. Decoding and copying happen on worker threads, which post their results back to the
 * main thread, where the photo list is changed.
 */
#include "app/cloud/CloudAlbumAutoSyncController.h"

#include <thread>

#include "app/base/CKSystem.h"
#include "app/base/KVAlertView.h"
#include "app/cloud/NetBoxUploadViewController.h"
#include "app/model/KvFileManager.h"
#include "app/model/PhotoExport.h"
#include "app/model/UploadManager.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/model/CkFileList.h"
#include "lan/db/DBSupport.h"
#include "lan/db/FileTable.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

// One set for the whole process, so endBackup also reaches batches queued by another controller
// object.
std::set<std::string>& CloudAlbumAutoSyncController::backupBatches() {
    static std::set<std::string> batches;
    return batches;
}

std::shared_ptr<CloudAlbumAutoSyncController> CloudAlbumAutoSyncController::create() {
    auto c = std::make_shared<CloudAlbumAutoSyncController>();
    c->baseInfo();
    return c;
}

CloudAlbumAutoSyncController::~CloudAlbumAutoSyncController() {
    if (mRetryTimer) mRetryTimer->invalidate();
    // Drops the delayed alert, which is posted under this object as its key; the other posts hold
    // weak pointers instead.
    core::RunLoop::main().cancel(this);
}

void CloudAlbumAutoSyncController::baseInfo() {
    DBSupport support;
    mDB = support.createDB();
    support.createTables(mDB, 2);
    mALAssetsLibrary = media::PhotoLibrary::create();
    mAssetsGroupArray.clear();
    mFileItemArray.clear();
    mCurrentGroupIndex = 0;
    onBackup = false;
}

void CloudAlbumAutoSyncController::beginBackup() {
    // Set even when a run is already going: if endBackup cleared the flag while photos were being
    // copied, a new beginBackup before the copying ends lets that same run go on to its upload.
    isUserBackup = true;
    if (onBackup) return;
    // A list retry still pending belongs to a run this one replaces.
    if (mRetryTimer) mRetryTimer->invalidate();
    mRetryTimer.reset();
    // Callbacks of the run before compare their captured number with this one and return without
    // touching the new lists.
    ++mRun;
    mAssetsGroupArray.clear();
    mFileItemArray.clear();
    mCurrentGroupIndex = 0;
    onBackup = true;
    getAlbumURL();
}

// Does not break off a run that is still copying; allImageWritten reads the cleared flag and ends
// it without queueing. Uploads already queued are stopped by batch.
void CloudAlbumAutoSyncController::endBackup() {
    isUserBackup = false;
    for (auto& batch : backupBatches()) UploadManager::defautManger()->stopUploadsOfBatch(batch);
}

// onBackup is cleared before the delegate is called, so the delegate may start a new run from its
// callback. The delegate hears of a run that found nothing to upload or reached the end of
// upload(), not of one that was broken off.
void CloudAlbumAutoSyncController::endRun(bool tellDelegate) {
    onBackup = false;
    if (!tellDelegate) return;
    if (auto d = delegate.lock()) d->CloudAlbumAutoSyncCallback();
}

void CloudAlbumAutoSyncController::getAlbumURL() {
    std::weak_ptr<CloudAlbumAutoSyncController> weak = shared_from_this();
    const uint64_t run = mRun;
    mALAssetsLibrary->enumerateGroups(
        media::GroupAll,
        [weak, run](media::AssetsGroupPtr group, bool&) {
            auto self = weak.lock();
            if (!self || self->mRun != run) return;
            // The library marks the end of the enumeration with a null group; only then is the
            // list of groups complete.
            if (group) self->mAssetsGroupArray.push_back(group);
            else self->getUrlFromGroups();
        },
        [weak, run](const media::LibraryError& error) {
            auto self = weak.lock();
            if (self && self->mRun == run) self->libraryFailed(error);
        });
}

// Ends the run without telling the delegate. An empty description or one with "Global denied
// access" alerts at once, the two known error codes alert after kAlertDelay, and other codes end
// the run with no alert.
void CloudAlbumAutoSyncController::libraryFailed(const media::LibraryError& error) {
    endRun(false);
    auto show = [](const char* message) {
        KVAlertView::initWithTitle(std::nullopt, message, {}, "确定", std::nullopt)->show();
    };
    if (error.description.empty() || error.description.find("Global denied access") != std::string::npos) {
        show("请从设置中开启定位服务");
        return;
    }
    const char* message = error.code == media::kPhotoLibraryDataUnavailableError ? "请先重启照片应用程序再查看本地相册"
                          : error.code == media::kPhotoLibraryAccessUserDeniedError ? "请从设置中开启定位服务"
                                                                                     : nullptr;
    if (message) core::RunLoop::main().postDelayed(kAlertDelay, this, [show, message] { show(message); });
}

void CloudAlbumAutoSyncController::getUrlFromGroups() {
    // A photo listed in several groups is backed up once.
    std::set<std::string> seen;
    for (auto& group : mAssetsGroupArray) {
        for (auto& asset : group->assets()) {
            // insert(...).second is false for a url met before, so a photo in two groups gives one
            // entry. The type is tested first, so other assets never enter the set.
            if (asset->type() != media::AssetType::Photo || !seen.insert(asset->url()).second) continue;
            auto item = FileItem::init();
            item->mUrl = asset->url();
            mFileItemArray.push_back(item);
        }
    }
    mCurrentGroupIndex = 0;
    std::weak_ptr<CloudAlbumAutoSyncController> weak = shared_from_this();
    core::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->getUserFileInfo();
    });
}

void CloudAlbumAutoSyncController::getUserFileInfo() {
    auto userId = CKSystem::getUserId();
    if (!userId || userId->empty()) {
        endRun(false);
        return;
    }
    // Already true on the way from beginBackup, but a retry from the timer arrives with it false.
    onBackup = true;
    // The run belongs to this account: its album was listed, its photos go to it alone.
    mRunUserId = *userId;
    mRequestId = cloud::CkFeedBox::instance().getUserFileListWithOffset(*userId, KvFileManager::getCloudAlbumRemotePath(),
                                                                        0, {}, shared_from_this());
}

void CloudAlbumAutoSyncController::getUserFileListRet(std::shared_ptr<cloud::CkFileList> list, int32_t retCode,
                                                      const std::any&, int32_t) {
    // An album folder that does not exist yet (404) is an empty album: a new account backs up too.
    if (retCode != 0 && retCode != 404) {
        // While the retry is pending no run counts as active, so beginBackup is free to start
        // afresh and cancels the timer. Otherwise the timer asks again with the photo list
        // gathered earlier, and does so after each failure.
        onBackup = false;
        KV_LOG("album listing failed (%d); asked again in %.0f s", static_cast<int>(retCode), kListRetrySeconds);
        std::weak_ptr<CloudAlbumAutoSyncController> weak = shared_from_this();
        mRetryTimer = core::Timer::scheduled(kListRetrySeconds, false, [weak] {
            if (auto self = weak.lock()) {
                self->mRetryTimer.reset();
                self->getUserFileInfo();
            }
        });
        return;
    }
    if (list) {
        for (auto& node : list->mFileList) {
            if (!node || node->mCid.empty()) continue;
            // Matches cloud files to photos through the local table: the content id gives the
            // rows, and their urls give the entries to drop. If rows with urls a and b share one
            // id, a single cloud file removes both. A cloud file without a local row removes
            // nothing.
            auto rows = FileTable::getItemsCid(mDB, node->mCid);
            if (!rows) continue;
            for (auto& row : *rows) {
                if (!row->mUrl) continue;
                std::erase_if(mFileItemArray, [&](const FileItemPtr& item) { return item->mUrl == *row->mUrl; });
            }
        }
    }
    if (mFileItemArray.empty()) {
        endRun(true);
        return;
    }
    writeImage();
}

void CloudAlbumAutoSyncController::writeImage() {
    mCurrentImageIndex = 0;
    getFileImage();
}

void CloudAlbumAutoSyncController::getFileImage() {
    // Recorded copies are passed over, and whether one is still usable means decoding it whole:
    // that runs on a worker, which hands back how far the usable copies reach.
    std::weak_ptr<CloudAlbumAutoSyncController> weak = shared_from_this();
    const uint64_t run = mRun;
    // The worker gets its own copy of the list, so the main thread can change mFileItemArray
    // meanwhile; the entries themselves are shared and are only read here.
    std::thread([weak, run, db = mDB, items = mFileItemArray, from = mCurrentImageIndex] {
        std::vector<std::pair<FileItemPtr, FileItem>> usable;
        size_t i = static_cast<size_t>(std::max(0, from));
        for (; i < items.size(); ++i) {
            auto copy = PhotoExport::recordedCopy(db, items[i]->mUrl);
            // Stops at the first photo that needs an export. Starting from 2 with usable copies
            // for 2 and 3 but not 4, it hands back two copies and next = 4; exportCurrent then
            // writes 4, and the search resumes at 5. If all are usable, next equals the list size
            // and the copying is over.
            if (!copy) break;
            usable.emplace_back(items[i], std::move(*copy));
        }
        core::RunLoop::main().post([weak, run, usable = std::move(usable), next = static_cast<int32_t>(i)] {
            auto self = weak.lock();
            if (!self || self->mRun != run) return;
            // The entries are the run's own objects: they change here, on the main thread.
            for (const auto& [item, copy] : usable) PhotoExport::adopt(*item, copy);
            self->mCurrentImageIndex = next;
            self->exportCurrent();
        });
    }).detach();
}

// Exports one photo and moves on, so at most one copy of a run is being written at a time. An
// index at the end of the list means that the worker found usable copies for all the rest.
void CloudAlbumAutoSyncController::exportCurrent() {
    const auto count = static_cast<int32_t>(mFileItemArray.size());
    if (mCurrentImageIndex >= count) {
        allImageWritten();
        return;
    }
    auto item = mFileItemArray[static_cast<size_t>(mCurrentImageIndex)];
    std::weak_ptr<CloudAlbumAutoSyncController> weak = shared_from_this();
    const uint64_t run = mRun;
    // Each outcome has to end in this call: a missing or non-photo asset, a finished or failed
    // copy, a read error. A path that left it out would leave the run hanging with onBackup true.
    auto advance = [weak, run] {
        auto self = weak.lock();
        if (!self || self->mRun != run) return;
        ++self->mCurrentImageIndex;
        if (self->mCurrentImageIndex < static_cast<int32_t>(self->mFileItemArray.size())) self->getFileImage();
        else self->allImageWritten();
    };
    mALAssetsLibrary->assetForURL(
        item->mUrl,
        [weak, item, advance](media::AssetPtr asset) {
            if (!asset || asset->type() != media::AssetType::Photo) {
                advance();
                return;
            }
            const std::string folder = KvFileManager::getCloudAlbumBackupPath();
            std::thread([weak, item, asset, folder, advance] {
                auto copy = PhotoExport::writeCopy(asset, folder);
                core::RunLoop::main().post([weak, item, copy, advance] {
                    auto self = weak.lock();
                    // A failed export leaves the entry without a copy: no row, nothing queued.
                    if (self && copy.written) {
                        // The entry is filled in before it is recorded, because record takes it
                        // whole. A filled mFileName is also what upload() goes by to tell that a
                        // copy exists.
                        item->mLocalPath = copy.path;
                        item->mFileName = copy.name;
                        item->mCID = copy.cid;
                        item->mFileSize = copy.size;
                        PhotoExport::record(self->mDB, *item);
                    }
                    advance();
                });
            }).detach();
        },
        [advance](const media::LibraryError& error) {
            KV_LOG("album backup: an asset could not be read (%d)", error.code);
            advance();
        });
}

// The point where a run that endBackup called off comes to its end: the copies and their rows
// stay, but nothing is queued and the delegate is not told.
void CloudAlbumAutoSyncController::allImageWritten() {
    if (!isUserBackup) {
        endRun(false);
        return;
    }
    std::weak_ptr<CloudAlbumAutoSyncController> weak = shared_from_this();
    core::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->upload();
    });
}

void CloudAlbumAutoSyncController::upload() {
    const std::string userId = CKSystem::getUserId().value_or("");
    if (userId.empty() || userId != mRunUserId) {
        // The account whose album was checked logged out while the photos were copied: nothing
        // of this run goes to nobody or to whoever logged in since.
        KV_LOG("album backup: the account changed during the run; nothing queued");
        endRun(false);
        return;
    }
    const std::string batch = NetBoxUploadViewController::newBatchId();
    const std::string folder = KvFileManager::getCloudAlbumRemotePath();
    std::vector<UploadInfoPtr> infos;
    for (auto& item : mFileItemArray) {
        // An entry without a name got no copy, because its asset was missing or its export failed;
        // it is left out and the others still go.
        if (item->mFileName.empty()) continue;
        auto info = UploadInfo::create();
        info->mCloudPath = NetBoxUploadViewController::joinPath(folder, item->mFileName);
        info->mLocalPath = item->mLocalPath;
        info->mUserID = userId;
        info->mCid = item->mCID;
        info->mFileSize = item->mFileSize;
        info->mBatchID = batch;
        info->mRemoveLocalCopyWhenDone = true;
        infos.push_back(info);
    }
    // With nothing to send no batch is registered, yet the run still ends normally and the
    // delegate is told.
    if (!infos.empty()) {
        // Registered before the uploads are queued, so endBackup can stop the batch from its first
        // file on.
        backupBatches().insert(batch);
        UploadManager::defautManger()->uploadFileWithInfo(infos);
    }
    endRun(true);
}

// True only when the table holds at least one row: a database that was just created, or is still
// empty, gives false. It opens its own handle and needs no controller state.
bool CloudAlbumAutoSyncController::checkDbExist() {
    DBSupport support;
    auto db = support.createDB();
    support.createTables(db, 2);
    return db && FileTable::getItemsCount(db) > 0;
}

// A row is written as soon as a photo's copy is made, before any upload, so true does not mean
// that the photo has reached the cloud. A query that gives no result counts as not found.
bool CloudAlbumAutoSyncController::isURLExisted(const std::string& url) {
    auto rows = FileTable::getItemsURL(mDB, url);
    return rows && !rows->empty();
}
