/*
 * Holds the steps the timeline rows share: building and sizing cards, loading pictures, avatars
 * and badges, marking a selection and opening files. A row builds its card once, and on each
 * binding calls forgetPendingWork, sets either mBatchRecord or mSpiderRecord and resets the other,
 * then runs the cloud or LAN steps. A picture already on disk is shown at once; otherwise it
 * arrives later through a token, a delayed recheck or a video grab. The row may show another
 * record by then, so those late steps check or reread the current record before they touch a view.
 */
#include "app/timeline/TimeLineViewCell.h"

#include "app/base/CKSystem.h"
#include "app/base/ImageUtility.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/base/KVAppContext.h"
#include "app/base/KVRootContainer.h"
#include "app/model/FileConsumer.h"
#include "app/timeline/TimeLineViewController.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkThumbManager.h"
#include "common/KVFileUtility.h"
#include "lan/db/DeviceInfoTable.h"
#include "lan/util/LwFileManager.h"
#include "lan/util/ThumbnailGetter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// An absent path, an empty path and a missing file all give nullptr, so callers can pass on a
// lookup's result unchecked and fall back to a default or leave the view as it is.
gfx::PicturePtr pictureAt(const std::optional<std::string>& path) {
    if (!path || path->empty() || !core::files::exists(*path)) return nullptr;
    return gfx::Picture::fromFile(*path);
}

}  // namespace

TimeLineViewCell::TimeLineViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

TimeLineViewCell::~TimeLineViewCell() {
    // Drops the recheck posted by loadLanFirstFileThumbnail under this row's address. Its closure
    // holds the row weakly, so it would find nothing to update anyway.
    core::RunLoop::main().cancel(this);
    // The row's frame grabs run on the rows' shared queue: a row that goes detaches from them
    // and cancels them, and never waits for one under way.
    for (const auto& weak : mVideoOps) {
        if (auto op = weak.lock()) {
            op->mDelegate.reset();
            op->cancel();
        }
    }
    // Tokens hold the row weakly; withdrawing them spares downloads nobody waits for.
    if (mThumbToken) {
        if (auto loader = cloud::CkThumbManager::defaultManager()) loader->cancelLoadIcon(mThumbToken);
    }
}

// Works only while a shared_ptr owns the row, so neither the constructor nor the destructor may
// call it. This is why recognisers and delegates are set up later, from resetUI and the loading
// steps.
std::shared_ptr<TimeLineViewCell> TimeLineViewCell::selfCell() {
    return std::static_pointer_cast<TimeLineViewCell>(shared_from_this());
}

gfx::PicturePtr TimeLineViewCell::resizableImage(const gfx::PicturePtr& image, gfx::EdgeInsets capInsets) {
    return ImageUtility::ResizableImage(image, capInsets);
}

// Tells observers which record was tapped. The any holds either the LAN or the cloud pointer, so
// an observer must cast to the matching type. A row with no LAN record posts mBatchRecord, even if
// that is null. The rows call this before they look at mIsEditMode, so taps that only select are
// announced too.
void TimeLineViewCell::postTapNotification() {
    std::any record;
    if (mSpiderRecord) record = mSpiderRecord;
    else record = mBatchRecord;
    core::NotificationCenter::defaultCenter().post(kTimelineCellTapNotification, record);
}

void TimeLineViewCell::addSwipes(const ui::ViewPtr& card) {
    auto me = selfCell();
    // Each direction gets its own recogniser, because onSwip reads the direction from the
    // recogniser to learn which way the finger went.
    for (unsigned direction : {unsigned(ui::SwipeLeft), unsigned(ui::SwipeRight)}) {
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>();
        swipe->direction = direction;
        swipe->numberOfTouchesRequired = 1;
        swipe->addTarget(me, &TimeLineViewCell::onSwip);
        card->addGestureRecognizer(swipe);
    }
}

// Listens on the whole content view, not just the card. onTap is virtual, so the pointer to the
// base method still reaches the row's own override. Call it once per row, in the branch that
// builds the card: a second call would add a second recogniser and handle one tap twice.
void TimeLineViewCell::addTap() {
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(selfCell(), &TimeLineViewCell::onTap);
    contentView()->addGestureRecognizer(tap);
}

// Acts only while the timeline's status is 1. A left swipe calls swipeToRight. A right swipe
// restores the normal look, sets the status to 0 and calls the root's menu action, after which
// further swipes on rows are ignored until the status is 1 again.
void TimeLineViewCell::onSwip(ui::GestureRecognizer& recognizer) {
    auto* swipe = dynamic_cast<ui::SwipeGestureRecognizer*>(&recognizer);
    auto app = KVAppContext::shared();
    auto timeline = app ? std::dynamic_pointer_cast<TimeLineViewController>(app->getTimeline()) : nullptr;
    if (!swipe || !timeline || timeline->mTimelineStatus != 1) return;
    if (swipe->direction == ui::SwipeLeft) {
        timeline->swipeToRight();
        return;
    }
    timeline->setUIToNormal();
    timeline->mTimelineStatus = 0;
    if (auto root = KVRootContainer::shared()) root->menuAction(true);
}

// ---- selection mark ----

void TimeLineViewCell::showSelectionMark() {
    if (!mSelectedTagView) return;
    if (mIsEditMode) {
        mSelectedTagView->setHidden(false);
        mSelectedTagView->setImageNamed(mIsSelected ? "fp_selected.png" : "fp_not_selected.png");
    } else {
        mSelectedTagView->setHidden(true);
    }
}

// Expects edit mode, where showSelectionMark has already made the mark visible. The flag flips
// even on a row that has no mark view.
void TimeLineViewCell::toggleSelection() {
    mIsSelected = !mIsSelected;
    if (mSelectedTagView) mSelectedTagView->setImageNamed(mIsSelected ? "fp_selected.png" : "fp_not_selected.png");
}

// ---- cloud steps ----

std::shared_ptr<cloud::FileRecord> TimeLineViewCell::firstFileRecord() const {
    auto batch = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(mBatchRecord);
    if (!batch || batch->mFileRecordArray.empty()) return nullptr;
    return batch->mFileRecordArray.front();
}

// A null picture leaves the placeholder in place. Center shows the picture without scaling, so
// clearPictureCard has to put AspectFill back before the placeholder returns.
void TimeLineViewCell::showPicture(const gfx::PicturePtr& picture) {
    if (!picture || !mFileImageView) return;
    mFileImageView->setContentMode(ui::ContentMode::Center);
    mFileImageView->setImage(picture);
}

// Looks in the local mirror first and starts a download only when the thumbnail is not there. The
// url travels along as user data, so that onThumbCompleted can tell whether the answer still
// belongs to the row.
void TimeLineViewCell::requestCloudThumbnail(const std::string& url) {
    auto mirror = cloud::CkFileManager::manager();
    if (mirror->isThumbFileExist(url, kFirstFileThumbType)) {
        showPicture(pictureAt(mirror->getThumbFilePath(url, kFirstFileThumbType)));
        return;
    }
    auto loader = cloud::CkThumbManager::defaultManager();
    if (!loader) return;
    // The row remembers one token only; an earlier request must be cancelled before its token is
    // overwritten, or the row could no longer withdraw it.
    if (mThumbToken) loader->cancelLoadIcon(mThumbToken);
    mThumbToken = loader->loadIcon(url, kFirstFileThumbType, std::any(url), selfCell());
}

// Without a thumbnail flag or url nothing is requested, and the placeholder from clearPictureCard
// or the build stays.
void TimeLineViewCell::loadCloudFirstFileThumbnail() {
    auto first = firstFileRecord();
    if (!first || !first->mHasThumbnail || first->mThumbnailUrl.empty()) return;
    requestCloudThumbnail(first->mThumbnailUrl);
}

// Shows the signed-in user's portrait, since cloud rows have no other device. If no picture is at
// hand, the default stands in until onThumbCompleted brings the portrait.
void TimeLineViewCell::loadCloudAvatar() {
    if (!mPhotoView) return;
    auto loader = cloud::CkThumbManager::defaultManager();
    const std::string name = CKSystem::getUserName().value_or("");
    std::optional<std::string> path;
    if (loader && !name.empty()) {
        // The key is wrapped as a std::string because onThumbCompleted casts the user data to
        // exactly that type; any other type would make the cast give nullptr and the portrait
        // would be dropped.
        path = loader->portraitImageWithUserName(name, std::any(std::string(kPortraitUserData)), selfCell());
    }
    if (auto avatar = pictureAt(path)) mPhotoView->setImage(avatar);
    else mPhotoView->setImageNamed(kDefaultAvatar);
}

// Sorts a finished download by its user data: the current record's thumbnail url fills the
// picture, the portrait key fills the avatar, and anything else is dropped. For example, a row
// rebound from url A to url B ignores a late answer for A.
void TimeLineViewCell::onThumbCompleted(const std::shared_ptr<cloud::CkToken>& token, int32_t errCode) {
    if (errCode != 0 || !token) return;
    const auto* userData = std::any_cast<std::string>(&token->getUserData());
    if (!userData) return;
    std::string current;
    if (auto first = firstFileRecord()) current = first->mThumbnailUrl;
    else if (auto web = std::dynamic_pointer_cast<cloud::WebfavoBatchRecord>(mBatchRecord)) current = web->mThumbUrl;
    if (!current.empty() && *userData == current) {
        // The mBatchRecord test keeps a late portrait of the user off a row that has since been
        // bound to a LAN task, which shows the other device's avatar.
        if (!token->getPath().empty()) showPicture(pictureAt(token->getPath()));
    } else if (*userData == kPortraitUserData && !token->getPath().empty() && mPhotoView && mBatchRecord) {
        if (auto avatar = pictureAt(token->getPath())) mPhotoView->setImage(avatar);
    }
}

// ---- LAN steps ----

void TimeLineViewCell::loadLanFirstFileThumbnail() {
    if (!mSpiderRecord || !mSpiderRecord->mTaskInfo) return;
    const auto files = mSpiderRecord->mTaskInfo->files();
    if (files.empty()) return;
    const LwFileInfo& first = *files.front();
    LwFileManager layout;
    if (KVFileUtility::isImageFile(first.mName)) {
        auto thumbPath = layout.getThumbPathForFullPath(first.mLocalPath, 0);
        if (!thumbPath) return;
        if (core::files::exists(*thumbPath)) {
            showPicture(pictureAt(thumbPath));
            return;
        }
        ThumbnailGetter::defaultGetterWithThread(nullptr).thumbnailWithLocalPathType(first.mLocalPath, *thumbPath, 0);
        // Clears an earlier recheck first, so the row has at most one waiting. The cancel covers
        // everything posted under this row's address, so other delayed work posted with the same
        // key would go too.
        core::RunLoop::main().cancel(this);
        // The closure must not keep the row alive for the length of the delay.
        std::weak_ptr<TimeLineViewCell> weak = selfCell();
        core::RunLoop::main().postDelayed(kThumbRecheckSeconds, this, [weak] {
            if (auto cell = weak.lock()) cell->updateThumbnail();
        });
    } else if (KVFileUtility::isVedioFile(first.mName)) {
        auto thumbPath = layout.vieoThumbnailPath(first.mLocalPath, 0);
        if (!thumbPath) return;
        if (core::files::exists(*thumbPath)) {
            showPicture(pictureAt(thumbPath));
            return;
        }
        auto op = std::make_shared<GetVideoThumbnailOperation>(first.mLocalPath, *thumbPath, 0);
        // The id carries no meaning here: the completion ignores it and matches on the video's
        // path.
        op->mTaskId = 0;
        // The aliasing shared_ptr points at the row's delegate base but shares the row's own
        // reference count. Building a shared_ptr from the bare pointer would start a second count
        // and delete the row twice.
        op->mDelegate = std::shared_ptr<GetVideoThumbnailOperationDelegate>(
            selfCell(), static_cast<GetVideoThumbnailOperationDelegate*>(this));
        // Operations that are gone leave expired entries; sweeping them before each push keeps the
        // list from growing as the row is reused.
        std::erase_if(mVideoOps, [](const auto& weak) { return weak.expired(); });
        mVideoOps.push_back(op);
        GetVideoThumbnailOperation::sharedQueue().addOperation(op);
    }
}

// The delayed second look. It reads the record afresh, so it serves whatever the row shows now. If
// the thumbnail is still missing it asks the getter once more but plans no further recheck; the
// picture then appears at a later binding.
void TimeLineViewCell::updateThumbnail() {
    if (!mSpiderRecord || !mSpiderRecord->mTaskInfo) return;
    const auto files = mSpiderRecord->mTaskInfo->files();
    if (files.empty() || !KVFileUtility::isImageFile(files.front()->mName)) return;
    auto thumbPath = LwFileManager().getThumbPathForFullPath(files.front()->mLocalPath, 0);
    if (!thumbPath) return;
    if (auto picture = pictureAt(thumbPath)) {
        showPicture(picture);
        return;
    }
    ThumbnailGetter::defaultGetterWithThread(nullptr).thumbnailWithLocalPathType(files.front()->mLocalPath, *thumbPath, 0);
}

// Grabs are not cancelled when a row is rebound, so one may finish for a video the row no longer
// shows. Comparing its path with the current first file drops such an answer.
void TimeLineViewCell::getVideoThumbnailOperationCompleted(uint32_t, const std::string& videoPath) {
    if (!mSpiderRecord || !mSpiderRecord->mTaskInfo) return;
    const auto files = mSpiderRecord->mTaskInfo->files();
    if (files.empty() || files.front()->mLocalPath != videoPath) return;
    showPicture(pictureAt(LwFileManager().vieoThumbnailPath(videoPath, 0)));
}

// Falls back to the default avatar when there is no task, when the peer id is refused or when the
// file is missing, so a reused row never keeps the last device's face.
void TimeLineViewCell::loadLanAvatar() {
    if (!mPhotoView) return;
    gfx::PicturePtr avatar;
    if (mSpiderRecord && mSpiderRecord->mTaskInfo) {
        const std::string& peerId = mSpiderRecord->mTaskInfo->mToken.getPeerId();
        // Only a peer id that can name a file names the avatar file.
        if (LwFileManager::isValidPeerIdForPath(peerId)) avatar = pictureAt(LwFileManager().getAvatarPath(peerId));
    }
    if (avatar) mPhotoView->setImage(avatar);
    else mPhotoView->setImageNamed(kDefaultAvatar);
}

// Takes the first stored row for the peer. A failed query, no row or a null row all give -1, which
// matches no case in badgeImageFor.
int32_t TimeLineViewCell::productIdOfPeer(const std::string& peerId) {
    auto rows = DeviceInfoTable::selectItemWherePeerId(peerId);
    if (!rows || rows->empty() || !rows->front()) return -1;
    return rows->front()->getProductType();
}

// Types 5 and 6 settle the badge before the product is looked at, so they have one even for an
// unknown device. Otherwise the product picks the device, and types 2 and 4 turn the arrow to
// received: type 2 with product 25 gives transfer_from_iphone.png, type 1 with 25 gives
// transfer_to_iphone.png. An empty name means no badge.
std::string TimeLineViewCell::badgeImageFor(int32_t type, int32_t product) {
    const bool received = type == 2 || type == 4;
    if (type == 6) return "transfer_from_netbox.png";
    if (type == 5) return "transfer_to_netbox.png";
    switch (product) {
        case 24: return received ? "transfer_from_pc.png" : "transfer_to_pc.png";
        case 25: return received ? "transfer_from_iphone.png" : "transfer_to_iphone.png";
        case 26: return received ? "transfer_from_android.png" : "transfer_to_android.png";
        case 28: return "transfer_to_netbox.png";
        default: return {};
    }
}

void TimeLineViewCell::loadLanBadge() {
    if (!mTransferTagView || !mSpiderRecord || !mSpiderRecord->mTaskInfo) return;
    const auto& task = *mSpiderRecord->mTaskInfo;
    const std::string badge = badgeImageFor(task.mType, productIdOfPeer(task.mToken.getPeerId()));
    // An empty name clears the view, because a reused row may still hold the last task's badge.
    if (badge.empty()) mTransferTagView->setImage(nullptr);
    else mTransferTagView->setImageNamed(badge);
}

// Must come first in each binding, while the token still belongs to the old record. It withdraws
// the delayed recheck and the thumbnail download. Video grabs and portrait requests go on; their
// completions check the record themselves.
void TimeLineViewCell::forgetPendingWork() {
    core::RunLoop::main().cancel(this);
    if (!mThumbToken) return;
    if (auto loader = cloud::CkThumbManager::defaultManager()) loader->cancelLoadIcon(mThumbToken);
    mThumbToken.reset();
}

// ---- opening ----

void TimeLineViewCell::pushScreen(const std::shared_ptr<ui::ViewController>& screen) {
    if (!screen) return;
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(screen, true);
}

void TimeLineViewCell::openWithOtherApp(const std::string& path) {
    if (auto root = KVRootContainer::shared()) root->openLocalFileWithOtherApp(path);
}

// Tries three ways in order: a viewer inside the application, the user's mirrored copy handed to
// another application, and a download panel over the current screen. Each is tried only if the one
// before gave nothing.
void TimeLineViewCell::openCloudFile(const std::string& cloudPath, const std::string& downloadUrl) {
    if (auto viewer = FileConsumer::fileConsumerWithCloudPath(cloudPath, downloadUrl)) {
        pushScreen(viewer);
        return;
    }
    const std::string userId = CKSystem::getUserId().value_or("");
    auto mirror = cloud::CkFileManager::manager();
    // The mirror is kept per user, so with no user id this step is skipped. If the path lookup
    // gives nothing although the file was reported, the code goes on to the download.
    if (!userId.empty() && mirror->isUserFilePathExist(userId, cloudPath)) {
        if (auto local = mirror->getUserFilePath(userId, cloudPath)) {
            openWithOtherApp(*local);
            return;
        }
    }
    auto nav = KQUIManager::mainNavigationController();
    auto top = nav ? nav->topViewController() : nullptr;
    if (!top) return;
    auto panel = DownloadView::initWithUrl(downloadUrl, cloudPath);
    // Makes this row the panel's delegate, so the result comes back to DownloadCallBackWithStatus.
    // The pointer shares the row's reference count, as with the video grabs.
    panel->setMDelegate(std::shared_ptr<DownloadViewDelegate>(selfCell(), static_cast<DownloadViewDelegate*>(this)));
    top->view()->addSubview(panel);
}

// The file is taken to be on the device already, so unlike openCloudFile there is no download
// step: without a viewer it goes straight to another application.
void TimeLineViewCell::openLocalFile(const std::string& name, const std::string& localPath) {
    if (auto viewer = FileConsumer::fileConsumerWithFileName(name, localPath, {})) {
        pushScreen(viewer);
        return;
    }
    openWithOtherApp(localPath);
}

// Success needs both a nonzero status and a path that is not empty; anything else shows the retry
// alert. The file goes to another application and not to a viewer, because openCloudFile reaches
// the download only after finding no viewer for it.
void TimeLineViewCell::DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) {
    if (status && path && !path->empty()) {
        openWithOtherApp(*path);
        return;
    }
    KVAlertView::initWithTitle(std::nullopt, "下载失败,请重试", {}, "确定", std::nullopt)->show();
}

// ---- cards ----

void TimeLineViewCell::buildAvatarFrame(const ui::ViewPtr& parent, ui::Rect frame, ui::Rect pin) {
    mTagView = ui::ImageView::create(frame);
    mTagView->setImageNamed("photo_bg.png");
    parent->addSubview(mTagView);
    mPhotoView = ui::ImageView::create(ui::Rect(8, 8, 37, 37));
    // Only the photo is turned; the frame and the pin keep their own transforms.
    mPhotoView->setTransform(mPhotoView->transform().rotated(kAvatarTurn));
    mTagView->addSubview(mPhotoView);
    mPinView = ui::ImageView::create(pin);
    mPinView->setImageNamed("pin.png");
    parent->addSubview(mPinView);
}

std::shared_ptr<ui::Label> TimeLineViewCell::makeCaption(ui::Rect frame) {
    auto label = ui::Label::create(frame);
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(gfx::TextAlignment::Right);
    label->setFont(gfx::Font::system(14));
    label->setTextColor(ui::Color::rgb255(76, 76, 76));
    return label;
}

// With halfCaps the insets are half the picture's size and meet in its middle: a 40 by 30 picture
// gets 15 at top and bottom and 20 at the sides. Otherwise each inset is 16. Gives nullptr if the
// named picture cannot be had.
gfx::PicturePtr TimeLineViewCell::placeholderPicture(bool halfCaps) {
    auto image = gfx::Picture::named("fp_file_image_bg.png");
    if (!image) return nullptr;
    if (!halfCaps) return resizableImage(image, {16, 16, 16, 16});
    const auto size = image->size();
    return resizableImage(image, {size.height / 2, size.width / 2, size.height / 2, size.width / 2});
}

// Readies a built picture card for its next record. It leaves the play and selection marks alone,
// since each binding sets them. The null checks matter for cloud cards, which have no badge view.
void TimeLineViewCell::clearPictureCard() {
    if (mFileImageView) {
        mFileImageView->setImage(placeholderPicture(false));
        mFileImageView->setContentMode(ui::ContentMode::AspectFill);
    }
    if (mPhotoView) mPhotoView->setImage(nullptr);
    if (mTransferTagView) mTransferTagView->setImage(nullptr);
    if (mTypeLabel) mTypeLabel->setText("");
}

// Builds the stacked card once; layoutMultiFileCard then sizes it for each record. mBackgroudView
// is only the 5-point middle strip, with the header hung above and the footer below, so children
// use negative y. The card's top lies at 121.5 - 109.5 = 12 in the row and its bottom at 121.5 + 5
// + 122 = 248.5.
void TimeLineViewCell::buildMultiFileCard(bool lan) {
    mBackgroudView = ui::ImageView::create(ui::Rect(7, 121.5, 306, 5));
    if (auto bg = gfx::Picture::named("fp_multi_image_bg.png")) {
        const auto size = bg->size();
        const gfx::EdgeInsets caps = lan ? gfx::EdgeInsets{113, size.width / 2, 117.5, size.width / 2}
                                         : gfx::EdgeInsets{size.height / 2, size.width / 2, size.height / 2, size.width / 2};
        mBackgroudView->setImage(resizableImage(bg, caps));
    }
    mBackgroudView->setUserInteractionEnabled(true);
    addSwipes(mBackgroudView);
    contentView()->addSubview(mBackgroudView);

    mHeader = ui::ImageView::create(ui::Rect(0, -109.5, 306, 109.5));
    mHeader->setImageNamed("fp_multi_image_up.png");
    mBackgroudView->addSubview(mHeader);
    mFooter = ui::ImageView::create(ui::Rect(0, mBackgroudView->frame().size.height, 306, 122));
    mFooter->setImageNamed("fp_multi_image_down.png");
    mBackgroudView->addSubview(mFooter);

    mFileImageView = ui::ImageView::create(ui::Rect(15, -86.5, 276, 181));
    mFileImageView->setClipsToBounds(true);
    mFileImageView->setContentMode(ui::ContentMode::AspectFill);
    mFileImageView->setImage(lan ? placeholderPicture(true) : placeholderPicture(false));
    mBackgroudView->addSubview(mFileImageView);
    addTap();

    const auto picture = mFileImageView->frame().size;
    // The 16-point mark sits 10 points in from the right and bottom edges: in a 276 by 181 picture
    // it starts at 250, 155.
    mPlayTagView = ui::ImageView::create(ui::Rect(picture.width - 26, picture.height - 26, 16, 16));
    mPlayTagView->setImageNamed("local_video_play.png");
    mFileImageView->addSubview(mPlayTagView);

    buildAvatarFrame(mBackgroudView, ui::Rect(-3, -109.5, 53, 54), ui::Rect(12, -116.5, 15, 25));
    if (lan) {
        mTransferTagView = ui::ImageView::create(ui::Rect(37, -97.5, 88, 47));
        mBackgroudView->addSubview(mTransferTagView);
    }
    mTypeLabel = makeCaption(ui::Rect(10, mFooter->frame().size.height - 40, 286, 25));
    mBackgroudView->addSubview(mTypeLabel);

    mSelectedTagView = ui::ImageView::create(ui::Rect(0, 0, 55, 55));
    // The mark is a child of the picture, so its centre is in the picture's own coordinates, here
    // 138, 90.5.
    mSelectedTagView->setCenter(ui::Point{picture.width / 2, picture.height / 2});
    mFileImageView->addSubview(mSelectedTagView);
}

// Needs a card from buildMultiFileCard, since the views are used unchecked. The default branch
// sets every frame again because a reused row may still have the sizes of a tall picture.
void TimeLineViewCell::layoutMultiFileCard(bool lan) {
    const float h = mThumbHeight;
    if (h == -1 || h < kTallPictureHeight) {
        mBackgroudView->setFrame(ui::Rect(7, 121.5, 306, 5));
        mFooter->setFrame(ui::Rect(0, 5, 306, 122));
        mFileImageView->setFrame(ui::Rect(15, -91.5, 276, 181));
    } else {
        // The middle piece is what the picture leaves between the two caps.
        const float cardHeight = lan ? float(double(h) - 109.5 + 12 + 43 - 122) : float(double(h) - 109.5 + 18 + 40 - 122);
        // With h = 300, if that counts as tall, the middle is 300 - 109.5 + 12 + 43 - 122 = 123.5
        // for a LAN card and 126.5 for a cloud card. The footer starts where the middle ends.
        mBackgroudView->setFrame(ui::Rect(7, 121.5, 306, cardHeight));
        mFooter->setFrame(ui::Rect(0, cardHeight, 306, 122));
        mFileImageView->setFrame(ui::Rect(15, -91.5, 276, h));
    }
    const ui::Rect footer = mFooter->frame();
    mTypeLabel->setFrame(ui::Rect(15, footer.origin.y + footer.size.height - 40, 276, 25));
    const auto picture = mFileImageView->frame().size;
    mSelectedTagView->setCenter(ui::Point{picture.width / 2, picture.height / 2});
}

// Here mBackgroudView is the body of the card, 204 high, with an 8-point header above and a
// 19-point footer below: in the row the card runs from 12 - 8 = 4 to 12 + 204 + 19 = 235. Only LAN
// cards get a badge view.
void TimeLineViewCell::buildSingleCard(bool lan) {
    mBackgroudView = ui::ImageView::create(ui::Rect(13, 12, 294, 204));
    if (auto bg = gfx::Picture::named("fp_single_image_bg.png")) {
        const auto size = bg->size();
        const gfx::EdgeInsets caps = lan ? gfx::EdgeInsets{size.height / 2, size.width / 2, size.height / 2, size.width / 2}
                                         : gfx::EdgeInsets{30, size.width / 2, 30, size.width / 2};
        mBackgroudView->setImage(resizableImage(bg, caps));
    }
    mBackgroudView->setUserInteractionEnabled(true);
    addSwipes(mBackgroudView);
    contentView()->addSubview(mBackgroudView);

    mHeader = ui::ImageView::create(ui::Rect(0, -8, 294, 8));
    mHeader->setImageNamed("fp_single_image_up.png");
    mBackgroudView->addSubview(mHeader);
    mFooter = ui::ImageView::create(ui::Rect(0, mBackgroudView->frame().size.height, 294, 19));
    mFooter->setImageNamed("fp_single_image_down.png");
    mBackgroudView->addSubview(mFooter);

    mFileImageView = ui::ImageView::create(ui::Rect(10, 0, 274, 187));
    mFileImageView->setClipsToBounds(true);
    mFileImageView->setContentMode(ui::ContentMode::AspectFill);
    mFileImageView->setImage(placeholderPicture(true));
    mBackgroudView->addSubview(mFileImageView);
    addTap();

    const auto picture = mFileImageView->frame().size;
    mPlayTagView = ui::ImageView::create(ui::Rect(picture.width - 26, picture.height - 26, 16, 16));
    mPlayTagView->setImageNamed("local_video_play.png");
    mFileImageView->addSubview(mPlayTagView);

    buildAvatarFrame(mBackgroudView, ui::Rect(-3, -12, 53, 54), ui::Rect(12, -19, 15, 25));
    if (lan) {
        mTransferTagView = ui::ImageView::create(ui::Rect(37, 4, 88, 47));
        mBackgroudView->addSubview(mTransferTagView);
    }
    mTypeLabel = makeCaption(ui::Rect(10, 187, 274, 25));
    mBackgroudView->addSubview(mTypeLabel);

    mSelectedTagView = ui::ImageView::create(ui::Rect(0, 0, 55, 55));
    mSelectedTagView->setCenter(ui::Point{picture.width / 2, picture.height / 2});
    mFileImageView->addSubview(mSelectedTagView);
}

// Needs a card from buildSingleCard. mThumbHeight must be set before the call, as it is read just
// once here.
void TimeLineViewCell::layoutSingleCard() {
    const float h = mThumbHeight;
    if (h == -1 || h < kTallPictureHeight) {
        mBackgroudView->setFrame(ui::Rect(13, 12, 294, 204));
        mFileImageView->setFrame(ui::Rect(10, 0, 274, 187));
        mTypeLabel->setFrame(ui::Rect(10, 187, 274, 25));
    } else {
        // The body is 17 higher than the picture, as in the default card where 204 - 187 = 17. A
        // tall picture of 300 gives a body of 317, a caption at 300 and a footer at 317.
        mBackgroudView->setFrame(ui::Rect(13, 12, 294, h + 17));
        mFileImageView->setFrame(ui::Rect(10, 0, 274, h));
        mTypeLabel->setFrame(ui::Rect(10, h, 274, 25));
    }
    mFooter->setFrame(ui::Rect(0, mBackgroudView->frame().size.height, 294, 19));
    const auto picture = mFileImageView->frame().size;
    mSelectedTagView->setCenter(ui::Point{picture.width / 2, picture.height / 2});
}

// Makes the small card without a picture view, play mark or caption, so mFileImageView,
// mPlayTagView and mTypeLabel are not set here and shared steps must allow for that. The selection
// mark is centred on the card itself: 142, 31.5 for a 284 by 63 frame.
void TimeLineViewCell::buildTextCard(ui::Rect frame, const std::string& background) {
    mBackgroudView = ui::ImageView::create(frame);
    mBackgroudView->setImageNamed(background);
    mBackgroudView->setUserInteractionEnabled(true);
    addSwipes(mBackgroudView);
    contentView()->addSubview(mBackgroudView);
    buildAvatarFrame(mBackgroudView, ui::Rect(-3, -4, 53, 54), ui::Rect(12, -11, 15, 25));
    mSelectedTagView = ui::ImageView::create(ui::Rect(0, 0, 55, 55));
    mSelectedTagView->setCenter(ui::Point{frame.size.width / 2, frame.size.height / 2});
    mBackgroudView->addSubview(mSelectedTagView);
}

// Call after buildTextCard, which makes the view these parts are added to. The label ends at 60 +
// 182 = 242, just short of the icon at 245.
void TimeLineViewCell::buildFileNameRow(const std::string& icon) {
    mContentLabel = ui::Label::create(ui::Rect(60, 15, 182, 30));
    mContentLabel->setBackgroundColor(ui::Color::clear());
    mContentLabel->setTextAlignment(gfx::TextAlignment::Right);
    mContentLabel->setFont(gfx::Font::system(12));
    // Cutting in the middle keeps both the start of a long name and its extension readable.
    mContentLabel->setLineBreakMode(gfx::LineBreak::TruncateMiddle);
    mContentLabel->setTextColor(ui::Color::rgba(0.3, 0.3, 0.3, 1));
    mBackgroudView->addSubview(mContentLabel);
    // The icon is the same for every record of the row, so no member keeps it and clearTextCard
    // has nothing to reset.
    auto iconView = ui::ImageView::create(ui::Rect(245, 19, 29, 25));
    iconView->setImageNamed(icon);
    mBackgroudView->addSubview(iconView);
}

// Empties what the last record left while keeping the views. Badge and caption are checked for
// null because not every text card has them.
void TimeLineViewCell::clearTextCard() {
    if (mPhotoView) mPhotoView->setImage(nullptr);
    if (mContentLabel) mContentLabel->setText("");
    if (mTypeLabel) mTypeLabel->setText("");
    if (mTransferTagView) mTransferTagView->setImage(nullptr);
}

// Fills a picture card from mBatchRecord, so the record must be set and the card built first: the
// caption and play mark are used without a check.
void TimeLineViewCell::showCloudFirstFileCard() {
    auto batch = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(mBatchRecord);
    auto first = firstFileRecord();
    const std::string firstName = first ? core::files::lastPathComponent(first->mPath) : std::string();
    // A batch without its first file shows a plain card: its count, no picture, no video mark.
    const std::string count = batch ? batch->mNumFile : std::string();
    // The count is text from the batch, not the length of its file list. With "1" the caption is
    // the file's name, with "3" it is 3个文件; text that is not a number reads as 0 and also takes
    // the second form.
    if (first && std::atoi(count.c_str()) == 1) mTypeLabel->setText(firstName);
    else mTypeLabel->setText(count + "个文件");
    mPlayTagView->setHidden(!first || !KVFileUtility::isVedioFile(firstName));
    loadCloudFirstFileThumbnail();
    loadCloudAvatar();
    showSelectionMark();
}
