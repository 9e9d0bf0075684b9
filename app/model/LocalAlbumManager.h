#pragma once
// LocalAlbumManager: the photo-library reader the photo screens share. getDataWithObserver reads
// the library once (later observers get the finished result replayed) and answers arrayOfAllFile
// with the albums on the main thread. getFileImageWithArray writes a JPEG copy of each chosen
// photo into the album-backup folder one after the other, off the main thread, reusing a copy an
// earlier run recorded, fills the items in, records them in "old.db" when asked, and reports
// currentFileIndex after each. Observers are held weakly. Main thread only (but for the writing).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/model/FileItem.h"
#include "platform/media/PhotoLibrary.h"

class LocalAlbumDelegate {
public:
    virtual ~LocalAlbumDelegate() = default;
    virtual void arrayOfAllFile(const std::vector<LocalAlbum>& albums) {}
    virtual void currentFileIndex(int32_t index, int32_t total) {}
    virtual void libraryFailed(const media::LibraryError& error) {}
};

class LocalAlbumManager : public std::enable_shared_from_this<LocalAlbumManager> {
public:
    static std::shared_ptr<LocalAlbumManager> instance();
    static void resetForTesting();

    void getDataWithObserver(const std::shared_ptr<LocalAlbumDelegate>& observer);
    void removeObserver(const LocalAlbumDelegate* observer);
    void getFileImageWithArray(const std::vector<FileItemPtr>& items, bool writeToDB);
    // Forgets the selection marks the screens keep in their grids (logout).
    void resetItemStates() {}
    const std::optional<std::vector<LocalAlbum>>& albums() const { return mAlbums; }

private:
    void readLibrary();
    void writeNext(std::vector<FileItemPtr> items, size_t index, bool writeToDB);
    std::vector<std::shared_ptr<LocalAlbumDelegate>> liveObservers();

    std::shared_ptr<media::PhotoLibrary> mLibrary = media::PhotoLibrary::create();
    std::vector<std::weak_ptr<LocalAlbumDelegate>> mObservers;
    std::optional<std::vector<LocalAlbum>> mAlbums;
    bool mReading = false;
};
