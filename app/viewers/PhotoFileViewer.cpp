#include "app/viewers/PhotoFileViewer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "app/base/CKSystem.h"
#include "app/base/KVNotifications.h"
#include "app/viewers/SmallPhotoViewer.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/model/BatchDetail.h"
#include "cloud/protocol/model/BatchRecord.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"

namespace {

// The page answers reach the viewer only while it exists.
class PageListener : public cloud::TimeLineListener {
public:
    explicit PageListener(std::weak_ptr<PhotoFileViewer> viewer) : mViewer(std::move(viewer)) {}
    void getBatchDetailListRet(std::shared_ptr<cloud::BatchDetail> detail, int32_t errCode, const std::any& userData,
                               int32_t taskId) override {
        if (auto v = mViewer.lock()) v->getBatchDetailListRet(std::move(detail), errCode, userData, taskId);
    }

private:
    std::weak_ptr<PhotoFileViewer> mViewer;
};

// The batch's file count as the service states it: a whole number, 0 when it is none or below.
int64_t statedFileCount(const cloud::BatchRecord& record) {
    auto netdisk = dynamic_cast<const cloud::NetdiskBatchRecord*>(&record);
    if (!netdisk) return 0;
    const long long n = std::strtoll(netdisk->mNumFile.c_str(), nullptr, 10);
    return std::max<long long>(0, n);
}

}  // namespace

std::shared_ptr<PhotoFileViewer> PhotoFileViewer::initWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) {
    auto viewer = ui::makeController<PhotoFileViewer>();
    viewer->_batchRecord = record;
    viewer->_currentRecordPage = 1;
    viewer->_hasLoadRecordPage = 0;
    viewer->_hasMoreData = true;
    // The stated count is the service's word, not a size to build by: the pager and the grid
    // hold places for what the pages can bring, and grow as they come.
    viewer->mStatedCount = record ? statedFileCount(*record) : 0;
    viewer->boundImageCount();
    return viewer;
}

PhotoFileViewer::~PhotoFileViewer() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    if (_batchTaskId > 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(_batchTaskId));
}

void PhotoFileViewer::launchPhotoFile() {
    loadImageAlbum();
    getFileRecordList();
}

void PhotoFileViewer::getFileRecordList() {
    if (!_hasMoreData || _hasLoadRecordPage >= _currentRecordPage || !_batchRecord) return;
    beginDownloadWait();
    if (!mListener) {
        auto me = std::static_pointer_cast<PhotoFileViewer>(shared_from_this());
        mListener = std::make_shared<PageListener>(me);
        std::weak_ptr<PhotoFileViewer> weak = me;
        core::NotificationCenter::defaultCenter().addObserver(kUserLogoutNotification, [weak](const core::Notification&) {
            if (auto v = weak.lock()) v->onUserLogout();
        }, this);
    }
    ++mPageRequests;
    mListedUser = CKSystem::getUserId();
    _batchTaskId = cloud::CkFeedBox::instance().getBatchDetailList(_batchRecord->mBatchId, _currentRecordPage, {}, mListener);
    _hasLoadRecordPage = _currentRecordPage;
}

void PhotoFileViewer::getBatchDetailListRet(std::shared_ptr<cloud::BatchDetail> detail, int32_t errCode,
                                            const std::any&, int32_t) {
    _batchTaskId = 0;
    // A page asked before a logout, or for another user, shows nothing of the one logged in now.
    if (!CKSystem::isLoged() || CKSystem::getUserId() != mListedUser) return;
    if (errCode != 0) {
        auto alert = KVAlertView::initWithTitle("", kListFailedMessage,
                                                std::static_pointer_cast<KVAlertViewDelegate>(selfPtr()), "知道了",
                                                std::nullopt);
        alert->setTag(kDeleteTag);
        alert->show();
        return;
    }
    if (!detail || detail->mFileArray.empty()) {
        _hasMoreData = false;
        stopDownloadWait();
        // The listing has ended: the viewer holds the pictures there are, whatever was stated.
        const int32_t before = imageCount;
        boundImageCount();
        if (imageCount != before) setImageCount(imageCount);
    } else if (!mConsumerFileInfo || mConsumerFileInfo->dataList.empty()) {
        std::vector<ConsumerFileEntry> entries(detail->mFileArray.begin(), detail->mFileArray.end());
        mConsumerFileInfo = ConsumerFileInfo::initWithList(entries, 4);
        boundImageCount();
        if (mImageAlbum) mImageAlbum->refreshContentSize();
        updateAlbumImageAtIndex(0);
    } else {
        mConsumerFileInfo->dataList.insert(mConsumerFileInfo->dataList.end(), detail->mFileArray.begin(),
                                           detail->mFileArray.end());
        boundImageCount();
        if (mImageAlbum) mImageAlbum->refreshContentSize();
        updateAlbumImageAtIndex(currentIndex);
    }
    ++_currentRecordPage;
}

void PhotoFileViewer::onUserLogout() {
    if (_batchTaskId > 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(_batchTaskId));
    _batchTaskId = 0;
    _hasMoreData = false;
    mListedUser.reset();
    // The pictures listed so far, the one on screen included, are the logged-out user's: the
    // pager lets them all go (an empty cloud list, so nothing is taken for a local file).
    stopDownloadTask();
    stopDownloadWait();
    mConsumerFileInfo = ConsumerFileInfo::initWithList({}, 4);
    _loadedIndex = -1;
    mStatedCount = 0;
    setImageCount(0);
    if (_smallPhotoBtn) _smallPhotoBtn->setHidden(true);
    if (auto grid = mGrid.lock()) grid->dropPictures();
    if (isViewLoaded()) setTitle("");
}

void PhotoFileViewer::boundImageCount() {
    const int64_t listed = mConsumerFileInfo ? int64_t(mConsumerFileInfo->totalCount()) : 0;
    int64_t places = _hasMoreData ? std::min(mStatedCount, listed + kPageSize) : listed;
    places = std::max(places, listed);
    imageCount = int32_t(std::min<int64_t>(places, std::numeric_limits<int32_t>::max()));
}

int64_t PhotoFileViewer::titleTotal() const {
    return _hasMoreData ? std::max<int64_t>(mStatedCount, imageCount) : imageCount;
}

std::optional<std::string> PhotoFileViewer::imageLocalPathAtIndex(int32_t index) {
    if (!mConsumerFileInfo || mConsumerFileInfo->dataList.empty()) return std::nullopt;
    if (index >= 0 && index < static_cast<int32_t>(mConsumerFileInfo->totalCount()))
        return mConsumerFileInfo->getLocalPathAtIndex(index);
    if (index >= imageCount) return std::nullopt;
    getFileRecordList();
    return std::nullopt;
}

void PhotoFileViewer::fileConsumerWillExit() {
    if (_batchTaskId > 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(_batchTaskId));
    _batchTaskId = 0;
    PhotoViewer::fileConsumerWillExit();
}

void PhotoFileViewer::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    PhotoViewer::kvAlertViewClickedButtonAtIndex(alertView, buttonIndex);
    if (alertView.tag() == kDeleteTag) stopDownloadWait();
}
