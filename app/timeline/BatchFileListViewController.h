#pragma once
// BatchFileListViewController: what the two pushed lists of one timeline entry share (the movie
// list with large picture rows, the file list with narrow name rows): a title with the file
// count, a back button, a table with a pull-to-refresh header and an end row, and the source:
// either a cloud batch, whose files are asked page by page (50 a page) from the timeline
// service, or a stored LAN task, whose files are all known at once.
//
// One page request at a time (isPageLoading); the next page is asked when the end row comes
// into view and the last page reported 10 files or more. The lists are created with
// initWithBatchRecord / initWithSpiderRecord and pushed on the main navigation stack; the
// screen is the cloud answer's listener only through a weak reference, and cancels its request
// when it goes. Main thread only.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/base/RefreshView.h"
#include "app/base/TwoLayerViewController.h"
#include "app/timeline/SpiderRecord.h"
#include "cloud/protocol/TimeLineListener.h"
#include "platform/ui/TableView.h"

namespace cloud {
class BatchRecord;
class BatchDetail;
}  // namespace cloud
namespace core {
class OperationQueue;
}
class NetBoxFileListTableViewMoreInfoCell;

class BatchFileListViewController : public TwoLayerViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public RefreshViewDelegate {
public:
    static constexpr int32_t kLastPageAtMost = 9;
    static constexpr const char* kEndRowIdentifier = "morecell";
    static constexpr const char* kRowIdentifier = "MovieShowCell";

    ~BatchFileListViewController() override;

    void viewDidLoad() override;
    void viewDidUnload() override;

    void refreshData();
    void getNextPageData();
    void getDataAndShow();
    void getBatchDetailListRet(std::shared_ptr<cloud::BatchDetail> detail, int32_t errCode, const std::any& userData,
                               int32_t taskId);
    void onMenuBtnClick();
    void refreshViewDidCallBack() override;

    // Table.
    int numberOfRows(ui::TableView& tv, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override;
    void scrollViewWillBeginDragging(ui::ScrollView& sv) override;
    void scrollViewDidScroll(ui::ScrollView& sv) override;
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) override;

    // Files of the list (merged cloud pages, or the LAN task's files).
    int32_t fileCount() const;
    // The number of page requests sent (tests).
    int32_t pageRequestsForTesting() const { return mPageRequests; }

    std::shared_ptr<ui::TableView> mTableView;
    std::shared_ptr<NetBoxFileListTableViewMoreInfoCell> mMoreInfoCell;
    std::shared_ptr<cloud::BatchRecord> mBatchRecord;
    std::shared_ptr<cloud::BatchDetail> mBatchDetail;
    SpiderRecordPtr mSpiderRecord;
    bool mDataOver = false;
    int32_t mCurrentPage = 0;
    std::shared_ptr<RefreshView> mRefreshView;
    bool isFirstLoad = false;
    // A page request is outstanding (the base's isLoading is its activity indicator).
    bool isPageLoading = false;

protected:
    // The title format's word ("个影片" or "个文件"), the row height, whether a cloud list with a
    // merged count of 0 shows no row at all, and the file row of the list.
    virtual const char* countWord() const = 0;
    virtual double rowHeight() const = 0;
    virtual bool hidesEmptyCloudList() const = 0;
    virtual std::shared_ptr<ui::TableViewCell> fileRow(ui::TableView& tv, size_t index) = 0;

    void showNotLoggedInAlert();
    // A logout: the outstanding page is cancelled and the cloud rows go (a LAN task's stay).
    void onUserLogout();
    std::shared_ptr<BatchFileListViewController> selfPtr() {
        return std::static_pointer_cast<BatchFileListViewController>(shared_from_this());
    }

    // The answers of the timeline service, held weakly by the listener it is given.
    std::shared_ptr<cloud::TimeLineListener> mListener;
    int32_t mRequestId = 0;
    int32_t mPageRequests = 0;
    // The user the outstanding page was asked for: an answer for anyone else is dropped.
    std::optional<std::string> mListedUser;
    // Where the movie rows' local video thumbnails are made.
    std::shared_ptr<core::OperationQueue> mThumbQueue;
};
