/*
 * Pages a cloud batch into a table whose end row drives the loading. Drawing that row posts a
 * request for the next page, the answer is merged into mBatchDetail, and the reload that follows
 * draws the end row again until mDataOver ends the cycle. A refresh restarts it at page 1, and
 * isPageLoading keeps a second request from starting meanwhile. A LAN task shares the table code
 * but sends no request. The source must be set before the view loads, because viewDidLoad chooses
 * the title and the first load by it.
 */
#include "app/timeline/BatchFileListViewController.h"

#include <cstdio>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/base/KVNotifications.h"
#include "app/base/NetBoxFileListTableViewMoreInfoCell.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/model/BatchDetail.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

namespace {

// The timeline service holds its listener until it answers; the screen is reached through a
// weak reference, so a list that was left is not kept alive by its request.
class PageListener : public cloud::TimeLineListener {
public:
    explicit PageListener(std::weak_ptr<BatchFileListViewController> screen) : mScreen(std::move(screen)) {}
    void getBatchDetailListRet(std::shared_ptr<cloud::BatchDetail> detail, int32_t errCode, const std::any& userData,
                               int32_t taskId) override {
        if (auto s = mScreen.lock()) s->getBatchDetailListRet(std::move(detail), errCode, userData, taskId);
    }

private:
    std::weak_ptr<BatchFileListViewController> mScreen;
};

}  // namespace

BatchFileListViewController::~BatchFileListViewController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    // mRequestId is above 0 only while an answer is due, since the answer, a logout and a refusal
    // each reset it to 0; a finished request is therefore not cancelled here.
    if (mRequestId > 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(mRequestId));
    if (mThumbQueue) mThumbQueue->cancelAllOperations();
}

// Counts the rows held so far, not the batch's total: after the first full page of a 120-file
// batch this is 50. A LAN task without task info counts as 0.
int32_t BatchFileListViewController::fileCount() const {
    if (mSpiderRecord) return mSpiderRecord->mTaskInfo ? static_cast<int32_t>(mSpiderRecord->mTaskInfo->mFileInfoList.size()) : 0;
    return mBatchDetail ? static_cast<int32_t>(mBatchDetail->mFileArray.size()) : 0;
}

void BatchFileListViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto me = selfPtr();
    // Made here rather than in a constructor because selfPtr needs a shared_ptr to own the screen
    // already.
    mListener = std::make_shared<PageListener>(me);
    mThumbQueue = std::make_shared<core::OperationQueue>();
    if (mBatchRecord) {
        std::weak_ptr<BatchFileListViewController> weak = me;
        // The view can load again after viewDidUnload; removing the earlier registration first
        // keeps one logout from being handled twice.
        core::NotificationCenter::defaultCenter().removeObserver(this, kUserLogoutNotification);
        core::NotificationCenter::defaultCenter().addObserver(kUserLogoutNotification, [weak](const core::Notification&) {
            if (auto s = weak.lock()) s->onUserLogout();
        }, this);
    }

    char title[64];
    if (mBatchRecord) {
        std::string count;
        if (auto netdisk = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(mBatchRecord)) count = netdisk->mNumFile;
        setTitleLayerTitle(count + countWord());
    } else {
        std::snprintf(title, sizeof title, "%d%s", fileCount(), countWord());
        setTitleLayerTitle(title);
        // All LAN files are known already, so the end row is drawn as finished and posts no page
        // request.
        mDataOver = true;
    }

    const double titleHeight = titleLayerViewSize.height;
    auto back = ui::Button::buttonWithType(ui::ButtonType::Custom);
    back->setFrame(ui::Rect(6, (titleHeight - 37) / 2, 50, 37));
    back->setBackgroundImageNamed("setting_back_normal", ui::Normal);
    back->setBackgroundImageNamed("setting_back_hover", ui::Highlighted);
    back->addTarget(me, &BatchFileListViewController::onMenuBtnClick, ui::TouchUpInside);
    titleLayerView->addSubview(back);

    mTableView = ui::TableView::create(ui::Rect(0, 0, 320, 416), ui::TableViewStyle::Plain);
    mTableView->setBackgroundColor(ui::Color::clear());
    mTableView->separatorStyle = ui::CellSeparatorStyle::None;
    mTableView->setDataSource(me);
    mTableView->setTableDelegate(me);
    contentLayerView->addSubview(mTableView);

    mRefreshView = RefreshView::init();
    mRefreshView->setupWithOwner(mTableView, me);

    if (mSpiderRecord) return;
    // Must be set before refreshData, which then shows the activity indicator in place of the
    // pull-down header's spinner.
    isFirstLoad = true;
    refreshData();
}

void BatchFileListViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mTableView.reset();
    mMoreInfoCell.reset();
    mRefreshView.reset();
}

void BatchFileListViewController::onUserLogout() {
    if (mRequestId > 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(mRequestId));
    mRequestId = 0;
    isPageLoading = false;
    if (mRefreshView && mRefreshView->isLoading()) mRefreshView->stopLoading();
    hideActivity();
    if (mMoreInfoCell) mMoreInfoCell->endWait();
    mListedUser.reset();
    mBatchDetail.reset();
    mCurrentPage = 0;
    // A getNextPageData posted before the logout may still be waiting in the run loop; it tests
    // this flag and then does nothing, so no login alert appears by itself.
    mDataOver = true;
    if (mTableView) mTableView->reloadData();
}

void BatchFileListViewController::showNotLoggedInAlert() {
    KVAlertView::initWithTitle("登陆提示", "请登陆后再刷新", {}, "确定", std::nullopt)->show();
}

// The login test comes before any state changes, so a refused refresh leaves the rows and the page
// position as they were. The old rows also stay on screen until page 1 arrives and replaces them.
void BatchFileListViewController::refreshData() {
    if (!CKSystem::isLoged()) {
        showNotLoggedInAlert();
        return;
    }
    if (isFirstLoad) {
        showActivity();
        isFirstLoad = false;
    } else if (mRefreshView) {
        mRefreshView->startLoading();
    }
    mCurrentPage = 0;
    mDataOver = false;
    getDataAndShow();
}

void BatchFileListViewController::getNextPageData() {
    if (!CKSystem::isLoged()) {
        showNotLoggedInAlert();
        return;
    }
    if (mMoreInfoCell) mMoreInfoCell->beginWait();
    getDataAndShow();
}

// mCurrentPage counts the pages already merged, so 0 asks for page 1 and 2 asks for page 3. It
// moves only when an answer is accepted, so a failed page is asked for again next time.
void BatchFileListViewController::getDataAndShow() {
    if (isPageLoading || !mBatchRecord) return;
    isPageLoading = true;
    ++mPageRequests;
    mListedUser = CKSystem::getUserId();
    mRequestId = cloud::CkFeedBox::instance().getBatchDetailList(mBatchRecord->mBatchId, mCurrentPage + 1, {},
                                                                 mListener);
    if (mRequestId <= 0) {
        // Refused at once: nothing will answer, so nothing stays outstanding.
        isPageLoading = false;
        mRequestId = 0;
    }
}

// The waiting state is cleared before any early return; otherwise a failed or dropped answer would
// leave isPageLoading set and block every later page.
void BatchFileListViewController::getBatchDetailListRet(std::shared_ptr<cloud::BatchDetail> detail, int32_t errCode,
                                                        const std::any&, int32_t) {
    mRequestId = 0;
    if (mRefreshView && mRefreshView->isLoading()) mRefreshView->stopLoading();
    hideActivity();
    if (mMoreInfoCell) mMoreInfoCell->endWait();
    isPageLoading = false;
    if (errCode != 0) {
        KV_LOG("batch page failed: %d", errCode);
        return;
    }
    // A page asked before a logout, or for another user, lists nothing of the one logged in now.
    if (!CKSystem::isLoged() || CKSystem::getUserId() != mListedUser) return;
    ++mCurrentPage;
    // Taken from this page alone, before the merge below adds it to the running sum. With pages of
    // 50, 50 and 7 the sum ends at 107, and only the page's own 7 shows that the list is over. A
    // missing detail counts as 0 and ends the list too.
    const int32_t reported = detail ? detail->mNumFile : 0;
    if (mCurrentPage == 1 || !mBatchDetail) {
        mBatchDetail = detail ? detail : std::make_shared<cloud::BatchDetail>();
    } else if (detail) {
        mBatchDetail->mNumFile += detail->mNumFile;
        mBatchDetail->mFileArray.insert(mBatchDetail->mFileArray.end(), detail->mFileArray.begin(),
                                        detail->mFileArray.end());
    }
    // A short page of 10 or more does not end the list: 60 files arrive as 50 and 10, then a third
    // page reporting 0 sets the flag.
    if (reported <= kLastPageAtMost) mDataOver = true;
    if (mTableView) mTableView->reloadData();
}

void BatchFileListViewController::onMenuBtnClick() {
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) nav = navigationController();
    if (nav) nav->popViewControllerAnimated(true);
}

void BatchFileListViewController::refreshViewDidCallBack() {
    // refreshData sets mCurrentPage to 0 before getDataAndShow tests isPageLoading, so the test is
    // needed here as well. Without it, a page 3 still on its way would be counted as page 1 and
    // replace the whole list.
    if (isPageLoading || !mBatchRecord) return;
    refreshData();
}

// ---- table ----

int BatchFileListViewController::numberOfRows(ui::TableView&, int) {
    if (mSpiderRecord) return fileCount() + 1;
    // No end row exists before the first answer, so page 1 is asked for by refreshData and not by
    // the table.
    if (!mBatchDetail) return 0;
    if (hidesEmptyCloudList() && mBatchDetail->mNumFile == 0) return 0;
    return fileCount() + 1;
}

double BatchFileListViewController::heightForRow(ui::TableView&, ui::IndexPath) { return rowHeight(); }

std::shared_ptr<ui::TableViewCell> BatchFileListViewController::cellForRow(ui::TableView& tv, ui::IndexPath path) {
    // Rows start at 0, so with 3 files rows 0 to 2 show files and row 3 is the end row.
    if (path.row >= fileCount()) {
        // The end row is kept as a member so that getNextPageData and the answer can start and
        // stop its waiting state outside this method.
        if (!mMoreInfoCell) {
            mMoreInfoCell = std::dynamic_pointer_cast<NetBoxFileListTableViewMoreInfoCell>(
                tv.dequeueReusableCell(kEndRowIdentifier));
            if (!mMoreInfoCell)
                mMoreInfoCell =
                    NetBoxFileListTableViewMoreInfoCell::initWithStyle(ui::TableViewCellStyle::Default, kEndRowIdentifier);
        }
        if (mDataOver) {
            mMoreInfoCell->makeNomoreUI();
        } else {
            mMoreInfoCell->makeNormalUI();
            // Asked once the table has finished laying out the row that shows.
            std::weak_ptr<BatchFileListViewController> weak = selfPtr();
            core::RunLoop::main().post([weak] {
                // mDataOver is tested again because a logout or a last page may come between the
                // post and this run. Several posts for one page are harmless, as getDataAndShow
                // ignores those made while a request is out.
                if (auto s = weak.lock(); s && !s->mDataOver) s->getNextPageData();
            });
        }
        return mMoreInfoCell;
    }
    return fileRow(tv, static_cast<size_t>(path.row));
}

// The table reports scrolling to this screen as its delegate, so the three scroll methods pass it
// on to the refresh header, which is null after viewDidUnload.
void BatchFileListViewController::scrollViewWillBeginDragging(ui::ScrollView& sv) {
    if (mRefreshView) mRefreshView->scrollViewWillBeginDragging(sv);
}
void BatchFileListViewController::scrollViewDidScroll(ui::ScrollView& sv) {
    if (mRefreshView) mRefreshView->scrollViewDidScroll(sv);
}
void BatchFileListViewController::scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) {
    if (mRefreshView) mRefreshView->scrollViewDidEndDragging(sv, willDecelerate);
}
