/*
 * Binds a video to a reusable row and finds its picture, at once from an existing file or later
 * through a callback. resetUI comes first, since it creates the image view the launch methods
 * fill. A cloud record goes through CkThumbManager and returns in onThumbCompleted; a LAN file
 * goes through an operation on mThumbQueue and returns in getVideoThumbnailOperationCompleted.
 * Both callbacks compare their result with the file bound now before drawing it.
 */
#include "app/timeline/MovieShowCell.h"

#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/FileRecord.h"
#include "cloud/protocol/task/CkThumbManager.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"

std::shared_ptr<MovieShowCell> MovieShowCell::initWithStyle(ui::TableViewCellStyle style,
                                                            const std::string& reuseIdentifier) {
    auto c = ui::make<MovieShowCell>(style, reuseIdentifier);
    c->selectionStyle = ui::CellSelectionStyle::None;
    c->setBackgroundColor(ui::Color::clear());
    c->contentView()->setBackgroundColor(ui::Color::clear());
    return c;
}

MovieShowCell::~MovieShowCell() {
    // A token is held only while a cloud load is outstanding, so a row that goes away mid-load
    // withdraws its request.
    if (mThumbToken) cloud::CkThumbManager::defaultManager()->cancelLoadIcon(mThumbToken);
}

void MovieShowCell::resetUI() {
    if (!mBackgroudView) {
        mBackgroudView = ui::ImageView::create(ui::Rect(13, 12, 294, 231));
        mBackgroudView->setImageNamed("single_image_bg.png");
        mBackgroudView->setUserInteractionEnabled(true);
        contentView()->addSubview(mBackgroudView);

        mFileImageView = ui::ImageView::create(ui::Rect(6, 5, 282, 187));
        mFileImageView->setContentMode(ui::ContentMode::Center);
        mFileImageView->setClipsToBounds(true);
        mBackgroudView->addSubview(mFileImageView);

        mPlayView = ui::ImageView::create(ui::Rect(260, 165, 16, 16));
        mPlayView->setImageNamed("local_video_play");
        mBackgroudView->addSubview(mPlayView);

        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(std::static_pointer_cast<MovieShowCell>(shared_from_this()), &MovieShowCell::onTap);
        contentView()->addGestureRecognizer(tap);
    }
    // Several launch paths end without a picture, and this keeps the previous video's frame from
    // staying on a reused row.
    mFileImageView->setImage(nullptr);
}

void MovieShowCell::showPictureAt(const std::string& path) {
    // A thumbnail that does not decode leaves the card empty; the file stays where it is.
    if (auto picture = gfx::Picture::fromFile(path)) mFileImageView->setImage(picture);
}

void MovieShowCell::launchWithFileRecord(const std::shared_ptr<cloud::FileRecord>& record) {
    bindFileRecord(record);
    // The row tracks one load at a time, so the former file's load is cancelled before its token
    // can be overwritten.
    if (mThumbToken) {
        cloud::CkThumbManager::defaultManager()->cancelLoadIcon(mThumbToken);
        mThumbToken.reset();
    }
    if (!record || !record->mHasThumbnail) return;
    auto files = cloud::CkFileManager::manager();
    if (files->isThumbFileExist(record->mThumbnailUrl, kThumbType)) {
        if (auto path = files->getThumbFilePath(record->mThumbnailUrl, kThumbType)) showPictureAt(*path);
        return;
    }
    // The URL is passed a second time so that onThumbCompleted can read it back from the token and
    // tell which picture arrived.
    mThumbToken = cloud::CkThumbManager::defaultManager()->loadIcon(
        record->mThumbnailUrl, kThumbType, record->mThumbnailUrl,
        std::static_pointer_cast<MovieShowCell>(shared_from_this()));
}

void MovieShowCell::onThumbCompleted(const std::shared_ptr<cloud::CkToken>& token, int32_t errCode) {
    // A late answer to an earlier load carries a different token and must not clear the one for
    // the load now running.
    if (token == mThumbToken) mThumbToken.reset();
    if (errCode != 0 || !token || !mFileRecord) return;
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, and the next
    // line tests for it.
    const auto* url = std::any_cast<std::string>(&token->getUserData());
    if (!url || *url != mFileRecord->mThumbnailUrl || token->getPath().empty()) return;
    showPictureAt(token->getPath());
}

void MovieShowCell::launchWithFileInfo(const LwFileInfoPtr& info) {
    bindFileInfo(info);
    if (mThumbToken) {
        cloud::CkThumbManager::defaultManager()->cancelLoadIcon(mThumbToken);
        mThumbToken.reset();
    }
    if (!info) return;
    auto thumbPath = LwFileManager::manager()->vieoThumbnailPath(info->mLocalPath, 0);
    if (!thumbPath) return;
    if (LwFileManager::isFileExist(*thumbPath)) {
        showPictureAt(*thumbPath);
        return;
    }
    // The queue is held weakly; once its owner has released it, the row simply stays without a
    // picture.
    auto queue = mThumbQueue.lock();
    if (!queue) return;
    auto op = std::make_shared<GetVideoThumbnailOperation>(info->mLocalPath, *thumbPath, 0);
    // The task id plays no part in matching here: the completion method ignores it and compares
    // the video path.
    op->mTaskId = 0;
    op->mDelegate = std::static_pointer_cast<MovieShowCell>(shared_from_this());
    queue->addOperation(op);
}

void MovieShowCell::getVideoThumbnailOperationCompleted(uint32_t, const std::string& videoPath) {
    if (!mFileInfo || mFileInfo->mLocalPath != videoPath) return;
    auto thumbPath = LwFileManager::manager()->vieoThumbnailPath(videoPath, 0);
    // The callback brings no error code, so the presence of the thumbnail file is what tells
    // success from failure.
    if (thumbPath && LwFileManager::isFileExist(*thumbPath)) showPictureAt(*thumbPath);
}

void MovieShowCell::onTap() {
    openBoundFile(false, std::static_pointer_cast<MovieShowCell>(shared_from_this()));
}
