/*
 * Keeps files in the order they were added, which matters because server ids are assigned by
 * index; each operation locks the list for its whole duration.
 */
#include "lan/wlan/LwFileCellManager.h"

#include <algorithm>

void LwFileCellManager::cleanFile() {
    std::lock_guard<std::mutex> lock(mLock);
    mFiles.clear();
}

void LwFileCellManager::addFile(const LwFileCellPtr& file) {
    // Refusing null here lets the searches and getFileCopies() dereference entries without a test.
    if (!file) return;
    std::lock_guard<std::mutex> lock(mLock);
    mFiles.push_back(file);
}

void LwFileCellManager::removeFile(const LwFileCellPtr& file) {
    std::lock_guard<std::mutex> lock(mLock);
    // Matches by pointer and erases each occurrence, as the same entry may have been added twice.
    // Later entries move down, so their indexes change.
    mFiles.erase(std::remove(mFiles.begin(), mFiles.end(), file), mFiles.end());
}

LwFileCellPtr LwFileCellManager::FileWithFileID(const std::string& fileId) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& f : mFiles)
        if (f->file_id == fileId) return f;
    return nullptr;
}

// Names may repeat; the first file added with the name is returned.
LwFileCellPtr LwFileCellManager::FileWithFileName(const std::string& fileName) const {
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& f : mFiles)
        if (f->file_name == fileName) return f;
    return nullptr;
}

LwFileCellPtr LwFileCellManager::FileAtIndex(size_t index) const {
    std::lock_guard<std::mutex> lock(mLock);
    return index < mFiles.size() ? mFiles[index] : nullptr;
}

std::vector<LwFileCellPtr> LwFileCellManager::getFiles() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFiles;
}

size_t LwFileCellManager::count() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFiles.size();
}

std::vector<LwFileCell> LwFileCellManager::getFileCopies() const {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<LwFileCell> out;
    // Copies the records themselves, so later id or URL changes do not reach the result.
    for (const auto& f : mFiles) out.push_back(*f);
    return out;
}

// Returns false for an index past the end, which lets a caller stop its loop.
bool LwFileCellManager::setFileIdAtIndex(size_t index, const std::string& fileId) {
    std::lock_guard<std::mutex> lock(mLock);
    if (index >= mFiles.size()) return false;
    mFiles[index]->file_id = fileId;
    return true;
}

bool LwFileCellManager::setUrlForFileID(const std::string& fileId, const std::string& url) {
    std::lock_guard<std::mutex> lock(mLock);
    // Only the first entry with this id gets the URL; an unknown id changes nothing and gives
    // false.
    for (const auto& f : mFiles)
        if (f->file_id == fileId) {
            f->url = url;
            return true;
        }
    return false;
}
