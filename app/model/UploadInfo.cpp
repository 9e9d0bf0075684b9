/*
 * Picks the text for a failed upload and, when a timeline commit succeeds, asks for a timeline
 * refresh; a failed commit posts nothing.
 */
#include "app/model/UploadInfo.h"

#include "platform/foundation/NotificationCenter.h"

std::string UploadInfo::failureText(int32_t failedReason) {
    if (failedReason == 507) return "空间不足";
    if (failedReason == 509) return "流量不足";
    return "上传失败";
}

void UploadInfo::commitRecordRet(const cloud::BatchRecordList&, int32_t errCode, const std::any&, int32_t) {
    if (errCode == 0) core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
}
