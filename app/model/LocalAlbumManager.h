#pragma once
// LocalAlbumManager: the one photo-library reader of the process, between the photo screens and
// the library.
//  - Reading: the first data request reads the library into album groups (the group listed last,
//    the saved photos, moves to the front; empty groups are skipped; videos are counted but not
//    listed) and every observer gets the list; later requests replay it, and only reLaunch reads
//    again. A request during a running read joins it. A refused library shows its alert (at once,
//    or 1.0 s later for -3310 and -3311) and sends no list, so the next request reads again.
//  - Caching: getFileImageWithArray writes a JPEG copy of each chosen photo into the album-backup
//    folder, one photo after the other on short-lived threads, reusing a copy recorded earlier
//    under the same asset URL when its file still loads as a picture, fills the item in and, when
//    asked, records it in "old.db". Observers hear currentFileIndex(i, n) for i = 0..n-1 (the
//    index current when the report runs) and then (n, n) once the batch is done. One batch at a
//    time: the screens keep their cover up until the end.
// Every report runs on the main thread. Observers are held weakly and compared by identity; add
// and remove them on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/FileItem.h"
#include "lan/db/SqliteConnection.h"
#include "platform/media/PhotoLibrary.h"

class LocalAlbumDelegate {
public:
    virtual ~LocalAlbumDelegate() = default;
    virtual void currentStateOfLocalAlbumManager(int32_t state) {}
    virtual void currentFileIndex(int32_t index, int32_t total) {}
    // A list of its own for each observer, holding the reader's own group and item objects.
    virtual void arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) {}
};

class LocalAlbumManager : public std::enable_shared_from_this<LocalAlbumManager> {
public:
    static constexpr int32_t kStateIdle = 3;
    static constexpr double kFailureAlertDelay = 1.0;
    static constexpr const char* kDeniedMessage = "请从设置中开启定位服务";
    static constexpr const char* kUnavailableMessage = "请先重启照片应用程序再查看本地相册";

    static std::shared_ptr<LocalAlbumManager> instance();
    static void resetForTesting();
    LocalAlbumManager();

    void getDataWithObserver(const std::shared_ptr<LocalAlbumDelegate>& observer);
    void addObserver(const std::shared_ptr<LocalAlbumDelegate>& observer);
    void removeObserver(const LocalAlbumDelegate* observer);
    void launch();
    void reLaunch();
    void getFileImageWithArray(const std::vector<FileItemPtr>& items, bool writeToDB);
    // Sets every photo back to status 0, only in state 0 (which nothing reaches: the logout
    // paths call it and nothing changes).
    void resetAllItemToNormalStatus();

    // The cache lookup: the item takes over the copy recorded for its URL when that file is there
    // and loads as a picture.
    bool isImageExistedWith(FileItem& item);
    bool isURLExisted(const std::string& url);
    std::optional<std::vector<std::string>> isCidExist(const std::string& cid);
    bool checkDbExist();
    void writeToDbWithFileItem(const FileItem& item);
    void clearLocalPhotoCache();

    const std::vector<ImageGroupItemPtr>& groups() const { return mFileItemArray; }
    bool hasLaunched() const { return mHasLaunched; }
    int32_t currentIndex() const { return mCurrentIndex; }
    int32_t currentState() const { return mCurrentState; }
    const std::string& cachePath() const { return mCachePath; }

private:
    void getAlbumURL();
    void getUrlFromGroup();
    void readFailed(const media::LibraryError& error);
    void callObserverMethod_CurrentStateOfLocalAlbumManager();
    void callObserverMethod_CurrentFileIndex();
    void callObserverMethod_ArrayOfAllFile();
    void beginToBackup();
    void backupNextAsset();
    void assetArrived(const FileItemPtr& item, const media::AssetPtr& asset);
    void itemDone();
    std::vector<std::shared_ptr<LocalAlbumDelegate>> liveObservers();

    std::shared_ptr<media::PhotoLibrary> mALAssetsLibrary = media::PhotoLibrary::create();
    std::string mCachePath;
    std::vector<ImageGroupItemPtr> mFileItemArray;
    std::vector<FileItemPtr> mNeedGetImageArr;
    // Written by the copying threads one at a time and read by the reports on the main thread.
    std::atomic<int32_t> mCurrentIndex{-1};
    std::vector<media::AssetsGroupPtr> mAssetsGroupArray;
    int32_t mCurrentState = kStateIdle;
    int32_t mCurrentGroupIndex = 0;
    bool mHasLaunched = false;
    std::vector<std::weak_ptr<LocalAlbumDelegate>> mObserverArray;
    SqliteConnectionPtr mDB;
    bool mWriteToDB = false;
    // A read is listing groups or reading photos; a request meanwhile joins it, a reLaunch reads
    // again once it has ended.
    bool mReading = false;
    bool mReadAgain = false;
};
