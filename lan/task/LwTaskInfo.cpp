#include "lan/task/LwTaskInfo.h"

#include "lan/db/FileInfoTable.h"
#include "lan/db/SMPDbUtil.h"
#include "lan/task/TaskCreator.h"
#include "platform/foundation/Clock.h"

LwTaskInfo::LwTaskInfo() : mDate(core::Clock::wallTime()) { mFileInfoList.reserve(4); }

LwTaskInfoPtr LwTaskInfo::clone() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto t = std::make_shared<LwTaskInfo>();
    t->mType = mType;
    t->mToken = mToken;
    t->mDate = mDate;
    for (const auto& f : mFileInfoList) t->mFileInfoList.push_back(f->clone());
    return t;
}

void LwTaskInfo::updateTaskStatus(uint32_t status, int32_t errCode) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mWaitingFrom = 0;
    std::vector<LwFileInfoPtr> moved;
    bool any = false;
    for (const auto& f : mFileInfoList) {
        if (f->isEnded()) continue;
        any = true;
        // A file under way has progress its row does not hold yet.
        if (f->mStatus == LwFileStatus::kRunning) moved.push_back(f);
        f->mStatus = status;
        f->mErrCode = errCode;
    }
    if (!any) return;
    // Every row of a file that has not ended has not ended either (a row ends with its record).
    // Thousands of rows may change: the caller (often the main loop) does not wait for them.
    std::vector<LwFileInfoPtr> snapshots;
    for (const auto& f : moved) snapshots.push_back(f->clone());
    SMPDbUtil::defaultSMPDb().later([taskId = mToken.getInnerToken(), type = mType, status, errCode,
                                     snapshots = std::move(snapshots)] {
        FileInfoTable::updateStatusOfUnendedItems(taskId, type, status, errCode);
        for (const auto& f : snapshots) FileInfoTable::updateItemWhereNameTaskIdAndPath(f->mName, f->mTaskId, f->mLocalPath, *f);
    });
}

bool LwTaskInfo::updateFileStatus(uint32_t status, int32_t errCode, const LwFileInfo& file) {
    const std::string localPath = file.mLocalPath;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // The record itself or a copy of it (same proxy key) first: two records of one offer may
    // share a local path until their bodies arrive.
    LwFileInfoPtr target;
    // Callers mostly hand the record itself: found by address without comparing keys, from
    // where the last search found its record (files move on in list order).
    const size_t count = mFileInfoList.size();
    for (size_t n = 0, i = mFindHint < count ? mFindHint : 0; n < count; ++n, i = i + 1 == count ? 0 : i + 1) {
        if (mFileInfoList[i].get() == &file) {
            target = mFileInfoList[i];
            mFindHint = i;
            break;
        }
    }
    if (!target) {
        for (const auto& f : mFileInfoList) {
            if (f->getProxy() == file.getProxy()) target = f;
        }
    }
    if (!target) {
        for (const auto& f : mFileInfoList) {
            if (f->mLocalPath == localPath) {
                target = f;
                break;
            }
        }
    }
    for (const auto& f : {target}) {
        if (!f) return false;
        if (f->isEnded()) return false;
        if (status == LwFileStatus::kWaiting) mWaitingFrom = 0;
        f->mStatus = status;
        f->mErrCode = errCode;
        // Status changes of many files are written in batches, one transaction each, off the
        // path of the bodies; whoever reads through the database object, and every task end,
        // sees them written. A run killed before a batch is written leaves those rows waiting or
        // running, and the next start fails every such row alike.
        SMPDbUtil::defaultSMPDb().later([row = f->clone()] {
            FileInfoTable::updateItemWhereNameTaskIdAndPath(row->mName, row->mTaskId, row->mLocalPath, *row);
        });
        if (status == LwFileStatus::kDone && mType != LwTaskType::kShared) queueTransferThumbnail(localPath);
        return true;
    }
    return false;
}

bool LwTaskInfo::isFinishTask() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // An ended file stays ended (retry rewinds): a task found finished stays so while its list
    // keeps its length, and is not walked again each time it is asked.
    if (mEndedCount == mFileInfoList.size()) return true;
    // From the back: files end in list order, so while a task runs an unended one is found at
    // once (asked after every file, a scan from the front grew with the files already done).
    for (auto it = mFileInfoList.rbegin(); it != mFileInfoList.rend(); ++it) {
        if (!(*it)->isEnded()) return false;
    }
    mEndedCount = mFileInfoList.size();
    return true;
}

LwFileInfoPtr LwTaskInfo::getFileByName(const std::string& url) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (const auto& f : mFileInfoList) {
        if (f->mUrl == url) return f;
    }
    return nullptr;
}

LwFileInfoPtr LwTaskInfo::lastWaitingFileWithUrl(const std::string& url) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Every body is offered to every task of the peer, ended ones too (they stay as history):
    // a task with nothing waiting answers at once, without making its index again or walking
    // its records, so a long history does not make each later body dearer.
    if (!firstWaitingFile()) return nullptr;
    if (mUrlIndexed > mFileInfoList.size()) {
        mUrlIndex.clear();
        mUrlIndexed = 0;
    }
    for (; mUrlIndexed < mFileInfoList.size(); ++mUrlIndexed) {
        mUrlIndex[mFileInfoList[mUrlIndexed]->mUrl].push_back(mUrlIndexed);
    }
    auto it = mUrlIndex.find(url);
    if (it != mUrlIndex.end()) {
        for (auto i = it->second.rbegin(); i != it->second.rend(); ++i) {
            const LwFileInfoPtr& f = mFileInfoList[*i];
            if (f->mStatus == LwFileStatus::kWaiting && f->mUrl == url) return f;
        }
    }
    // A record renamed since it was indexed is still found.
    for (auto i = mFileInfoList.rbegin(); i != mFileInfoList.rend(); ++i) {
        if ((*i)->mStatus == LwFileStatus::kWaiting && (*i)->mUrl == url) return *i;
    }
    return nullptr;
}

LwFileInfoPtr LwTaskInfo::firstWaitingFile() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mWaitingFrom > mFileInfoList.size()) mWaitingFrom = 0;
    for (; mWaitingFrom < mFileInfoList.size(); ++mWaitingFrom) {
        if (mFileInfoList[mWaitingFrom]->mStatus == LwFileStatus::kWaiting) return mFileInfoList[mWaitingFrom];
    }
    return nullptr;
}

void LwTaskInfo::rewindLookups() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mWaitingFrom = 0;
    mEndedCount = kNotEnded;
}

size_t LwTaskInfo::indexedRecordCount() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mUrlIndexed;
}

void LwTaskInfo::dropLookups() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mWaitingFrom = 0;
    std::unordered_map<std::string, std::vector<size_t>>().swap(mUrlIndex);
    mUrlIndexed = 0;
    mEndedCount = kNotEnded;
}

void LwTaskInfo::addFileInfo(const LwFileInfoPtr& file) {
    if (!file) return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mFileInfoList.push_back(file);
}

bool LwTaskInfo::isLastFile(const LwFileInfo& file) const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mFileInfoList.empty()) return false;
    const auto& last = mFileInfoList.back();
    return last->mTaskId == file.mTaskId && last->mName == file.mName;
}

std::vector<LwFileInfoPtr> LwTaskInfo::files() const {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mFileInfoList;
}
