#pragma once
// The files to send or to receive through the pairing server, under the list's lock; no
// duplicate test. getFiles() answers a snapshot of the shared entries; FileAtIndex() answers
// nothing for an index that is not below count(). The socket thread changes entries only
// through setFileIdAtIndex / setUrlForFileID, under the lock; read values that the socket
// thread may change through getFileCopies(), which copies them under the same lock.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lan/wlan/LwFileCell.h"

class LwFileCellManager {
public:
    void cleanFile();
    void addFile(const LwFileCellPtr& file);
    void removeFile(const LwFileCellPtr& file);
    LwFileCellPtr FileWithFileID(const std::string& fileId) const;
    LwFileCellPtr FileWithFileName(const std::string& fileName) const;
    LwFileCellPtr FileAtIndex(size_t index) const;
    std::vector<LwFileCellPtr> getFiles() const;
    std::vector<LwFileCell> getFileCopies() const;
    bool setFileIdAtIndex(size_t index, const std::string& fileId);
    bool setUrlForFileID(const std::string& fileId, const std::string& url);
    size_t count() const;

private:
    mutable std::mutex mLock;
    std::vector<LwFileCellPtr> mFiles;
};

using LwFileCellManagerPtr = std::shared_ptr<LwFileCellManager>;
