#pragma once
// One transfer task: an offer of files between this device and one peer.
//
// mFileInfoList is guarded by mLock (re-entrant). Lock order in a controller: the task list
// before a task's mLock; never wait for the main thread while holding it. Status changes go
// through updateTaskStatus/updateFileStatus, which also rewrite the file rows of the transfer
// database; a file that has ended (1 or 2) keeps its status (retry is the one way back).
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "lan/task/LwFileInfo.h"
#include "lan/task/LwToken.h"

class LwShakeFileGroup;
class LwTaskInfo;
using LwTaskInfoPtr = std::shared_ptr<LwTaskInfo>;

class LwTaskInfo {
public:
    LwTaskInfo();

    // A task of the given type for an offer: one record per offered file, the list holding
    // them in reverse order. No row is written: storeRows() does that.
    static LwTaskInfoPtr initWithFileGroup(const LwShakeFileGroup& group, int32_t type, const LwToken& token);
    // Inserts the file rows (in offered order) and the task row as the records stand now, in
    // one transaction, under the task's lock: a status change made before it is carried by the
    // inserted rows, one made after it updates them.
    void storeRows() const;

    // Same type, token and date, and copies of every file record in order.
    LwTaskInfoPtr clone() const;

    // Sets status and error of every file that has not ended; their rows change in one
    // statement (a running file's row is rewritten whole, with its progress).
    void updateTaskStatus(uint32_t status, int32_t errCode);
    // Sets status and error of this task's record with the given record's local path (the
    // given record may be a copy) and rewrites its row; a done file of any type but 3 gets
    // its 80x60 thumbnail queued. Returns whether a record changed.
    bool updateFileStatus(uint32_t status, int32_t errCode, const LwFileInfo& file);
    // Every file done or failed (an empty task too). A file that waits again by hand (retry)
    // must be followed by rewindLookups().
    bool isFinishTask() const;
    // The first record whose mUrl equals the text.
    LwFileInfoPtr getFileByName(const std::string& url) const;
    LwFileInfoPtr getFileInfoByPath(const std::string& url) const { return getFileByName(url); }
    // The last record in the list that is waiting and whose mUrl equals the text (a body's
    // record). Looked up in an index by URL, made at the first call while a record waits;
    // dropLookups() frees it.
    LwFileInfoPtr lastWaitingFileWithUrl(const std::string& url) const;
    // Records in that index (tests: an ended task keeps none).
    size_t indexedRecordCount() const;
    void dropLookups() const;
    // The first waiting record in list order, or null. A search starts after the records found
    // not waiting before; whatever makes a record wait again calls rewindLookups().
    LwFileInfoPtr firstWaitingFile() const;
    void rewindLookups() const;
    void addFileInfo(const LwFileInfoPtr& file);
    bool isLastFile(const LwFileInfo& file) const;
    // A snapshot of the list, taken under the lock.
    std::vector<LwFileInfoPtr> files() const;

    const LwToken& getToken() const { return mToken; }

    int32_t mType = 0;
    std::vector<LwFileInfoPtr> mFileInfoList;
    LwToken mToken;
    std::chrono::system_clock::time_point mDate;
    mutable std::recursive_mutex mLock;

private:
    // Files are asked for one after another in list order: a search starts where the last ended.
    mutable size_t mFindHint = 0;
    mutable size_t mWaitingFrom = 0;  // no record before it is waiting
    mutable std::unordered_map<std::string, std::vector<size_t>> mUrlIndex;
    mutable size_t mUrlIndexed = 0;  // records in the index, from the front of the list
    static constexpr size_t kNotEnded = static_cast<size_t>(-1);
    mutable size_t mEndedCount = kNotEnded;  // the list's length when every record was found ended
};
