/*
 * Merges two sources into one table, newest first: cloud batches, fetched a page at a time, and
 * LAN transfer records, read from the local task list. Both are gathered by refreshTableView into
 * mSortedArray, the one array from which the row count, heights and cells are answered. A cloud
 * load runs in up to two steps, the record page and then the sizes of its pictures; both use
 * mRequestId, and mIsGettingData stays true across them so that no second load starts meanwhile.
 * Drawing the last row is what asks for the next page. Answers are matched by request id, so
 * setting the id to 0 is enough to make a late one be ignored.
 */
#include "app/timeline/TimeLineViewController.h"

#include <algorithm>
#include <cstdlib>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/NetBoxFileListTableViewMoreInfoCell.h"
#include "app/model/SendTargetPickers.h"
#include "app/timeline/MemoCell.h"
#include "app/timeline/RecordCell.h"
#include "app/timeline/RegularFileCell.h"
#include "app/timeline/SingleImageCell.h"
#include "app/timeline/SpiderRegularFileCell.h"
#include "app/timeline/SpiderSingleImageCell.h"
#include "app/timeline/SpiderUploadFileCell.h"
#include "app/timeline/UploadFileCell.h"
#include "app/timeline/WebFavoCell.h"
#include "cloud/protocol/CkFeedBox.h"
#include "common/KVFileUtility.h"
#include "lan/LwSpider.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

// A record with neither part gets -1, which places it after every entry with a non-negative time.
int64_t timeOf(const TimelineRecord& r) {
    if (r.batch) return r.batch->mBatchTime;
    if (r.spider) return r.spider->mTime;
    return -1;
}

// Used to break ties in the sort. A LAN record without task info yields an empty id and so comes
// first among LAN records of the same time.
std::string idOf(const TimelineRecord& r) {
    if (r.batch) return r.batch->mBatchId;
    if (r.spider && r.spider->mTaskInfo) return r.spider->mTaskInfo->mToken.getInnerToken();
    return {};
}

// The kind's place among records of one time: cloud batches, then LAN records, then anything else.
int kindRank(const TimelineRecord& r) { return r.batch ? 0 : r.spider ? 1 : 2; }

// Accepts null, so callers can pass the spider part of any record without checking it; no record
// and no task both read as no files.
std::vector<LwFileInfoPtr> filesOf(const SpiderRecordPtr& r) {
    if (!r || !r->mTaskInfo) return {};
    return r->mTaskInfo->files();
}

std::string nameOfFirstFile(const cloud::NetdiskBatchRecord& b) {
    if (b.mFileRecordArray.empty() || !b.mFileRecordArray.front()) return {};
    return core::files::lastPathComponent(b.mFileRecordArray.front()->mPath);
}

}  // namespace

// The name doubles as the reuse identifier in cellForRow, so each kind must keep its own string: a
// shared one would hand a row of one class to an entry that needs another.
const char* TimeLineViewController::rowClassName(RowKind kind) {
    switch (kind) {
        case RowKind::RegularFile: return "RegularFileCell";
        case RowKind::SingleImage: return "SingleImageCell";
        case RowKind::UploadFile: return "UploadFileCell";
        case RowKind::Memo: return "MemoCell";
        case RowKind::Record: return "RecordCell";
        case RowKind::WebFavo: return "WebFavoCell";
        case RowKind::SpiderRegularFile: return "SpiderRegularFileCell";
        case RowKind::SpiderSingleImage: return "SpiderSingleImageCell";
        case RowKind::SpiderUploadFile: return "SpiderUploadFileCell";
        case RowKind::Unknown: break;
    }
    return "TimeLineViewCell";
}

TimeLineViewController::TimeLineViewController() { mTimelineStatus = 1; }

// Observers are registered with this object as their key, so one call removes them all. The panel
// is told here only if viewDidUnload has not already told and released it.
TimeLineViewController::~TimeLineViewController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    if (mDevListController) mDevListController->OutsideviewWillDisappear();
}

// Needs a shared_ptr that already owns the object, so it cannot be used in the constructor or
// destructor; the observers and delegates are therefore set up when the view loads.
std::shared_ptr<TimeLineViewController> TimeLineViewController::self() {
    return std::static_pointer_cast<TimeLineViewController>(shared_from_this());
}

// ---- building the screen ----

void TimeLineViewController::loadView() {
    TwoLayerViewController::loadView();
    // Twice the screen's width: the device panel lives in the right half.
    view()->setFrame(ui::Rect(0, 0, 640, 460));
    view()->setBackgroundColor(ui::Color::clear());
}

void TimeLineViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    // The root is twice the screen's width; the stack fits it to the screen, which must not
    // squeeze the layers of the left half.
    titleLayerView->setAutoresizingMask(0);
    contentLayerView->setAutoresizingMask(0);
    configTitleLayer();
    configContentLayer();
    configBottomLayer();
    mArrayNeedToSort.clear();
    mSpiderRecordArray.clear();
    mSelectedArray.clear();
    mImageInfoArray.clear();
    mImageInfoByGcid.clear();
    // LAN records need neither login nor network, so they are listed at once, before any cloud
    // answer.
    getDataFromSpider();
    refreshTableView();
    if (CKSystem::isLoged()) {
        mCurrentPage = 0;
        mDataOver = false;
        showActivity();
        // Set before the request goes out: if the last row is drawn in the meantime, its
        // getNextPageData returns at once instead of asking for the same page.
        mIsGettingData = true;
        getDataAndShow();
    } else {
        // Without a login there is nothing to page through, so the last row shows its end state.
        mDataOver = true;
    }

    // The observers hold only a weak reference; a strong one would let the notification centre
    // keep the controller alive.
    std::weak_ptr<TimeLineViewController> weak = self();
    auto& nc = core::NotificationCenter::defaultCenter();
    // Both roads that end a login (the login screen's, and the re-login after an expired
    // session) change what this page shows.
    for (const char* name : {kLoginSucceedMessage, kSessionExpireReloginSucceedMessage}) {
        nc.addObserver(name, [weak](const core::Notification&) {
            if (auto s = weak.lock()) s->onLoginMessage();
        }, this);
    }
    nc.addObserver("LOGIN_CANCEL_MESSAGE", [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->onCancelLoginMessage();
    }, this);
    nc.addObserver("USER_LOGOUT_NOTIFICATION", [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->onUserLogout();
    }, this);
    nc.addObserver(kTimelineRefreshNotification, [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->OnRefreshNotification();
    }, this);
    nc.addObserver(kTimelineCellTapNotification, [weak](const core::Notification& n) {
        if (auto s = weak.lock()) s->onCellTapNotification(n.object);
    }, this);
    mIsEditMode = false;

    mDevListController = SendTargetPickers::makeDevicePanel();
    mDevListController->toSendFileList.mFileType = 0;
    mDevListController->delegate = std::static_pointer_cast<TransferSendDevListViewPlugDelegate>(self());
    // Placed from x = 320, just beyond the screen's width, in the right half of the 640-wide root
    // view.
    mDevListController->view()->setFrame(ui::Rect(320, 0, 320, 460));
    view()->addSubview(mDevListController->view());

    for (unsigned direction : {unsigned(ui::SwipeLeft), unsigned(ui::SwipeRight)}) {
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>();
        swipe->direction = direction;
        swipe->addTarget(self(), &TimeLineViewController::onSwip);
        mTableView->addGestureRecognizer(swipe);
    }
}

void TimeLineViewController::viewDidUnload() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    if (mRequestId > 0) cloud::CkFeedBox::instance().cancel(uint32_t(mRequestId));
    if (mDeleteRequestId > 0) cloud::CkFeedBox::instance().cancel(uint32_t(mDeleteRequestId));
    // Answers are accepted only when their id equals the stored one, so with 0 here an answer
    // already under way no longer matches.
    mRequestId = mDeleteRequestId = 0;
    // The cancelled request will not clear this flag any more, and while it is true refreshData
    // and getNextPageData start nothing.
    mIsGettingData = false;
    mWriteMemoBtn.reset();
    mTakePhotoBtn.reset();
    mAudioRecordBtn.reset();
    mRightUpBtn.reset();
    mSendNumLabel.reset();
    mDeleteNumLabel.reset();
    mRefreshView.reset();
    mTabLayerView.reset();
    mShowTabLayerBtn.reset();
    mTableView.reset();
    mMoreInfoCell.reset();
    mBottomTouchView.reset();
    mBottomView.reset();
    mDeleteView.reset();
    mSendView.reset();
    if (mDevListController) mDevListController->OutsideviewWillDisappear();
    mDevListController.reset();
    mAudioRecorder.reset();
    TwoLayerViewController::viewDidUnload();
}

void TimeLineViewController::showActivity() {
    TwoLayerViewController::showActivity();
    // The screen's own indicator sits at the middle of the screen, not of its double-width view.
    if (mActivityIndicator) mActivityIndicator->setCenter(ui::Point{160, 230});
}

void TimeLineViewController::configContentLayer() {
    mTableView = ui::TableView::create(ui::Rect(0, 0, 320, 416));
    mTableView->setBackgroundColor(ui::Color::clear());
    mTableView->separatorStyle = ui::CellSeparatorStyle::None;
    mTableView->setDataSource(self());
    mTableView->setTableDelegate(self());
    contentLayerView->addSubview(mTableView);
    // The table's scroll callbacks below are forwarded to this view, and its callback,
    // refreshViewDidCallBack, ends in refreshData.
    mRefreshView = RefreshView::init();
    mRefreshView->setupWithOwner(mTableView, self());
}

// ---- notifications ----

void TimeLineViewController::onLoginMessage() {
    setTitleLayerTitle(kLoggedInTitle);
    // The logged-out state marks the list as complete. Clearing the mark here lets the last row
    // ask for pages again even if refreshData only redraws because a request is running.
    mDataOver = false;
    refreshData();
}

void TimeLineViewController::onCancelLoginMessage() { needOpenCamera = false; }

void TimeLineViewController::onUserLogout() {
    setTitleLayerTitle(kLoggedOutTitle);
    // What was asked for the last user is of no use any more.
    auto& box = cloud::CkFeedBox::instance();
    if (mRequestId > 0) box.cancel(uint32_t(mRequestId));
    if (mDeleteRequestId > 0) {
        box.cancel(uint32_t(mDeleteRequestId));
        mPendingDelete.clear();
    }
    mRequestId = mDeleteRequestId = 0;
    // The answer that would have ended the waiting state is now ignored, so it is ended here.
    endWaiting();
    mDataOver = true;
    mTimeline.reset();
    mListedUser.reset();
    // Only cloud entries leave the selection: LAN records do not depend on the account and stay
    // listed and selected.
    std::erase_if(mSelectedArray, [](const TimelineRecord& r) { return r.isCloud(); });
    updateCountLabels();
    mSpiderRecordArray.clear();
    mArrayNeedToSort.clear();
    getDataFromSpider();
    refreshTableView();
}

void TimeLineViewController::OnRefreshNotification() {
    mDataOver = false;
    refreshData();
}

// ---- data ----

void TimeLineViewController::getDataAndShow() {
    // Remembered so that getRecordListRet can drop a page if another user is logged in by the time
    // it arrives.
    mListedUser = CKSystem::getUserId();
    // mCurrentPage counts the pages received so far and the service counts from 1: with 0
    // received, page 1 is asked for.
    mRequestId = cloud::CkFeedBox::instance().getRecordList(mCurrentPage + 1, {}, self());
    // An id of 0 or less means that the request did not start. No answer will follow, so the
    // waiting state must end here or paging would stay blocked.
    if (mRequestId <= 0) {
        mRequestId = 0;
        endWaiting();
    }
}

// LAN records are read again in either case. The cloud list is reloaded only when logged in and
// idle; otherwise the table is redrawn from what is held now. When a reload starts, the redraw
// waits for the answer.
void TimeLineViewController::refreshData() {
    getDataFromSpider();
    if (CKSystem::isLoged() && !mIsGettingData) {
        mIsGettingData = true;
        // Going back to 0 makes the next answer count as page 1, which replaces the held timeline
        // instead of being appended to it.
        mCurrentPage = 0;
        mDataOver = false;
        if (mRefreshView) mRefreshView->startLoading();
        getDataAndShow();
    } else {
        refreshTableView();
    }
}

// Called each time the last row is drawn, hence the guard against a load already running. The page
// counter is left alone: it moves only when a page arrives, so a failed page is asked for again.
void TimeLineViewController::getNextPageData() {
    if (!CKSystem::isLoged() || mIsGettingData) return;
    mIsGettingData = true;
    if (mMoreInfoCell) mMoreInfoCell->beginWait();
    getDataAndShow();
}

void TimeLineViewController::getDataFromSpider() {
    mSpiderRecordArray.clear();
    // The cache also remembers files whose size could not be read. Emptying it with each new list
    // gives such a file, perhaps still being received at the time, another chance.
    mLocalSizes.clear();
    for (const auto& task : LwSpider::defaultSpider().getTaskList()) {
        auto record = SpiderRecord::withTask(task);
        KV_LOG("%lld", static_cast<long long>(record->mTime));
        mSpiderRecordArray.push_back(record);
    }
}

// Works on a copy. For example, a LAN record at 700, a cloud batch at 500 and a LAN record at 500
// come out in exactly that order: 700 is newest, and at 500 the batch has the lower rank.
std::vector<TimelineRecord> TimeLineViewController::sortByTimeStamp(const std::vector<TimelineRecord>& records) const {
    std::vector<TimelineRecord> sorted = records;
    // A strict order: newest first; at one time cloud batches before LAN records, then by id.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TimelineRecord& a, const TimelineRecord& b) {
        const int64_t ta = timeOf(a), tb = timeOf(b);
        if (ta != tb) return ta > tb;
        if (kindRank(a) != kindRank(b)) return kindRank(a) < kindRank(b);
        return idOf(a) < idOf(b);
    });
    return sorted;
}

void TimeLineViewController::refreshTableView() {
    mArrayNeedToSort.clear();
    if (mTimeline) {
        for (const auto& batch : mTimeline->mBatchArray) {
            // Null batches are left out, so each record in the sorted list has either a batch or a
            // LAN record behind it.
            if (batch) mArrayNeedToSort.push_back({batch, nullptr});
        }
    }
    for (const auto& record : mSpiderRecordArray) mArrayNeedToSort.push_back({nullptr, record});
    mSortedArray = sortByTimeStamp(mArrayNeedToSort);
    // Must run after the sort and before the reload: cellForRow looks up the selection by the
    // record objects of the new list.
    followSelection();
    if (mTableView) mTableView->reloadData();
}

void TimeLineViewController::followSelection() {
    // A reload makes new record objects: the selection moves to the new objects of the same
    // entries, and lets go of entries no longer listed, so rows and counts agree.
    std::vector<TimelineRecord> kept;
    for (const auto& chosen : mSelectedArray) {
        auto it = std::find_if(mSortedArray.begin(), mSortedArray.end(),
                               [&chosen](const TimelineRecord& r) { return chosen.sameEntry(r); });
        // The second test keeps an entry from being counted twice when two selected records lead
        // to the same listed one.
        if (it != mSortedArray.end() && std::find(kept.begin(), kept.end(), *it) == kept.end()) kept.push_back(*it);
    }
    // Each selected record adds at most one entry to kept, so the size alone tells whether any was
    // lost.
    const bool changed = kept.size() != mSelectedArray.size();
    mSelectedArray = std::move(kept);
    if (changed) updateCountLabels();
}

// True for one picture or one video; videos share the picture row.
bool TimeLineViewController::isSinglePicFile(const TimelineRecord& record) {
    if (auto netdisk = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(record.batch)) {
        // The batch's own count decides, not the length of its file list. atoi turns text without
        // a leading number into 0, so such a batch is not single and gets the multi-file row.
        if (std::atoi(netdisk->mNumFile.c_str()) != 1 || netdisk->mFileRecordArray.empty()) return false;
        const std::string name = nameOfFirstFile(*netdisk);
        return KVFileUtility::isImageFile(name) || KVFileUtility::isVedioFile(name);
    }
    if (record.spider) {
        const auto files = filesOf(record.spider);
        if (files.size() != 1) return false;
        return KVFileUtility::isImageFile(files.front()->mName) || KVFileUtility::isVedioFile(files.front()->mName);
    }
    return false;
}

// Not the opposite of isSinglePicFile: with no files or several, both are false, and rowLayoutFor
// then picks the multi-file row.
bool TimeLineViewController::isSingleRegularFile(const TimelineRecord& record) {
    if (auto netdisk = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(record.batch)) {
        if (std::atoi(netdisk->mNumFile.c_str()) != 1 || netdisk->mFileRecordArray.empty()) return false;
        const std::string name = nameOfFirstFile(*netdisk);
        return !KVFileUtility::isImageFile(name) && !KVFileUtility::isVedioFile(name);
    }
    if (record.spider) {
        const auto files = filesOf(record.spider);
        if (files.size() != 1) return false;
        return !KVFileUtility::isImageFile(files.front()->mName) && !KVFileUtility::isVedioFile(files.front()->mName);
    }
    return false;
}

// Shrinks to the given width but never enlarges. At width 274, a 1024 x 768 picture gives 768 *
// 274 / 1024 = 205.5, while a 200 x 150 one keeps 150. A width of 0 takes the early return too, so
// it never becomes a divisor.
float TimeLineViewController::getImageHeight(const std::optional<cloud::ImageSizeInfo>& size, float fixWidth) {
    if (!size) return 0;
    if (size->mWidth <= fixWidth) return float(size->mHeight);
    return float(double(size->mHeight) * double(fixWidth) / double(size->mWidth));
}

// Cloud sizes come only from the answers stored by getImageInfoRet; LAN sizes are read from the
// local file on first use. No value means the size is not known, and the row then takes its fixed
// height.
std::optional<cloud::ImageSizeInfo> TimeLineViewController::pictureSizeOf(const TimelineRecord& record) {
    if (auto netdisk = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(record.batch)) {
        if (netdisk->mFileRecordArray.empty() || !netdisk->mFileRecordArray.front()) return std::nullopt;
        const auto& first = *netdisk->mFileRecordArray.front();
        if (first.mThumbnailUrl.empty()) return std::nullopt;
        auto it = mImageInfoByGcid.find(first.mGCID);
        if (it == mImageInfoByGcid.end()) return std::nullopt;
        return it->second;
    }
    const auto files = filesOf(record.spider);
    if (files.empty()) return std::nullopt;
    const std::string& path = files.front()->mLocalPath;
    auto cached = mLocalSizes.find(path);
    // A remembered failure counts as a hit as well. Heights and cells both ask for this size, so
    // without the cache the file would be opened again for each of them.
    if (cached != mLocalSizes.end()) return cached->second;
    // Only the header is read: the size is all the row needs.
    std::optional<cloud::ImageSizeInfo> size;
    if (!path.empty()) {
        if (auto info = gfx::Image::probeFile(path)) {
            cloud::ImageSizeInfo s;
            s.mWidth = info->displayWidth();
            s.mHeight = info->displayHeight();
            size = s;
        }
    }
    mLocalSizes.emplace(path, size);
    return size;
}

// Both heightForRow and cellForRow use this, so the height reserved for a row and the card drawn
// in it come from the same choice. Any change to a row's kind or height belongs here.
TimeLineViewController::RowLayout TimeLineViewController::rowLayoutFor(const TimelineRecord& record) {
    RowLayout layout;
    auto fitted = [&](float width) {
        auto size = pictureSizeOf(record);
        // The -1 for an unknown size stays below the 181 limit, so it selects the fixed height,
        // and it matches the starting value of mThumbHeight in the row.
        return size ? getImageHeight(size, width) : -1.0f;
    };
    if (auto netdisk = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(record.batch)) {
        if (isSingleRegularFile(record)) {
            layout = {RowKind::RegularFile, -1, 75};
        } else if (isSinglePicFile(record)) {
            const float h = fitted(274);
            // From 181 up the row grows with the picture: a fitted height of 205.5 gives 261.5. A
            // lower or unknown one gives the fixed 252.
            layout = {RowKind::SingleImage, h, h >= 181 ? double(h) + 56 : 252};
        } else {
            // Reached with several files and also with none. A first picture of 1000 x 800 fits to
            // 220.8 at width 276 and gives a row of 297.8.
            const float h = fitted(276);
            if (h != -1) KV_LOG("height:%f", double(h));
            layout = {RowKind::UploadFile, h, h >= 181 ? double(h) + 77 : 261.5};
        }
    } else if (std::dynamic_pointer_cast<cloud::MemoBatchRecord>(record.batch)) {
        layout = {RowKind::Memo, -1, 158};
    } else if (std::dynamic_pointer_cast<cloud::AudioBatchRecord>(record.batch)) {
        layout = {RowKind::Record, -1, 82};
    } else if (std::dynamic_pointer_cast<cloud::WebfavoBatchRecord>(record.batch)) {
        layout = {RowKind::WebFavo, -1, 280};
    } else if (record.spider) {
        if (isSingleRegularFile(record)) {
            layout = {RowKind::SpiderRegularFile, -1, 82};
        } else if (isSinglePicFile(record)) {
            const float h = fitted(274);
            layout = {RowKind::SpiderSingleImage, h, h >= 181 ? double(h) + 56 : 252};
        } else {
            const float h = fitted(276);
            layout = {RowKind::SpiderUploadFile, h, h >= 181 ? double(h) + 77 : 261.5};
        }
    }
    return layout;
}

// ---- table ----

int TimeLineViewController::numberOfRows(ui::TableView&, int) {
    // An empty timeline shows three guide rows and no last row for more, so in this state the
    // table itself does not ask for a page.
    if (mSortedArray.empty()) return 3;
    return int(mSortedArray.size()) + 1;
}

double TimeLineViewController::heightForRow(ui::TableView&, ui::IndexPath path) {
    if (mSortedArray.empty()) return kGuideRowHeight;
    // The index just past the records is the extra last row counted in numberOfRows.
    if (size_t(path.row) >= mSortedArray.size()) return kMoreRowHeight;
    return rowLayoutFor(mSortedArray[size_t(path.row)]).height;
}

std::shared_ptr<ui::TableViewCell> TimeLineViewController::cellForRow(ui::TableView& tv, ui::IndexPath path) {
    if (mSortedArray.empty()) {
        static const char* const kGuides[] = {"fp_add_memo", "fp_add_record", "fp_add_photo"};
        auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "");
        cell->selectionStyle = ui::CellSelectionStyle::None;
        cell->setBackgroundColor(ui::Color::clear());
        cell->contentView()->setBackgroundColor(ui::Color::clear());
        auto back = ui::ImageView::create(ui::Rect(13, 10, 294, 231));
        back->setImageNamed("single_image_bg.png");
        auto guide = ui::ImageView::create(ui::Rect(6, 5, 281.5, 186));
        // The clamp keeps the index inside the three names whatever row number arrives.
        guide->setImageNamed(std::string(kGuides[std::clamp(path.row, 0, 2)]) + ".png");
        back->addSubview(guide);
        cell->contentView()->addSubview(back);
        return cell;
    }
    if (size_t(path.row) >= mSortedArray.size()) {
        auto more = std::dynamic_pointer_cast<NetBoxFileListTableViewMoreInfoCell>(tv.dequeueReusableCell("morecell"));
        if (!more) more = NetBoxFileListTableViewMoreInfoCell::initWithStyle(ui::TableViewCellStyle::Default, "morecell");
        // Must be stored before getNextPageData below, which starts the waiting sign through this
        // member; endWaiting later stops it the same way.
        mMoreInfoCell = more;
        more->selectionStyle = ui::CellSelectionStyle::None;
        if (!mDataOver) {
            more->makeNormalUI();
            // This drives the paging: the answer reloads the table, and if the last row is drawn
            // again it asks for the following page, until mDataOver is set. The normal look is set
            // first because this call may switch the row to waiting.
            getNextPageData();
        } else {
            more->makeNomoreUI();
        }
        return more;
    }

    const TimelineRecord& record = mSortedArray[size_t(path.row)];
    const RowLayout layout = rowLayoutFor(record);
    const std::string identifier = rowClassName(layout.kind);
    auto cell = std::dynamic_pointer_cast<TimeLineViewCell>(tv.dequeueReusableCell(identifier));
    if (!cell) {
        const auto style = ui::TableViewCellStyle::Default;
        switch (layout.kind) {
            case RowKind::RegularFile: cell = RegularFileCell::initWithStyle(style, identifier); break;
            case RowKind::SingleImage: cell = SingleImageCell::initWithStyle(style, identifier); break;
            case RowKind::UploadFile: cell = UploadFileCell::initWithStyle(style, identifier); break;
            case RowKind::Memo: cell = MemoCell::initWithStyle(style, identifier); break;
            case RowKind::Record: cell = RecordCell::initWithStyle(style, identifier); break;
            case RowKind::WebFavo: cell = WebFavoCell::initWithStyle(style, identifier); break;
            case RowKind::SpiderRegularFile: cell = SpiderRegularFileCell::initWithStyle(style, identifier); break;
            case RowKind::SpiderSingleImage: cell = SpiderSingleImageCell::initWithStyle(style, identifier); break;
            case RowKind::SpiderUploadFile: cell = SpiderUploadFileCell::initWithStyle(style, identifier); break;
            case RowKind::Unknown: cell = ui::make<TimeLineViewCell>(style, identifier); break;
        }
        cell->setBackgroundColor(ui::Color::clear());
        cell->contentView()->setBackgroundColor(ui::Color::clear());
    }
    cell->selectionStyle = ui::CellSelectionStyle::None;
    // Has to come before the setters and the launch: on a reused row it clears what the previous
    // entry left.
    cell->resetUI();
    const bool fileRow = layout.kind == RowKind::RegularFile || layout.kind == RowKind::SingleImage ||
                         layout.kind == RowKind::UploadFile || layout.kind == RowKind::SpiderRegularFile ||
                         layout.kind == RowKind::SpiderSingleImage || layout.kind == RowKind::SpiderUploadFile;
    // Passed on even when it is -1, so a reused picture row does not keep the height of its
    // previous entry.
    if (fileRow) cell->setThumbHeight(layout.thumbHeight);
    cell->setMIsSelected(std::find(mSelectedArray.begin(), mSelectedArray.end(), record) != mSelectedArray.end());
    cell->setMIsEditMode(mIsEditMode);
    // The launch comes last because the row draws its card from the height, selection and edit
    // mode set above.
    if (record.batch) cell->launchWithBatchRecord(record.batch);
    else cell->launchWithSpiderRecord(record.spider);
    return cell;
}

void TimeLineViewController::scrollViewWillBeginDragging(ui::ScrollView& sv) {
    // In edit mode only the tab layer is hidden, so scrolling does not end the editing.
    if (mIsEditMode) hideTabLayer();
    else setUIToNormal();
    if (mRefreshView) mRefreshView->scrollViewWillBeginDragging(sv);
}

void TimeLineViewController::scrollViewDidScroll(ui::ScrollView& sv) {
    if (mRefreshView) mRefreshView->scrollViewDidScroll(sv);
}

void TimeLineViewController::scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) {
    if (mRefreshView) mRefreshView->scrollViewDidEndDragging(sv, willDecelerate);
}

void TimeLineViewController::refreshViewDidCallBack() { refreshData(); }

// ---- answers ----

void TimeLineViewController::endWaiting() {
    // The load may have been started by the first display, a pull or the last row. Which one is
    // not recorded, so every waiting sign is ended; the checks allow for views that are already
    // released.
    mIsGettingData = false;
    hideActivity();
    if (mRefreshView && mRefreshView->isLoading()) mRefreshView->stopLoading();
    if (mMoreInfoCell) mMoreInfoCell->endWait();
}

void TimeLineViewController::getRecordListRet(std::shared_ptr<cloud::TimeLine> page, int32_t errCode, const std::any&,
                                              int32_t taskId) {
    KV_LOG("getRecordListRet");
    // Drops answers to requests that were cancelled or replaced.
    if (taskId != mRequestId) return;
    mRequestId = 0;
    // On failure or a change of user the held list stays as it is and the page counter does not
    // move.
    if (errCode != 0 || !CKSystem::isLoged() || CKSystem::getUserId() != mListedUser) {
        endWaiting();
        return;
    }
    // Success without a page is treated as an empty page, which marks the end of the list below.
    if (!page) page = std::make_shared<cloud::TimeLine>();
    ++mCurrentPage;
    if (mCurrentPage == 1) {
        mTimeline = page;
        // A reloaded first page starts with nothing selected; for later pages followSelection
        // carries the selection over.
        mSelectedArray.clear();
        updateCountLabels();
    } else {
        if (!mTimeline) mTimeline = std::make_shared<cloud::TimeLine>();
        // Every page reports how many batches the account has: the newest report holds.
        mTimeline->mBatchNum = page->mBatchNum;
        mTimeline->mBatchArray.insert(mTimeline->mBatchArray.end(), page->mBatchArray.begin(), page->mBatchArray.end());
    }
    // A page that holds no batch is the end, whatever count it reports.
    if (page->mBatchArray.empty()) mDataOver = true;

    std::vector<std::shared_ptr<cloud::FileRecord>> pictures;
    for (const auto& batch : page->mBatchArray) {
        auto netdisk = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(batch);
        if (!netdisk) continue;
        for (const auto& file : netdisk->mFileRecordArray) {
            // Videos are not asked about, so their cloud rows keep the fixed height unless a size
            // is already stored under the same mGCID.
            if (file && KVFileUtility::isImageFile(core::files::lastPathComponent(file->mPath)) && file->mGCID.size() > 2)
                pictures.push_back(file);
        }
    }
    if (!pictures.empty()) {
        mRequestId = cloud::CkFeedBox::instance().getImageInfo(pictures, {}, self());
        // The page is not drawn yet: getImageInfoRet does that once the sizes are in, so rows do
        // not change height after they appear. The waiting state also stays on until then.
        if (mRequestId > 0) return;
        // The size request did not start, so the page is drawn now and pictures of unknown size
        // get fixed heights.
        mRequestId = 0;
    }
    // Must precede the redraw: the last row may ask for the next page, which getNextPageData
    // refuses while mIsGettingData is still true.
    endWaiting();
    refreshTableView();
}

// The error code is not used: without sizes the page held since getRecordListRet is still shown,
// with fixed heights for pictures of unknown size.
void TimeLineViewController::getImageInfoRet(const std::optional<std::vector<cloud::ImageSizeInfo>>& sizes, int32_t,
                                             const std::any&, int32_t taskId) {
    KV_LOG("getImageInfoRet");
    if (taskId != mRequestId) return;
    mRequestId = 0;
    endWaiting();
    if (sizes) {
        for (const auto& s : *sizes) {
            mImageInfoArray.push_back(s);
            // emplace keeps the first size stored for an mGCID, so a repeated answer for the same
            // content changes nothing here.
            mImageInfoByGcid.emplace(s.mGCID, s);
        }
    }
    refreshTableView();
}
