#include "app/model/LocalAlbumManager.h"

#include <thread>

#include "app/model/KvFileManager.h"
#include "app/model/PhotoExport.h"
#include "lan/db/DBSupport.h"
#include "platform/foundation/RunLoop.h"

namespace {
std::shared_ptr<LocalAlbumManager>& slot() {
    static std::shared_ptr<LocalAlbumManager> manager;
    return manager;
}
}  // namespace

std::shared_ptr<LocalAlbumManager> LocalAlbumManager::instance() {
    if (!slot()) slot() = std::make_shared<LocalAlbumManager>();
    return slot();
}

void LocalAlbumManager::resetForTesting() { slot().reset(); }

std::vector<std::shared_ptr<LocalAlbumDelegate>> LocalAlbumManager::liveObservers() {
    std::vector<std::shared_ptr<LocalAlbumDelegate>> out;
    for (auto& w : mObservers)
        if (auto o = w.lock()) out.push_back(o);
    return out;
}

void LocalAlbumManager::getDataWithObserver(const std::shared_ptr<LocalAlbumDelegate>& observer) {
    if (!observer) return;
    bool known = false;
    for (auto& w : mObservers) known = known || w.lock() == observer;
    if (!known) mObservers.push_back(observer);
    if (mAlbums) {
        std::weak_ptr<LocalAlbumDelegate> weak = observer;
        auto albums = *mAlbums;
        core::RunLoop::main().post([weak, albums] {
            if (auto o = weak.lock()) o->arrayOfAllFile(albums);
        });
        return;
    }
    readLibrary();
}

void LocalAlbumManager::removeObserver(const LocalAlbumDelegate* observer) {
    std::erase_if(mObservers, [observer](const std::weak_ptr<LocalAlbumDelegate>& w) {
        auto o = w.lock();
        return !o || o.get() == observer;
    });
}

void LocalAlbumManager::readLibrary() {
    if (mReading) return;
    mReading = true;
    auto albums = std::make_shared<std::vector<LocalAlbum>>();
    std::weak_ptr<LocalAlbumManager> weak = shared_from_this();
    mLibrary->enumerateGroups(
        media::GroupAll,
        [weak, albums](media::AssetsGroupPtr group, bool&) {
            auto self = weak.lock();
            if (!self) return;
            if (group) {
                LocalAlbum album;
                album.mName = group->name();
                for (auto& asset : group->assets()) {
                    if (asset->type() != media::AssetType::Photo) continue;
                    auto item = FileItem::init();
                    item->mUrl = asset->url();
                    item->mGroup = group->name();
                    album.mItems.push_back(item);
                }
                albums->push_back(std::move(album));
                return;
            }
            self->mReading = false;
            self->mAlbums = *albums;
            for (auto& o : self->liveObservers()) o->arrayOfAllFile(*albums);
        },
        [weak](const media::LibraryError& error) {
            auto self = weak.lock();
            if (!self) return;
            self->mReading = false;
            for (auto& o : self->liveObservers()) o->libraryFailed(error);
        });
}

void LocalAlbumManager::getFileImageWithArray(const std::vector<FileItemPtr>& items, bool writeToDB) {
    writeNext(items, 0, writeToDB);
}

void LocalAlbumManager::writeNext(std::vector<FileItemPtr> items, size_t index, bool writeToDB) {
    if (index >= items.size()) return;
    std::weak_ptr<LocalAlbumManager> weak = shared_from_this();
    auto item = items[index];
    auto advance = [weak, items, index, writeToDB]() {
        auto self = weak.lock();
        if (!self) return;
        for (auto& o : self->liveObservers())
            o->currentFileIndex(static_cast<int32_t>(index + 1), static_cast<int32_t>(items.size()));
        self->writeNext(items, index + 1, writeToDB);
    };
    DBSupport support;
    auto db = support.createDB();
    support.createTables(db, 2);
    if (PhotoExport::takeRecordedCopy(db, *item)) {
        core::RunLoop::main().post(advance);
        return;
    }
    mLibrary->assetForURL(
        item->mUrl,
        [item, advance, writeToDB](media::AssetPtr asset) {
            const std::string folder = KvFileManager::getCloudAlbumBackupPath();
            std::thread([item, asset, folder, advance, writeToDB] {
                auto copy = PhotoExport::writeCopy(asset, folder);
                core::RunLoop::main().post([item, copy, advance, writeToDB] {
                    if (copy.written) {
                        item->mLocalPath = copy.path;
                        item->mFileName = copy.name;
                        item->mCID = copy.cid;
                        item->mFileSize = copy.size;
                        if (writeToDB) {
                            DBSupport support;
                            auto db = support.createDB();
                            support.createTables(db, 2);
                            PhotoExport::record(db, *item);
                        }
                    }
                    advance();
                });
            }).detach();
        },
        [advance](const media::LibraryError&) { advance(); });
}
