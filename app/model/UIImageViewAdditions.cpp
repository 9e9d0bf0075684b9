/*
 * Shows one photo of a grid with its selection and upload state, and keeps the mark in the shared
 * entry mFileInfo in step with taps and uploads. A tap flips the entry's mFileStatus, posts the
 * change and then redraws the selection; upload progress redraws the tile from the file's own
 * mStatus. The overlays are built when first needed. Thumbnails arrive through callbacks, and
 * setEntry and getThumail share a request number that tells a current answer from a stale one. A
 * tile given another entry therefore needs setEntry first and getThumail after it.
 */
#include "app/model/UIImageViewAdditions.h"

#include "app/model/LocalAlbumManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ProgressView.h"

std::shared_ptr<UIImageViewAdditions> UIImageViewAdditions::initWithFrame(ui::Rect frame, const EdeitFileItemPtr& entry,
                                                                          int32_t model) {
    auto tile = ui::make<UIImageViewAdditions>(frame);
    tile->mFileInfo = entry;
    tile->mModel = model;
    tile->mImageView = ui::ImageView::create(ui::Rect(3, 3, frame.size.width - 6, frame.size.height - 6));
    tile->mImageView->setBackgroundColor(ui::Color::clear());
    tile->mImageView->setUserInteractionEnabled(false);
    tile->addSubview(tile->mImageView);
    tile->setUserInteractionEnabled(true);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The tile owns the recognizer and the recognizer owns this action, so a strong pointer here
    // would form a cycle and the tile would never be freed.
    std::weak_ptr<UIImageViewAdditions> weak = tile;
    tap->addAction([weak](ui::GestureRecognizer& g) {
        // The locked pointer also keeps the tile alive until the handler returns, even if an
        // observer of its notification removes the tile from the grid.
        if (auto t = weak.lock()) t->OnImageViewTaped(g);
    });
    tile->addGestureRecognizer(tap);
    return tile;
}

UIImageViewAdditions::~UIImageViewAdditions() {
    if (mFileInfo && mFileInfo->mFileItem) mFileInfo->mFileItem->delegate.reset();
}

void UIImageViewAdditions::OnImageViewTaped(ui::GestureRecognizer& tap) {
    auto& nc = core::NotificationCenter::defaultCenter();
    if (!mFileInfo) {
        KV_LOG("tile without a photo tapped");
        if (mModel == 1 && mImageView->tag() == kTakePhotoTag) nc.post(kImageViewTapedTakephotoNotification);
        return;
    }
    if (tap.state() != ui::GestureRecognizer::State::Ended) return;
    // An entry without a file item counts as normal, so it can be marked and unmarked freely.
    const int32_t status = mFileInfo->mFileItem ? mFileInfo->mFileItem->mStatus : FileItem::kNormal;
    // In mode 0 a file that is uploaded, uploading or waiting can no longer be toggled; a normal
    // or failed one can. A waiting file only has its selection frame shown again.
    if (mModel == 0 && (status == FileItem::kUploaded || status == FileItem::kUploading ||
                        status == FileItem::kWaitingToUpload)) {
        if (status == FileItem::kWaitingToUpload) showSelectedImage();
        return;
    }
    auto entry = mFileInfo;  // the observers may rebuild the grid and this tile with it
    if (entry->mFileStatus == 1) {
        // The mark changes before the post, so observers that read the entry find the new state.
        entry->mFileStatus = 0;
        nc.post(kImageViewTapedNotification, entry, core::Value{{"k_Selected", 0}, {"k_Model", mModel}});
        hideSelectedImage();
        // The tick sits on the same corner as the badge and covers it while selected, so the
        // failed badge is put back on top.
        if (mModel == 0 && status == FileItem::kUploadFailed) showFailedView();
    } else if (entry->mFileStatus == 0) {
        entry->mFileStatus = 1;
        nc.post(kImageViewTapedNotification, entry, core::Value{{"k_Selected", 1}, {"k_Model", mModel}});
        // Mode 2 marks the entry and posts like the others but draws no selection.
        if (mModel != 2) showSelectedImage();
    }
}

// One image view serves both the uploaded and the failed badge: the later call replaces the
// earlier picture, and hideSyncImage hides whichever is showing.
void UIImageViewAdditions::showBadge(const char* picture) {
    if (!mIndicateImageView) {
        mIndicateImageView = ui::ImageView::create(ui::Rect(49, 49, 24, 24));
        mIndicateImageView->setUserInteractionEnabled(false);
        addSubview(mIndicateImageView);
    }
    mIndicateImageView->setImageNamed(picture);
    mIndicateImageView->setHidden(false);
    bringSubviewToFront(mIndicateImageView);
}

void UIImageViewAdditions::showSyncImage() { showBadge("syn_finished.png"); }
void UIImageViewAdditions::showFailedView() { showBadge("syn_failed.png"); }

void UIImageViewAdditions::hideSyncImage() {
    if (mIndicateImageView) mIndicateImageView->setHidden(true);
}

void UIImageViewAdditions::showSelectedImage() {
    if (!mSelestedImageView) {
        // The frame reaches half a point past each side of a 76-point tile. These positions are
        // fixed and don't follow the tile's size.
        mSelestedImageView = ui::ImageView::create(ui::Rect(-0.5, -0.5, 77, 77));
        mSelestedImageView->setImageNamed("local_image_select.png");
        mSelestedImageView->setUserInteractionEnabled(false);
        // Placed behind the thumbnail, so the picture covers its middle and the rim shows around
        // the 3-point inset; the tick goes on top instead.
        insertSubview(mSelestedImageView, 0);
        mSelestedIconImageView = ui::ImageView::create(ui::Rect(49, 49, 25, 25));
        mSelestedIconImageView->setImageNamed("local_picture_tick.png");
        mSelestedIconImageView->setUserInteractionEnabled(false);
        addSubview(mSelestedIconImageView);
    }
    mSelestedImageView->setHidden(false);
    mSelestedIconImageView->setHidden(false);
    bringSubviewToFront(mSelestedIconImageView);
}

void UIImageViewAdditions::hideSelectedImage() {
    if (mSelestedImageView && mSelestedIconImageView) {
        mSelestedImageView->setHidden(true);
        mSelestedIconImageView->setHidden(true);
    }
}

bool UIImageViewAdditions::selectionShown() const {
    return mSelestedIconImageView && !mSelestedIconImageView->isHidden();
}

void UIImageViewAdditions::showProgressView() {
    // A bar already showing keeps its progress, which lets every progress report call this.
    // hideProgressView drops the bar altogether, so the next one starts at 0.
    if (mProgressView) return;
    const auto size = frame().size;
    mProgressView = ui::ProgressView::create(ui::ProgressViewStyle::Default);
    mProgressView->setFrame(ui::Rect(8, size.height - 18, size.width - 16, 10));
    mProgressView->setProgress(0);
    addSubview(mProgressView);
}

void UIImageViewAdditions::hideProgressView() {
    if (!mProgressView) return;
    mProgressView->removeFromSuperview();
    mProgressView.reset();
}

void UIImageViewAdditions::setProgress(float progress) {
    if (mProgressView) mProgressView->setProgress(progress);
}

void UIImageViewAdditions::uploadProgressWithProgress(float progress, int32_t uploadStatus) {
    if (mModel != 0 || !mFileInfo || !mFileInfo->mFileItem) return;
    // The file's own status is tested before uploadStatus, so a deleted upload (5) counts only
    // when the file is not waiting, uploaded or failed. It comes before the uploading case so that
    // a file still marked as uploading loses its bar.
    const int32_t status = mFileInfo->mFileItem->mStatus;
    if (status == FileItem::kWaitingToUpload) {
        showSelectedImage();
    } else if (status == FileItem::kUploaded) {
        hideProgressView();
        showSyncImage();
    } else if (status == FileItem::kUploadFailed) {
        // With the mark cleared, the next tap selects the failed photo again.
        mFileInfo->mFileStatus = 0;
        hideProgressView();
        showFailedView();
    } else if (uploadStatus == 5) {
        hideProgressView();
        hideSelectedImage();
        mFileInfo->mFileStatus = 0;
    } else if (status == FileItem::kUploading) {
        mFileInfo->mFileStatus = 0;
        hideSelectedImage();
        showProgressView();
        // Progress arrives in percent and the bar takes a fraction: 45 becomes 0.45.
        setProgress(progress / 100);
    }
}

void UIImageViewAdditions::setEntry(const EdeitFileItemPtr& entry) {
    mFileInfo = entry;
    // Makes any pending answer stale: if request 4 is under way the number becomes 5, and the
    // answer carrying 4 is dropped. The selection, badge and progress bar are not touched here.
    ++mThumbnailRequest;
    mImageView->setImage(nullptr);
}

void UIImageViewAdditions::getThumail() {
    if (!mFileInfo || !mFileInfo->mFileItem) return;
    // Held weakly, so a pending library request doesn't keep a discarded tile alive.
    std::weak_ptr<UIImageViewAdditions> weak = std::static_pointer_cast<UIImageViewAdditions>(shared_from_this());
    const uint64_t request = ++mThumbnailRequest;
    // A photo that is gone from the library (or a library that cannot answer) has the reader read
    // it again. A photo that is there but no longer decodes keeps an empty tile: reading again
    // would list it again and loop.
    media::PhotoLibrary::create()->assetForURL(
        mFileInfo->mFileItem->mUrl,
        [weak, request](media::AssetPtr asset) {
            auto tile = weak.lock();
            // Tested before the asset, so a stale answer for a missing photo doesn't start another
            // reading of the library either.
            if (!tile || tile->mThumbnailRequest != request) return;
            if (!asset) {
                LocalAlbumManager::instance()->reLaunch();
                return;
            }
            if (auto thumb = asset->thumbnail()) tile->mImageView->setImage(thumb);
        },
        [weak, request](const media::LibraryError& error) {
            KV_LOG("error=%d", error.code);
            auto tile = weak.lock();
            if (!tile || tile->mThumbnailRequest != request) return;
            LocalAlbumManager::instance()->reLaunch();
        });
}
