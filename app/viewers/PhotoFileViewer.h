#pragma once
// PhotoFileViewer: the picture viewer of a cloud batch. The pager knows every picture's place
// from the batch's file count at once; the files are listed 50 a page from the timeline service,
// page 1 at start and each later page when the pager reaches a picture not listed yet, until a
// page comes back empty. A failed page says "获取文件列表失败" once and is not asked again while
// the viewer is open. Leaving cancels the page request still out, and so does a logout, after
// which no page is asked and an answer asked for another user is dropped; a logout also takes
// every picture listed so far off the pager, the one on screen included. Main thread only.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/viewers/PhotoViewer.h"
#include "cloud/protocol/TimeLineListener.h"

class PhotoFileViewer : public PhotoViewer {
public:
    static constexpr const char* kListFailedMessage = "获取文件列表失败";

    static std::shared_ptr<PhotoFileViewer> initWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record);
    ~PhotoFileViewer() override;
    std::string className() const override { return "PhotoFileViewer"; }

    void launchPhotoFile() override;
    void getFileRecordList();
    void getBatchDetailListRet(std::shared_ptr<cloud::BatchDetail> detail, int32_t errCode, const std::any& userData,
                               int32_t taskId);
    std::optional<std::string> imageLocalPathAtIndex(int32_t index) override;
    void fileConsumerWillExit() override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    // The batch's count as the service states it: the title's total while pages are to come.
    int64_t titleTotal() const override;

    // Number of page requests sent (tests).
    int32_t pageRequestsForTesting() const { return mPageRequests; }

    std::shared_ptr<cloud::BatchRecord> _batchRecord;
    int32_t _currentRecordPage = 1;
    int32_t _batchTaskId = 0;
    int32_t _hasLoadRecordPage = 0;
    bool _hasMoreData = true;

    // Files a page of the batch's listing holds.
    static constexpr int32_t kPageSize = 50;

private:
    // A logout: the page still out is cancelled, no later page is asked and the pictures go.
    void onUserLogout();
    // Sets imageCount to the places the pager and the grid can reach: the pictures listed and
    // one page beyond while more are to come, within the stated count; all listed once the
    // listing has ended (or has gone past the stated count).
    void boundImageCount();
    int64_t mStatedCount = 0;
    std::shared_ptr<cloud::TimeLineListener> mListener;
    int32_t mPageRequests = 0;
    // The user the outstanding page was asked for: an answer for anyone else is dropped.
    std::optional<std::string> mListedUser;
};
