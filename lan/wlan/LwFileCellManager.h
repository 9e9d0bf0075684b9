#pragma once
// The files to send or to receive through the pairing server, under the list's lock; no
// duplicate test. getFiles() answers a snapshot; FileAtIndex() answers nothing for an index
// that is not below count().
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
    size_t count() const;

private:
    mutable std::mutex mLock;
    std::vector<LwFileCellPtr> mFiles;
};

using LwFileCellManagerPtr = std::shared_ptr<LwFileCellManager>;
