/*
 * Reads the photo library into groups of picture URLs for its observers, and copies batches of
 * pictures into a cache folder, with database records on request. A read runs from launch or
 * reLaunch through getAlbumURL to getUrlFromGroup, which posts the finished list to the main loop;
 * mReading keeps a second read from starting meanwhile. A batch runs from getFileImageWithArray
 * through beginToBackup to backupNextAsset on its own thread, then through assetArrived and
 * itemDone, which starts the next thread. mCurrentIndex is the batch's position, carried from one
 * thread to the next.
 */
#include "app/model/LocalAlbumManager.h"

#include <chrono>
#include <thread>

#include "app/base/KVAlertView.h"
#include "app/model/KvFileManager.h"
#include "app/model/PhotoExport.h"
#include "lan/db/DBSupport.h"
#include "lan/db/FileTable.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace {
// Kept apart from instance() so that resetForTesting can empty it; the next instance() call then
// builds a new manager.
std::shared_ptr<LocalAlbumManager>& slot() {
    static std::shared_ptr<LocalAlbumManager> manager;
    return manager;
}

// The JPEG qualities of a cached copy: the full-resolution picture, or the thumbnail in its place.
constexpr double kFullQuality = 0.8;
constexpr double kThumbnailQuality = 1.0;

void showAlert(const char* message) {
    KVAlertView::initWithTitle(std::nullopt, message, {}, "确定", std::nullopt)->show();
}
}  // namespace

std::shared_ptr<LocalAlbumManager> LocalAlbumManager::instance() {
    if (!slot()) slot() = std::make_shared<LocalAlbumManager>();
    return slot();
}

void LocalAlbumManager::resetForTesting() { slot().reset(); }

LocalAlbumManager::LocalAlbumManager() : mCachePath(KvFileManager::getCloudAlbumBackupPath()) {
    core::files::createDirectory(mCachePath, true);
    DBSupport support;
    mDB = support.createDB();
    support.createTables(mDB, 2);
}

// The result holds strong references and is separate from mObserverArray, so an observer may add
// or remove observers during its callback without upsetting the loop. One removed in mid-round
// still gets that round's call.
std::vector<std::shared_ptr<LocalAlbumDelegate>> LocalAlbumManager::liveObservers() {
    std::vector<std::shared_ptr<LocalAlbumDelegate>> out;
    for (auto& w : mObserverArray)
        if (auto o = w.lock()) out.push_back(o);
    return out;
}

// ---- observers --------------------------------------------------------------------------------

void LocalAlbumManager::getDataWithObserver(const std::shared_ptr<LocalAlbumDelegate>& observer) {
    // On the main thread launch may come before addObserver: what it posts runs only in a later
    // turn of the loop, when the observer is already listed.
    launch();
    addObserver(observer);
    std::weak_ptr<LocalAlbumManager> weak = shared_from_this();
    core::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->callObserverMethod_CurrentStateOfLocalAlbumManager();
    });
}

void LocalAlbumManager::addObserver(const std::shared_ptr<LocalAlbumDelegate>& observer) {
    if (!observer) return;
    std::erase_if(mObserverArray, [](const std::weak_ptr<LocalAlbumDelegate>& w) { return w.expired(); });
    // A second registration is ignored, so an observer gets one call per event.
    for (auto& w : mObserverArray)
        if (w.lock() == observer) return;
    mObserverArray.push_back(observer);
}

// Takes a raw pointer, so it also works from an observer's destructor: its weak reference has
// expired by then and the entry goes with the other dead ones.
void LocalAlbumManager::removeObserver(const LocalAlbumDelegate* observer) {
    std::erase_if(mObserverArray, [observer](const std::weak_ptr<LocalAlbumDelegate>& w) {
        auto o = w.lock();
        return !o || o.get() == observer;
    });
}

void LocalAlbumManager::callObserverMethod_CurrentStateOfLocalAlbumManager() {
    for (auto& o : liveObservers()) o->currentStateOfLocalAlbumManager(mCurrentState);
}

void LocalAlbumManager::callObserverMethod_CurrentFileIndex() {
    // The index is read when the report runs, not when it was posted, so observers may see a
    // number twice or miss one. An index equal to the total means the batch is over.
    const auto total = static_cast<int32_t>(mNeedGetImageArr.size());
    for (auto& o : liveObservers()) o->currentFileIndex(mCurrentIndex.load(), total);
}

void LocalAlbumManager::callObserverMethod_ArrayOfAllFile() {
    for (auto& o : liveObservers()) {
        // Each observer gets its own vector and may reorder it freely; the group items inside are
        // shared by all.
        std::vector<ImageGroupItemPtr> copy = mFileItemArray;
        o->arrayOfAllFile(copy);
    }
}

// ---- reading the library ----------------------------------------------------------------------

void LocalAlbumManager::launch() {
    if (mReading) return;  // the running read answers every observer when it ends
    // The list is already there, but it is posted rather than delivered here, so the caller hears
    // of it after this call has returned, as with a real read.
    if (mHasLaunched) {
        std::weak_ptr<LocalAlbumManager> weak = shared_from_this();
        core::RunLoop::main().post([weak] {
            if (auto self = weak.lock()) self->callObserverMethod_ArrayOfAllFile();
        });
        return;
    }
    mFileItemArray.clear();
    getAlbumURL();
}

void LocalAlbumManager::reLaunch() {
    if (mReading) {
        // However many requests arrive during a read, they lead to one further read when it ends.
        mReadAgain = true;
        return;
    }
    mFileItemArray.clear();
    mAssetsGroupArray.clear();
    mCurrentGroupIndex = 0;
    mCurrentState = kStateIdle;
    mCurrentIndex = -1;
    getAlbumURL();
}

void LocalAlbumManager::getAlbumURL() {
    // Set before the post, so a second launch in the same turn of the loop finds the read already
    // under way.
    mReading = true;
    std::weak_ptr<LocalAlbumManager> weak = shared_from_this();
    core::RunLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Collects the groups across the callbacks; mAssetsGroupArray is replaced only once the
        // listing is complete, so a failure halfway leaves it untouched.
        auto listed = std::make_shared<std::vector<media::AssetsGroupPtr>>();
        // Each read has a library handle of its own.
        media::PhotoLibrary::create()->enumerateGroups(
            media::GroupAll,
            [weak, listed](media::AssetsGroupPtr group, bool&) {
                auto self = weak.lock();
                if (!self) return;
                // A null group marks the end of the listing.
                if (group) {
                    // Empty groups must stay out, because getUrlFromGroup ends the whole read when
                    // it meets one.
                    if (group->numberOfAssets() > 0) listed->push_back(group);
                    return;
                }
                // Moves the last group to the front and keeps the order of the others: A, B, C
                // becomes C, A, B.
                if (listed->size() >= 2) std::rotate(listed->begin(), listed->end() - 1, listed->end());
                self->mAssetsGroupArray = *listed;
                // Set even when no group was found; a later launch then answers with the empty
                // list instead of reading again.
                self->mHasLaunched = true;
                self->mCurrentGroupIndex = 0;
                if (listed->empty()) {
                    self->mReading = false;
                    return;
                }
                self->getUrlFromGroup();
            },
            [weak](const media::LibraryError& error) {
                if (auto self = weak.lock()) self->readFailed(error);
            });
    });
}

void LocalAlbumManager::getUrlFromGroup() {
    while (true) {
        if (mCurrentGroupIndex < 0 || mCurrentGroupIndex >= static_cast<int32_t>(mAssetsGroupArray.size())) {
            mReading = false;
            return;
        }
        const auto group = mAssetsGroupArray[static_cast<size_t>(mCurrentGroupIndex)];
        if (group->numberOfAssets() < 1) {
            KV_LOG("err, group num == 0");
            mReading = false;
            return;
        }
        auto item = ImageGroupItem::init();
        // The library names its groups directly.
        item->mGroupName = group->name();
        item->mGroupNumber = group->numberOfAssets();
        mFileItemArray.push_back(item);
        bool last = false;
        group->enumerateAssets([&](media::AssetPtr asset, int index, bool&) {
            if (asset && asset->type() == media::AssetType::Photo) {
                auto photo = FileItem::init();
                photo->mUrl = asset->defaultRepresentation().url();
                item->mIamgeList.push_back(photo);
            }
            // Stands outside the photo test because the index counts assets of other types as
            // well: for photo, video, photo the list gets two entries and index 2 sets the flag.
            if (index + 1 == item->mGroupNumber) last = true;
        });
        if (!last) {
            mReading = false;
            return;
        }
        if (mCurrentGroupIndex + 1 < static_cast<int32_t>(mAssetsGroupArray.size())) {
            ++mCurrentGroupIndex;
            continue;
        }
        mCurrentGroupIndex = 0;
        mReading = false;
        std::weak_ptr<LocalAlbumManager> weak = shared_from_this();
        core::RunLoop::main().post([weak] {
            auto self = weak.lock();
            if (!self) return;
            self->callObserverMethod_ArrayOfAllFile();
            if (self->mReadAgain) {
                // Cleared before reLaunch; left set, it would start another read at the end of
                // every read.
                self->mReadAgain = false;
                self->reLaunch();
            }
        });
        return;
    }
}

// Clearing mHasLaunched lets the next launch try the library again, while dropping mReadAgain
// keeps a failed read from repeating itself.
void LocalAlbumManager::readFailed(const media::LibraryError& error) {
    mReading = false;
    mReadAgain = false;
    mHasLaunched = false;
    KV_LOG("photo library: %d %s", error.code, error.description.c_str());
    // An empty description is treated like a denial. This branch returns, so the error code below
    // cannot raise a second alert.
    if (error.description.empty() || error.description.find("Global denied access") != std::string::npos) {
        showAlert(kDeniedMessage);
        KV_LOG("无法访问相册.请在'设置->定位服务'设置为打开状态.");
        return;
    }
    const char* message = nullptr;
    if (error.code == media::kPhotoLibraryDataUnavailableError) message = kUnavailableMessage;
    else if (error.code == media::kPhotoLibraryAccessUserDeniedError) message = kDeniedMessage;
    // Failures with other codes are only logged.
    if (!message) return;
    core::RunLoop::main().postDelayed(kFailureAlertDelay, nullptr, [message] { showAlert(message); });
}

void LocalAlbumManager::resetAllItemToNormalStatus() {
    if (mCurrentState != 0) return;
    for (auto& group : mFileItemArray)
        for (auto& item : group->mIamgeList) item->mStatus = FileItem::kNormal;
}

// ---- the photo-backup records -----------------------------------------------------------------

bool LocalAlbumManager::isImageExistedWith(FileItem& item) { return PhotoExport::takeRecordedCopy(mDB, item); }

bool LocalAlbumManager::isURLExisted(const std::string& url) {
    // No result and an empty result both count as not recorded.
    auto rows = FileTable::getItemsURL(mDB, url);
    return rows && !rows->empty();
}

// Several URLs can share one cid. The answer is either nullopt or at least one text, with ""
// standing in for a row that has no URL.
std::optional<std::vector<std::string>> LocalAlbumManager::isCidExist(const std::string& cid) {
    auto rows = FileTable::getItemsCid(mDB, cid);
    if (!rows || rows->empty()) return std::nullopt;
    std::vector<std::string> urls;
    for (auto& row : *rows) urls.push_back(row->mUrl.value_or(""));
    return urls;
}

bool LocalAlbumManager::checkDbExist() {
    auto rows = FileTable::getItems(mDB);
    return rows && !rows->empty();
}

void LocalAlbumManager::writeToDbWithFileItem(const FileItem& item) { PhotoExport::record(mDB, item); }

void LocalAlbumManager::clearLocalPhotoCache() { core::files::removeItem(mCachePath); }

// ---- caching a batch --------------------------------------------------------------------------

void LocalAlbumManager::getFileImageWithArray(const std::vector<FileItemPtr>& items, bool writeToDB) {
    // Call this only when no batch is running: the list and the index are shared, so an itemDone
    // of the earlier batch would advance the new one.
    mNeedGetImageArr = items;
    mWriteToDB = writeToDB;
    mCurrentIndex = 0;
    beginToBackup();
}

void LocalAlbumManager::beginToBackup() {
    // An empty batch ends here, without a thread and without a report.
    if (mCurrentIndex.load() >= static_cast<int32_t>(mNeedGetImageArr.size())) return;
    // The thread owns a reference, so the manager outlives backupNextAsset even if the slot is
    // emptied meanwhile.
    auto self = shared_from_this();
    std::thread([self] { self->backupNextAsset(); }).detach();
}

// One copying thread: reports and skips the items that have a usable recorded copy, then asks the
// library for the first one that has none and ends.
void LocalAlbumManager::backupNextAsset() {
    std::weak_ptr<LocalAlbumManager> weak = weak_from_this();
    auto report = [weak] {
        if (auto self = weak.lock()) self->callObserverMethod_CurrentFileIndex();
    };
    const auto items = mNeedGetImageArr;  // the batch does not change while it runs
    const auto total = static_cast<int32_t>(items.size());
    auto& main = core::RunLoop::main();
    // If items 0 and 1 of 5 have copies, both are adopted and the loop breaks with the index at 2,
    // the item then requested from the library.
    while (mCurrentIndex.load() < total) {
        main.post(report);
        auto item = items[static_cast<size_t>(mCurrentIndex.load())];
        auto copy = PhotoExport::recordedCopy(mDB, item->mUrl);
        if (!copy) break;
        // The item is the screens' object: it changes on the main thread, before any later report.
        main.post([item, copy = *copy] { PhotoExport::adopt(*item, copy); });
        ++mCurrentIndex;
    }
    if (mCurrentIndex.load() >= total) {
        // Everything left had a copy, so no itemDone will follow; this post gives observers the
        // final count, such as 3 of 3.
        main.post(report);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto item = items[static_cast<size_t>(mCurrentIndex.load())];
    mALAssetsLibrary->assetForURL(
        item->mUrl,
        [weak, item](media::AssetPtr asset) {
            if (auto self = weak.lock()) self->assetArrived(item, asset);
        },
        [weak](const media::LibraryError& error) {
            KV_LOG("photo asset lookup failed: %d", error.code);
            // A failed lookup counts as done: the item stays as it was and the batch moves on.
            if (auto self = weak.lock()) self->itemDone();
        });
}

void LocalAlbumManager::assetArrived(const FileItemPtr& item, const media::AssetPtr& asset) {
    // A URL that yields no asset, or one that is not a photo, is passed over in the same way.
    if (!asset || asset->type() != media::AssetType::Photo) {
        itemDone();
        return;
    }
    // Decoding and encoding a full-size picture is kept off the main thread.
    auto self = shared_from_this();
    const std::string folder = mCachePath;
    std::thread([self, item, asset, folder] {
        auto copy = PhotoExport::writeCopy(asset, folder, kFullQuality, kThumbnailQuality);
        std::weak_ptr<LocalAlbumManager> weak = self;
        // The result travels by value and the item is changed only on the main thread. If the
        // manager is gone by then, the item stays untouched and the batch ends.
        core::RunLoop::main().post([weak, item, copy] {
            auto self = weak.lock();
            if (!self) return;
            // The fields are filled before the record is made, since the record is taken from the
            // item. A copy that was not written leaves no record, yet the batch still advances.
            if (copy.written) {
                item->mLocalPath = copy.path;
                item->mFileSize = copy.size;
                item->mCID = copy.cid;
                item->mFileName = copy.name;
                if (self->mWriteToDB) self->writeToDbWithFileItem(*item);
            }
            self->itemDone();
        });
    }).detach();
}

// Each item taken to the library must end in exactly one call here: without it the batch would
// stall, and a second one would skip a picture. With 3 items, the call that raises the index to 3
// reports instead of starting a thread.
void LocalAlbumManager::itemDone() {
    ++mCurrentIndex;
    if (mCurrentIndex.load() < static_cast<int32_t>(mNeedGetImageArr.size())) beginToBackup();
    else callObserverMethod_CurrentFileIndex();
}
