/*
 * Shows a list of pictures one page at a time and fetches the cloud ones as the user reaches them.
 * A factory filters its input into mConsumerFileInfo, whose fileType decides where paths and links
 * come from, then viewDidLoad builds the bars and starts the album, which calls back here for
 * counts, paths and slides. imageDidSlide is the hub: it settles currentIndex and either shows the
 * file on disk or starts a download. _downloadIndex and _downTaskId describe the one running
 * transfer and _loadedIndex the page last settled, so a delete or a stop has to reset them.
 */
#include "app/viewers/PhotoConsumer.h"

#include <algorithm>
#include <filesystem>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/model/SendTargetPickers.h"
#include "app/model/UploadInfo.h"
#include "app/model/UploadStatusBar.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/CkFile.h"
#include "cloud/protocol/model/FileRecord.h"
#include "cloud/protocol/task/CkTaskInfo.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "lan/LwSpider.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// The list type asked of LwSpider when deleting. It has nothing to do with the 2 that
// ConsumerFileInfo takes as fileType for cloud entries.
constexpr int32_t kPictureCategory = 2;

// An absent path counts as a missing file, and so does a directory.
bool fileExists(const std::optional<std::string>& path) { return path && core::files::isRegularFile(*path); }

}  // namespace

// ---- creation ----

std::shared_ptr<PhotoConsumer> PhotoConsumer::initWithPathList(const std::vector<std::string>& paths,
                                                               const std::string& currentPath) {
    // The result has fileType 0, the one kind of list that opens without a login.
    auto c = ui::makeController<PhotoConsumer>();
    std::vector<ConsumerFileEntry> kept;
    int32_t current = -1;
    for (const auto& p : paths) {
        if (!isSupportedImageFormats(p)) continue;
        // The index counts kept pictures, not input positions: for a.txt, b.jpg, c.jpg with c.jpg
        // current, a.txt is dropped and the index is 1, not 2. If a path occurs twice the first
        // one wins.
        if (p == currentPath && current < 0) current = int32_t(kept.size());
        kept.emplace_back(p);
    }
    c->mConsumerFileInfo = ConsumerFileInfo::initWithList(kept, 0);
    // A current path that is missing from the list or has an unsupported format leaves -1, and the
    // viewer then opens on the first picture.
    c->currentIndex = std::max(0, current);
    c->imageCount = int32_t(kept.size());
    return c;
}

std::shared_ptr<PhotoConsumer> PhotoConsumer::initWithFileList(const std::vector<std::shared_ptr<cloud::CkFile>>& list,
                                                               const std::shared_ptr<cloud::CkFile>& current) {
    auto c = ui::makeController<PhotoConsumer>();
    // Without a current file the controller comes back with no list at all: mConsumerFileInfo
    // stays null and imageCount 0, which is why later methods test the pointer before using it.
    if (!current) {
        c->currentIndex = -1;
        return c;
    }
    std::vector<ConsumerFileEntry> kept;
    int32_t index = -1;
    for (const auto& f : list) {
        if (!f || f->mType != 1 || !isSupportedImageFormats(f->mFileName)) continue;
        // This compares pointers, so current must be the very object held in the list. An equal
        // copy is not found and the viewer opens on the first picture.
        if (f == current && index < 0) index = int32_t(kept.size());
        kept.emplace_back(f);
    }
    c->mConsumerFileInfo = ConsumerFileInfo::initWithList(kept, 2);
    c->currentIndex = std::max(0, index);
    c->imageCount = int32_t(kept.size());
    return c;
}

std::shared_ptr<PhotoConsumer> PhotoConsumer::initWithFileList(
    const std::vector<std::shared_ptr<cloud::FileRecord>>& list, const std::shared_ptr<cloud::FileRecord>& current) {
    auto c = ui::makeController<PhotoConsumer>();
    if (!current) {
        c->currentIndex = -1;
        return c;
    }
    std::vector<ConsumerFileEntry> kept;
    int32_t index = -1;
    for (const auto& r : list) {
        // Records are judged by the extension in mPath alone; unlike the cloud entries above, they
        // get no type test.
        if (!r || !isSupportedImageFormats(r->mPath)) continue;
        if (r == current && index < 0) index = int32_t(kept.size());
        kept.emplace_back(r);
    }
    c->mConsumerFileInfo = ConsumerFileInfo::initWithList(kept, 4);
    c->currentIndex = std::max(0, index);
    c->imageCount = int32_t(kept.size());
    return c;
}

std::shared_ptr<PhotoConsumer> PhotoConsumer::initWithDownloadUrl(const std::string& url, const std::string& cloudPath) {
    auto c = ui::makeController<PhotoConsumer>();
    // A single link becomes a list of one, without the format filter the other factories apply.
    c->mConsumerFileInfo =
        ConsumerFileInfo::initWithList({ConsumerFileEntry{DownloadInfo::initWithDownloadUrl(url, cloudPath)}}, 1);
    c->currentIndex = 0;
    c->imageCount = 1;
    return c;
}

PhotoConsumer::~PhotoConsumer() {
    // Delayed blocks are registered under this pointer, so they are cancelled before the object
    // goes. The end notification pairs with the one posted in viewDidLoad.
    core::RunLoop::main().cancel(this);
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.post(kTakePhotoDidEndNotification);
    nc.removeObserver(this);
}

// ---- the page ----

void PhotoConsumer::viewDidLoad() {
    FileConsumer::viewDidLoad();
    core::NotificationCenter::defaultCenter().post(kTakePhotoWillPresentNotification);
    setTitle("加载中");
    auto page = view();
    const ui::Size size = page->bounds().size;

    // The spinner and its label are only created here. beginDownloadWait puts them on the page and
    // stopDownloadWait takes them off again.
    _activity = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::White);
    _activity->setFrame({(size.width - 25) / 2, (size.height - 25) / 2, 25, 25});
    _progressLabel = ui::Label::create({_activity->frame().x() - 15, _activity->frame().y() + 30, 50, 45});
    _progressLabel->setTextAlignment(ui::TextAlignment::Center);
    _progressLabel->setBackgroundColor(ui::Color::clear());
    _progressLabel->setFont(ui::Font::system(14));
    _progressLabel->setTextColor(ui::Color::whiteColor());

    mBottomView = ui::ImageView::create({0, size.height - 47, 320, 47});
    mBottomView->setImageNamed("fp_bottom_bg.png");
    mBottomView->setUserInteractionEnabled(true);
    page->addSubview(mBottomView);
    _transferBtn = ui::Button::create({65, 8.5, 30, 30});
    _transferBtn->setImageNamed("fp_bottom_transfer_btn.png", ui::Normal);
    _transferBtn->setImageNamed("fp_bottom_transfer_btn_hover.png", ui::Highlighted);
    _transferBtn->addTarget(selfPtr(), &PhotoConsumer::sentBtnClick, ui::TouchUpInside);
    mBottomView->addSubview(_transferBtn);
    _delBtn = ui::Button::create({225, 8.5, 30, 30});
    _delBtn->setImageNamed("fp_bottom_delete_btn.png", ui::Normal);
    _delBtn->setImageNamed("fp_bottom_delete_btn_hover.png", ui::Highlighted);
    _delBtn->addTarget(selfPtr(), &PhotoConsumer::deleteBtnClick, ui::TouchUpInside);
    mBottomView->addSubview(_delBtn);

    // This has to come last: it shows the spinner and slips the album under the title bar, so both
    // must exist. The call is virtual, so a subclass can start its own loading here.
    launchPhotoFile();
}

void PhotoConsumer::launchPhotoFile() {
    // When this stops at the alert no album is built, so mImageAlbum stays null. Closing the alert
    // leaves the viewer, through kNotLoggedInTag.
    if (!CKSystem::isLoged() && !isLocalList()) {
        showAlert("", "您还没登录", selfPtr(), "确定", std::nullopt, kNotLoggedInTag);
        return;
    }
    beginDownloadWait();
    loadImageAlbum();
}

void PhotoConsumer::loadImageAlbum() {
    mImageAlbum = KQImageAlbum::initWithAlbumFrame({0, 0, 320, 460});
    // The start index is set before the delegate is attached and before the album joins the page.
    mImageAlbum->setCurIndex(currentIndex);
    mImageAlbum->setImageSize({320, 460});
    mImageAlbum->setDelegate(selfPtr());
    mImageAlbum->setSlideOrientation(1);
    mImageAlbum->setBackgroundColor(ui::Color::black());
    view()->setBackgroundColor(ui::Color::black());
    // Placing the album below the title view keeps the title bar drawn over the pictures.
    view()->insertSubviewBelow(mImageAlbum->view(), m_titleView);
    _downTaskId = -1;
    _downloadIndex = -1;
    _loadedIndex = -1;
    _shouldRefreshTimeLine = false;
}

// The platform asks whether the screen may turn whenever it comes to the top and when the
// device turns; the viewer always may, and lays itself out for the orientation there.
bool PhotoConsumer::shouldAutorotateToInterfaceOrientation(int orientation) {
    layoutForOrientation(orientation);
    return true;
}

// The window has taken its new size (and the stack has fitted the screen to it): lay out again.
void PhotoConsumer::willAnimateRotationToInterfaceOrientation(int orientation, double) {
    layoutForOrientation(orientation);
}

void PhotoConsumer::layoutForOrientation(int o) {
    // The bars and buttons moved below exist only once the view has loaded, and the platform may
    // ask about rotation earlier.
    if (!isViewLoaded() || !ui::isInterfaceOrientation(o)) return;
    const bool landscape = ui::isLandscapeOrientation(o);
    const ui::Rect pageFrame = landscape ? ui::Rect{0, 0, 480, 320} : ui::Rect{0, 0, 320, 480};
    const ui::Size albumSize = landscape ? ui::Size{480, 300} : ui::Size{320, 460};
    // Compared before setFrame, which would otherwise make the frame test true every time. An
    // unchanged layout then skips the album reload at the end.
    const bool sameAsBefore = mLaidOutOrientation == o && view()->frame() == pageFrame && mLaidOutSize == albumSize;
    view()->setFrame(pageFrame);
    // The spinner is centred first because both rotate methods place the percentage label 30
    // points below its centre.
    if (_activity) {
        const ui::Size s = view()->bounds().size;
        _activity->setCenter({s.width / 2, s.height / 2});
    }
    if (view()->bounds().height() > view()->bounds().width()) rotateOrientationVeritically();
    else rotateOrientationHorizontally();
    // With no album yet the orientation is not recorded, so the next call after the album exists
    // still sizes it.
    if (!mImageAlbum || sameAsBefore) return;
    mLaidOutOrientation = o;
    mLaidOutSize = albumSize;
    mImageAlbum->setOrientationKeeper(o);
    mImageAlbum->setAlbumSize(albumSize);
    mImageAlbum->reloadImage();
}

void PhotoConsumer::rotateOrientationVeritically() {
    const double w = view()->bounds().width();
    m_titleView->setFrame({0, 0, w, 44});
    m_titleView->setClipsToBounds(true);
    m_backbtn->setFrame({6, (44 - 37) / 2.0, 50, 37});
    m_titleLabel->setFont(ui::Font::system(20));
    if (_activity && _progressLabel) _progressLabel->setCenter({_activity->center().x, _activity->center().y + 30});
    // The bar ends where the portrait album does: 413 + 47 = 460. The 30-point buttons sit in the
    // middle of its height, 8.5 + 30 + 8.5 = 47.
    mBottomView->setFrame({0, 413, 320, 47});
    _transferBtn->setFrame({65, 8.5, 30, 30});
    _delBtn->setFrame({225, 8.5, 30, 30});
}

void PhotoConsumer::rotateOrientationHorizontally() {
    const double w = view()->bounds().width();
    m_titleView->setFrame({0, 0, w, 31});
    m_titleView->setClipsToBounds(false);
    m_backbtn->setFrame({6, (31 - 22) / 2.0, 40, 22});
    m_titleLabel->setFont(ui::Font::system(16));
    if (_activity && _progressLabel) _progressLabel->setCenter({_activity->center().x, _activity->center().y + 30});
    // Here too the bar ends with the album, 261 + 39 = 300, and the buttons shrink to 25 points to
    // fit: 7 + 25 + 7 = 39.
    mBottomView->setFrame({0, 261, w, 39});
    _transferBtn->setFrame({108, 7, 25, 25});
    _delBtn->setFrame({348, 7, 25, 25});
}

// ---- the pager's delegate ----

std::optional<std::string> PhotoConsumer::imageLocalPathAtIndex(int32_t index) {
    if (!mConsumerFileInfo) return std::nullopt;
    if (mConsumerFileInfo->fileType == 0) {
        // The stored text itself, so that the page can tell it already shows it.
        if (index < 0 || index >= listLength()) return std::nullopt;
        return std::get<std::string>(mConsumerFileInfo->dataList[size_t(index)]);
    }
    return mConsumerFileInfo->getLocalPathAtIndex(index);
}

void PhotoConsumer::tapImageAlbum(KQImageAlbum&) {
    // The title bar's state decides for both bars, so they cannot drift apart through taps.
    const bool show = m_titleView->isHidden();
    m_titleView->setHidden(!show);
    mBottomView->setHidden(!show);
}

// Indexes start at 0 and the title at 1: index 2 of 7 reads "3/7".
void PhotoConsumer::showTitleFor(int32_t index) { setTitle(std::to_string(index + 1) + "/" + std::to_string(titleTotal())); }

void PhotoConsumer::imageWillSlide(KQImageAlbum&, const std::optional<std::string>&, int32_t index) {
    if (listLength() == 0) return;
    // Sliding back to the page already settled shows no spinner, since nothing new will be loaded
    // for it.
    if (index != _loadedIndex) beginDownloadWait();
    showTitleFor(index);
}

void PhotoConsumer::imageDidSlide(KQImageAlbum&, const std::optional<std::string>&, int32_t index) {
    if (listLength() == 0) return;
    // A subclass may count more places than it has listed entries. With 50 listed and imageCount
    // 100, landing on index 60 only remembers the place, so that the subclass can return to it
    // when its entries arrive.
    if (index >= listLength() && index < imageCount) {
        currentIndex = index;
        return;
    }
    showTitleFor(index);
    // The file is on disk, so no download is needed. A transfer running for another page is left
    // to finish; only its spinner and percentage are taken away.
    if (fileExists(imageLocalPathAtIndex(index))) {
        currentIndex = index;
        _loadedIndex = index;
        stopDownloadWait();
        return;
    }
    // A repeated callback for the same page must not cancel and restart its own download.
    if (index == _loadedIndex) return;
    // The old transfer is stopped before the new one starts, as there is only one task id to
    // track. Stopping also resets _downloadIndex to -1, so the test below lets this page's
    // download through.
    stopDownloadTask();
    currentIndex = index;
    _loadedIndex = index;
    if (index != _downloadIndex) downloadFileAtIndex(index, false);
}

// ---- downloads ----

bool PhotoConsumer::downloadFileAtIndex(int32_t i, bool canRepeat) {
    // Checked again for each download, because the session can end after the viewer has opened.
    if (!CKSystem::isLoged() && !isLocalList()) {
        showAlert("", "您还没登录", selfPtr(), "确定", std::nullopt, kNotLoggedInTag);
        return false;
    }
    // Without canRepeat, a second request for the page being fetched is refused instead of
    // starting another task.
    if (!canRepeat && i == _downloadIndex) return false;
    const auto url = mConsumerFileInfo ? mConsumerFileInfo->getDownloadUrlAtIndex(i) : std::nullopt;
    const auto cloudPath = mConsumerFileInfo ? mConsumerFileInfo->getCloudPathAtIndex(i) : std::nullopt;
    if (url && !url->empty() && cloudPath && !cloudPath->empty()) {
        const std::string user = CKSystem::getUserId().value_or("");
        // The file is already in this user's cache: success is reported without starting a task or
        // touching the download state.
        if (cloud::CkFileManager::manager()->isUserFilePathExist(user, *cloudPath)) return true;
        _downloadIndex = i;
        // Flag and task id are both set before beginDownloadWait, because getDownloadInfo does
        // nothing until it finds them.
        _canUpdateDownloadInfo = true;
        _downTaskId = int32_t(cloud::CkTaskManager::startDownloadTaskByUrl(*url, *cloudPath, user, selfPtr()));
        beginDownloadWait();
        return true;
    }
    _downloadIndex = -1;
    _downTaskId = -1;
    stopDownloadWait();
    showAlert("", "该文件不存在", {}, "知道了", std::nullopt, kMissingTag);
    return false;
}

void PhotoConsumer::beginDownloadWait() {
    if (!_activity) return;
    // Safe to call while already waiting: the views are added once. They must be on the page
    // before getDownloadInfo runs, which gives up when the label has no superview.
    if (!_activity->superview()) {
        view()->addSubview(_activity);
        view()->addSubview(_progressLabel);
    }
    getDownloadInfo();
    _activity->startAnimating();
}

void PhotoConsumer::stopDownloadWait() {
    if (!_activity) return;
    _activity->stopAnimating();
    _activity->removeFromSuperview();
    _progressLabel->setText("");
    _progressLabel->removeFromSuperview();
}

void PhotoConsumer::getDownloadInfo() {
    // These tests are also what ends the polling: a finished transfer clears the flag, a stopped
    // one resets the id, and stopDownloadWait removes the label.
    if (!_canUpdateDownloadInfo || _downTaskId <= 0 || !_progressLabel->superview()) return;
    auto info = cloud::CkTaskManager::getDownloadTaskInfo(uint32_t(_downTaskId));
    if (!info) {
        _progressLabel->setText("0%");
        return;
    }
    _progressLabel->setText(std::to_string(std::clamp(info->mProgress.load(), 0, 100)) + "%");
    // The block holds a weak pointer, so a waiting poll does not keep a closed viewer alive.
    std::weak_ptr<PhotoConsumer> weak = selfPtr();
    core::RunLoop::main().postDelayed(kProgressPollSeconds, this, [weak] {
        if (auto c = weak.lock()) c->getDownloadInfo();
    });
}

void PhotoConsumer::onDownloadCompleted(uint32_t, int32_t errCode) {
    // Cleared first, so a poll still queued cannot write an older percentage over the "100%" set
    // below.
    _canUpdateDownloadInfo = false;
    if (hasLeft()) return;  // nothing is said over another screen
    if (errCode != 0) {
        showAlert("下载失败", std::nullopt, {}, "确定", std::nullopt, kDownloadFailedTag);
        stopDownloadWait();
        return;
    }
    _progressLabel->setText("100%");
    std::weak_ptr<PhotoConsumer> weak = selfPtr();
    core::RunLoop::main().postDelayed(kRefreshAfterDownloadSeconds, this, [weak] {
        if (auto c = weak.lock()) c->updateAlbumImageAfterDownload();
    });
}

void PhotoConsumer::updateAlbumImageAfterDownload() {
    stopDownloadWait();
    // If the user moved on during the short delay, stopDownloadTask has set _downloadIndex to -1
    // and there is no page to refresh.
    if (_downloadIndex >= 0 && fileExists(mConsumerFileInfo->getLocalPathAtIndex(_downloadIndex))) {
        if (mImageAlbum) mImageAlbum->updateImageAtIndex(_downloadIndex);
        _downloadIndex = -1;
        _downTaskId = -1;
    }
}

void PhotoConsumer::updateAlbumImageAtIndex(int32_t index) {
    stopDownloadWait();
    if (!mImageAlbum) return;
    mImageAlbum->updateImageAtIndex(index);
    mImageAlbum->slideToIndex(index, false);
    // The delegate method is called directly, so the title, currentIndex and any needed download
    // follow at once even if the album was already on this page.
    imageDidSlide(*mImageAlbum, imageLocalPathAtIndex(index), index);
}

void PhotoConsumer::stopDownloadTask() {
    // Ids of 0 and below mean that no task is running; then the spinner and the indexes stay as
    // they are.
    if (_downTaskId <= 0) return;
    cloud::CkTaskManager::stopDownloadTask(uint32_t(_downTaskId));
    stopDownloadWait();
    _downTaskId = -1;
    _downloadIndex = -1;
}

std::vector<std::string> PhotoConsumer::getLocalPathList() {
    std::vector<std::string> out;
    if (!mConsumerFileInfo) return out;
    if (mConsumerFileInfo->fileType == 0) {
        for (const auto& e : mConsumerFileInfo->dataList) out.push_back(std::get<std::string>(e));
        return out;
    }
    for (int32_t i = 0; i < imageCount; ++i) {
        auto p = mConsumerFileInfo->getLocalPathAtIndex(i);
        // A placeholder keeps one element per picture, so positions in the result still match page
        // indexes.
        out.push_back(fileExists(p) ? *p : "download_later");
    }
    return out;
}

// ---- send and delete ----

void PhotoConsumer::sentBtnClick() {
    const auto path = mConsumerFileInfo ? mConsumerFileInfo->getLocalPathAtIndex(currentIndex) : std::nullopt;
    // A cloud picture can be sent only once its file is on disk; until then the user gets this
    // alert. The empty delegate means that closing it triggers nothing here.
    if (!fileExists(path)) {
        showAlert("", "文件不存在", {}, "知道了", std::nullopt, 0);
        return;
    }
    auto request = std::make_shared<SendFilesDictionary>();
    request->localFileList = {*path};
    SendTargetPickers::pushPicker(KQUIManager::mainNavigationController(), request);
}

void PhotoConsumer::deleteBtnClick() {
    const auto path = mConsumerFileInfo ? mConsumerFileInfo->getLocalPathAtIndex(currentIndex) : std::nullopt;
    if (fileExists(path)) showAlert("删除提示", "确定要删除这1项吗？", selfPtr(), "取消", "确定", kDeleteTag);
    else showAlert("", "文件不存在", {}, "知道了", std::nullopt, 0);
}

void PhotoConsumer::kvAlertViewClickedButtonAtIndex(KVAlertView& alert, int32_t buttonIndex) {
    // Deleting needs the confirm button, while the login alert leaves the viewer whichever button
    // is pressed.
    if (alert.tag() == kDeleteTag && buttonIndex == KVAlertView::kConfirmIndex) didDeleteCurrentFile();
    else if (alert.tag() == kNotLoggedInTag) onExitBtnClicked();
}

void PhotoConsumer::didDeleteCurrentFile() {
    // deleteFileAtIndex shortens the list and moves currentIndex but leaves imageCount alone, so
    // the count is adjusted here. Deleting index 3 of 5 gives index 2 of 4, and the album reloads
    // there. Deleting the sole picture closes the viewer instead.
    const int32_t countBefore = imageCount;
    if (!deleteFileAtIndex(currentIndex)) return;
    if (countBefore == 1) {
        onExitBtnClicked();
        return;
    }
    --imageCount;
    if (mImageAlbum) {
        mImageAlbum->setCurIndex(currentIndex);
        mImageAlbum->reloadImage();
    }
}

bool PhotoConsumer::isDeletablePath(const std::string& path) {
    std::error_code ec;
    // Both paths are resolved first, so ".." and symbolic links are followed before comparing. A
    // path that climbs out of the folder through ".." is refused, and so is one that cannot be
    // resolved.
    const auto root = std::filesystem::weakly_canonical(core::AppHome::documents() + "/Kalverno", ec);
    if (ec) return false;
    const auto target = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    auto r = root.begin();
    auto t = target.begin();
    // The comparison goes by whole path components. A sibling folder whose name merely begins with
    // the root's name fails here, where a plain text prefix test would accept it.
    for (; r != root.end(); ++r, ++t)
        if (t == target.end() || *r != *t) return false;
    // Something must remain after the root, so the root folder itself is refused.
    return t != target.end();
}

bool PhotoConsumer::deleteFileAtIndex(int32_t i) {
    const auto path = mConsumerFileInfo ? mConsumerFileInfo->getLocalPathAtIndex(i) : std::nullopt;
    if (!fileExists(path)) {
        showAlert("", "文件不存在", {}, "知道了", std::nullopt, 0);
        return false;
    }
    bool removed = false;
    // A path outside the folder leaves removed false and ends in the same failure alert as a
    // removal that did not work.
    if (isDeletablePath(*path)) {
        std::shared_ptr<LwFileInfo> known;
        for (const auto& f : LwSpider::defaultSpider().getFileListForType(kPictureCategory))
            if (f && f->mLocalPath == *path) known = f;
        // A file that LwSpider lists is removed through it; any other is removed directly and
        // counts as gone only if it no longer exists afterwards.
        if (known) removed = LwSpider::defaultSpider().removeLocalFile(*known);
        else removed = core::files::removeItem(*path) && !core::files::exists(*path);
    }
    if (!removed) {
        showAlert("删除提示", "删除文件失败", {}, "知道了", std::nullopt, 0);
        return false;
    }
    // The entry goes only after the file is gone, so a failed delete leaves the list whole.
    mConsumerFileInfo->dataList.erase(mConsumerFileInfo->dataList.begin() + i);
    // The following pictures have moved down by one, so an old _loadedIndex could name a different
    // picture and make imageDidSlide skip its download.
    _loadedIndex = -1;
    if (currentIndex != 0) --currentIndex;
    _shouldRefreshTimeLine = true;
    core::NotificationCenter::defaultCenter().post(kDeleteLocalImageNotification, std::string(*path));
    return true;
}

// ---- leaving ----

void PhotoConsumer::fileConsumerWillExit() {
    // The transfer and the delayed blocks end before the base class handles the exit. The timeline
    // is told once on leaving, however many pictures were deleted.
    stopDownloadTask();
    _canUpdateDownloadInfo = false;
    core::RunLoop::main().cancel(this);
    FileConsumer::fileConsumerWillExit();
    if (_shouldRefreshTimeLine) core::NotificationCenter::defaultCenter().post(kTimelineRefreshNotification);
}

void PhotoConsumer::showAlert(const std::optional<std::string>& title, const std::optional<std::string>& message,
                              const std::weak_ptr<KVAlertViewDelegate>& delegate, const std::optional<std::string>& cancel,
                              const std::optional<std::string>& confirm, int32_t tag) {
    auto alert = KVAlertView::initWithTitle(title, message, delegate, cancel, confirm);
    alert->setTag(tag);
    alert->show();
}
