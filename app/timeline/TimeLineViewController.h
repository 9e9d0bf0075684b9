#pragma once
// TimeLineViewController: the home page. One list merges the batches of the user's cloud
// timeline (memos, recordings, web favourites, net-disk additions, 50 a page, the next page
// asked when the load-more row shows, the end at the first empty page) with the stored LAN
// transfer tasks, newest first. The row class and height follow the record's kind and, for
// pictures, the picture's size: sizes of cloud pictures are asked once per page, of LAN pictures
// read from the file's header.
//
// The same screen carries its controls: the title bar (side menu, the logo that puts out the
// memo, recorder and camera buttons, the right button that slides the LAN device panel in from
// the right half of its 640-point view), the bottom bar that enters edit mode to send or delete
// selected rows, and the screen status (0 side menu open, 1 normal, 2 device panel shown).
//
// At most one page request (with the picture-size request that follows it) runs at a time; a
// refresh meanwhile only re-reads the LAN tasks. Answers for another user, or after a logout,
// are dropped. LAN rows are removed only after the cloud answered a delete that mixes both.
// Main thread only.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/RefreshView.h"
#include "app/base/TwoLayerViewController.h"
#include "app/model/SendTargetPickers.h"
#include "app/timeline/SpiderRecord.h"
#include "cloud/protocol/TimeLineListener.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "cloud/protocol/model/ImageSizeInfo.h"
#include "cloud/protocol/model/TimeLine.h"
#include "platform/ui/TableView.h"

class AudioRecorderViewController;
class NetBoxFileListTableViewMoreInfoCell;
namespace ui {
class Button;
class GestureRecognizer;
class Label;
}  // namespace ui

// One entry of the timeline: a cloud batch or a LAN record (the other is null). Two entries are
// equal when they hold the same record object; sameEntry() tells whether they stand for the same
// batch (by id) or the same LAN task (by its token), which a reload makes new objects of.
struct TimelineRecord {
    std::shared_ptr<cloud::BatchRecord> batch;
    SpiderRecordPtr spider;
    bool operator==(const TimelineRecord&) const = default;
    bool isCloud() const { return batch != nullptr; }
    bool sameEntry(const TimelineRecord& other) const {
        if (batch || other.batch) return batch && other.batch && batch->mBatchId == other.batch->mBatchId;
        if (!spider || !other.spider) return spider == other.spider;
        if (!spider->mTaskInfo || !other.spider->mTaskInfo) return spider == other.spider;
        return spider->mTaskInfo->mToken == other.spider->mTaskInfo->mToken;
    }
};

class TimeLineViewController : public TwoLayerViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public cloud::TimeLineListener,
                               public RefreshViewDelegate,
                               public TransferSendDevListViewPlugDelegate,
                               public KVAlertViewDelegate {
public:
    static constexpr int32_t kPageSize = 50;
    static constexpr double kGuideRowHeight = 243;
    static constexpr double kMoreRowHeight = 50;
    static constexpr double kSlideSeconds = 0.25;
    static constexpr double kPanelOffset = -270;
    static constexpr const char* kLoggedInTitle = "QuorelKalverno";
    static constexpr const char* kLoggedOutTitle = "未登录";
    static constexpr const char* kNothingSelectedMessage = "您还没有选择任何文件！";
    static constexpr const char* kDeleteFailedMessage = "删除失败，请重试！";
    static constexpr int32_t kCameraLoginAlertTag = 1;
    static constexpr int32_t kDeleteConfirmAlertTag = 2;

    // The row class and sizes the timeline gives a record.
    enum class RowKind {
        RegularFile, SingleImage, UploadFile, Memo, Record, WebFavo,
        SpiderRegularFile, SpiderSingleImage, SpiderUploadFile, Unknown
    };
    struct RowLayout {
        RowKind kind = RowKind::Unknown;
        float thumbHeight = -1;  // -1: not set or no size known
        double height = 0;
    };
    static const char* rowClassName(RowKind kind);

    TimeLineViewController();
    ~TimeLineViewController() override;
    std::string className() const override { return "TimeLineViewController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }
    void configTitleLayer();
    void configContentLayer();
    void configBottomLayer();
    void showActivity() override;

    // ---- notifications ----
    void onLoginMessage();
    void onCancelLoginMessage();
    void onUserLogout();
    void OnRefreshNotification();
    void onCellTapNotification(const std::any& record);

    // ---- data ----
    void getDataAndShow();
    void refreshData();
    void getNextPageData();
    void getDataFromSpider();
    std::vector<TimelineRecord> sortByTimeStamp(const std::vector<TimelineRecord>& records) const;
    void refreshTableView();
    // Moves the selection onto the listed objects of the same entries (after a reload).
    void followSelection();
    static bool isSinglePicFile(const TimelineRecord& record);
    static bool isSingleRegularFile(const TimelineRecord& record);
    static float getImageHeight(const std::optional<cloud::ImageSizeInfo>& size, float fixWidth);
    RowLayout rowLayoutFor(const TimelineRecord& record);
    // The picture size of a row's first picture: of a cloud batch from the sizes received, of a
    // LAN task from the file's header.
    std::optional<cloud::ImageSizeInfo> pictureSizeOf(const TimelineRecord& record);
    bool isGettingData() const { return mIsGettingData; }

    // ---- table ----
    int numberOfRows(ui::TableView& tv, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView&, ui::IndexPath) override { return std::nullopt; }
    void scrollViewWillBeginDragging(ui::ScrollView& sv) override;
    void scrollViewDidScroll(ui::ScrollView& sv) override;
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) override;
    void refreshViewDidCallBack() override;

    // ---- answers ----
    void getRecordListRet(std::shared_ptr<cloud::TimeLine> timeLine, int32_t errCode, const std::any& userData,
                          int32_t taskId) override;
    void getImageInfoRet(const std::optional<std::vector<cloud::ImageSizeInfo>>& sizes, int32_t errCode,
                         const std::any& userData, int32_t taskId) override;
    void deleteRecordRet(const cloud::BatchRecordList& records, int32_t errCode, const std::any& userData,
                         int32_t taskId) override;

    // ---- controls, edit mode and the device panel ----
    void swipeToRight();
    void swipeToNormal();
    void setUIToNormal();
    void hideTabLayer();
    void showTabLayer();
    void TransferSendDevListViewPlugPop() override;
    void onMenuBtnClick();
    void onShowBtnClick();
    void onTransferBtnClick();
    void onTitleLayerTap();
    void onNoteBtnClick();
    void onRecordBtnClick();
    void onTakePhotoBtnClick();
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void onSwip(ui::GestureRecognizer& recognizer);
    void onBottomViewSwip(ui::GestureRecognizer& recognizer);
    void onSendMenuBtnClick();
    void onDeleteMenuBtnClick();
    void onSendBtnClick();
    void onDeleteBtnClick();
    void onRefreshBtnClick();
    void onCancelBtnClick();
    void enterEditMode(bool forSending);
    // fullReload: re-merge the lists (the right title button), else only redraw.
    void leaveEditMode(bool fullReload);
    void updateTitle();
    void updateCountLabels();
    std::string titleText() const;

    // ---- fields ----
    std::shared_ptr<ui::Button> mWriteMemoBtn;
    std::shared_ptr<ui::Button> mTakePhotoBtn;
    std::shared_ptr<ui::Button> mAudioRecordBtn;
    std::shared_ptr<ui::Button> mRightUpBtn;
    std::shared_ptr<ui::Label> mSendNumLabel;
    std::shared_ptr<ui::Label> mDeleteNumLabel;
    bool mIsTabLayerShow = false;
    std::shared_ptr<RefreshView> mRefreshView;
    ui::ViewPtr mTabLayerView;
    std::shared_ptr<ui::Button> mShowTabLayerBtn;
    std::shared_ptr<ui::TableView> mTableView;
    std::shared_ptr<NetBoxFileListTableViewMoreInfoCell> mMoreInfoCell;
    bool mDataOver = false;
    bool mIsGettingData = false;
    int32_t mCurrentPage = 0;
    std::shared_ptr<cloud::TimeLine> mTimeline;
    std::vector<SpiderRecordPtr> mSpiderRecordArray;
    std::vector<TimelineRecord> mArrayNeedToSort;
    std::vector<TimelineRecord> mSortedArray;
    std::vector<cloud::ImageSizeInfo> mImageInfoArray;
    ui::ViewPtr mBottomTouchView;
    ui::ViewPtr mBottomView;
    ui::ViewPtr mDeleteView;
    ui::ViewPtr mSendView;
    std::vector<TimelineRecord> mSelectedArray;
    bool mIsEditMode = false;
    int32_t mTimelineStatus = 1;
    std::shared_ptr<SendTargetPanel> mDevListController;
    std::shared_ptr<AudioRecorderViewController> mAudioRecorder;
    bool needOpenCamera = false;

    // The request in flight (page, picture sizes or delete), 0 for none.
    int32_t mRequestId = 0;
    int32_t mDeleteRequestId = 0;

private:
    std::shared_ptr<TimeLineViewController> self();
    void endWaiting();
    void removeRecords(std::vector<TimelineRecord> records);
    void deleteSelection();
    void slideBottomBar(bool show);
    // The first received size of each content id (the same as the first match in mImageInfoArray).
    std::unordered_map<std::string, cloud::ImageSizeInfo> mImageInfoByGcid;
    // Sizes read from LAN pictures' headers, kept until the next LAN load.
    std::map<std::string, std::optional<cloud::ImageSizeInfo>> mLocalSizes;
    // The user the kept cloud list belongs to; answers for anyone else are dropped.
    std::optional<std::string> mListedUser;
    // The LAN tasks chosen with a cloud delete, removed once the cloud has answered.
    std::vector<TimelineRecord> mPendingDelete;
};
