#pragma once
// The album backup engine as the root container sees it, and the receiver of its report, apart
// from the engine itself so that the root container and the engine need not include each other.
#include <memory>

// The receiver of the album backup engine's report (a pass has ended).
class CloudAlbumAutoSyncDelegate {
public:
    virtual ~CloudAlbumAutoSyncDelegate() = default;
    virtual void CloudAlbumAutoSyncCallback() {}
};

// What the root container asks of the album backup engine.
class CloudAlbumAutoSyncEngine {
public:
    virtual ~CloudAlbumAutoSyncEngine() = default;
    virtual void setDelegate(std::weak_ptr<CloudAlbumAutoSyncDelegate> delegate) = 0;
    virtual void beginBackup() = 0;
    virtual void endBackup() = 0;
};
