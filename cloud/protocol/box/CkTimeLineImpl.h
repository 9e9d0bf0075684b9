#pragma once
// One timeline request (a box): commit a memo, a recording or a net-disk addition, delete
// batches, read a timeline page or a batch's files, or ask picture sizes. The answer reaches
// the TimeLineListener once, on the calling thread, with a nil model object on any failure.
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "cloud/loader/CkDataLoaderResult.h"
#include "cloud/protocol/TimeLineListener.h"
#include "cloud/protocol/box/CkBox.h"
#include "cloud/protocol/model/FileRecord.h"

namespace cloud {

class CkTimeLineImpl : public CkBox {
public:
    int32_t commitMemoRecord(const std::string& memo, const std::string& batchId, std::any userData,
                             std::shared_ptr<TimeLineListener> observer);
    int32_t commitAutoRecord(const std::string& cloudPath, uint64_t recordLength, const std::string& batchId,
                             std::any userData, std::shared_ptr<TimeLineListener> observer);
    int32_t commitAddFileRecord(const std::string& cloudPath, const std::string& batchId, std::any userData,
                                std::shared_ptr<TimeLineListener> observer);
    int32_t deleteRecord(const std::vector<std::string>& batchIds, std::any userData,
                         std::shared_ptr<TimeLineListener> observer);
    int32_t getRecordList(int32_t pageNo, std::any userData, std::shared_ptr<TimeLineListener> observer);
    int32_t getBatchDetailList(const std::string& batchId, int32_t pageNo, std::any userData,
                               std::shared_ptr<TimeLineListener> observer);
    int32_t getImageInfo(const std::vector<std::shared_ptr<FileRecord>>& files, std::any userData,
                         std::shared_ptr<TimeLineListener> observer);

    bool stop() override;

    void onCommitRecordRet(const std::shared_ptr<CkDataLoaderResult>& result);
    void onDeleteRecordRet(const std::shared_ptr<CkDataLoaderResult>& result);
    void onGetRecordListRet(const std::shared_ptr<CkDataLoaderResult>& result);
    void onGetBatchDetailListRet(const std::shared_ptr<CkDataLoaderResult>& result);
    void onGetImageInfoRet(const std::shared_ptr<CkDataLoaderResult>& result);

    std::shared_ptr<TimeLineListener> mListener;

private:
    int32_t send(const char* path, const std::string& document,
                 void (CkTimeLineImpl::*handler)(const std::shared_ptr<CkDataLoaderResult>&), std::any userData,
                 std::shared_ptr<TimeLineListener> observer);
    // The loader code, else the reply's status; 0 when it is 200 (then ok is set).
    int32_t codeOf(const CkDataLoaderResult& result, bool& ok);
    void finish();
};

}  // namespace cloud
