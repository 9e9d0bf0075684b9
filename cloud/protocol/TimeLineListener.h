#pragma once
// Results of the timeline requests. Every callback is optional; a nil model object means no
// data. The last two arguments are the caller's user data and the task id.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace cloud {

class BatchRecord;
class TimeLine;
class BatchDetail;
class ImageSizeInfo;

using BatchRecordList = std::optional<std::vector<std::shared_ptr<BatchRecord>>>;

class TimeLineListener {
public:
    virtual ~TimeLineListener() = default;
    virtual void commitRecordRet(const BatchRecordList& records, int32_t errCode, const std::any& userData,
                                 int32_t taskId) {}
    virtual void deleteRecordRet(const BatchRecordList& records, int32_t errCode, const std::any& userData,
                                 int32_t taskId) {}
    virtual void getRecordListRet(std::shared_ptr<TimeLine> timeLine, int32_t errCode, const std::any& userData,
                                  int32_t taskId) {}
    virtual void getBatchDetailListRet(std::shared_ptr<BatchDetail> detail, int32_t errCode, const std::any& userData,
                                       int32_t taskId) {}
    virtual void getImageInfoRet(const std::optional<std::vector<ImageSizeInfo>>& sizes, int32_t errCode,
                                 const std::any& userData, int32_t taskId) {}
};

}  // namespace cloud
