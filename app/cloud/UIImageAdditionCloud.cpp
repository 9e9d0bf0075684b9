/*
 * Ties one CloudFileItem to a tile and keeps the drawing in step with it. The selection lives in
 * the item's mFileStatus (1 selected, 0 not), which taps, the select-all notifications and upload
 * progress all change; the frame and tick merely follow it. Edit mode decides whether a tap opens
 * the file or toggles the selection. Thumbnails come from the local cache or from an asynchronous
 * load that ends in onThumbCompleted. The marks, the selection views and the progress bar are
 * created on first need.
 */
#include "app/cloud/UIImageAdditionCloud.h"

#include <algorithm>

#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkThumbManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressView.h"

UIImageAdditionCloud::UIImageAdditionCloud(ui::Rect frame) : ui::View(frame) {}

UIImageAdditionCloud::~UIImageAdditionCloud() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    if (mCloudInfo && mCloudInfo->delegate.lock().get() == this) mCloudInfo->delegate.reset();
}

// The UI is built after construction because makeUI calls shared_from_this, which does not work
// inside a constructor. A null item is allowed: such a tile has no file and can serve as the
// camera tile.
std::shared_ptr<UIImageAdditionCloud> UIImageAdditionCloud::initWithFrame(ui::Rect frame,
                                                                           const std::shared_ptr<CloudFileItem>& item,
                                                                           int32_t model) {
    auto tile = ui::make<UIImageAdditionCloud>(frame);
    tile->mCloudInfo = item;
    tile->mModel = model;
    tile->makeUI();
    return tile;
}

void UIImageAdditionCloud::makeUI() {
    auto me = std::static_pointer_cast<UIImageAdditionCloud>(shared_from_this());
    // The 3-point margin leaves the edge of the selection frame visible, as that frame is inserted
    // below this picture.
    mImageView = ui::ImageView::create(ui::Rect(3, 3, bounds().width() - 6, bounds().height() - 6));
    mImageView->setBackgroundColor(ui::Color::clear());
    mImageView->setUserInteractionEnabled(false);
    addSubview(mImageView);
    setUserInteractionEnabled(true);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(me, &UIImageAdditionCloud::OnImageViewTaped);
    addGestureRecognizer(tap);
    isEdit = false;
    // The observers hold the tile weakly, so a registration does not keep it alive. Passing this
    // as the token lets the destructor remove all three at once.
    std::weak_ptr<UIImageAdditionCloud> weak = me;
    auto& nc = core::NotificationCenter::defaultCenter();
    nc.addObserver(kMessageEditModeChange, [weak](const core::Notification& n) {
        if (auto t = weak.lock()) t->editMode(n.userInfo);
    }, this);
    nc.addObserver(kMessageImageAllSelect, [weak](const core::Notification&) {
        if (auto t = weak.lock()) t->imageSelect();
    }, this);
    nc.addObserver(kMessageImageAllUnSelect, [weak](const core::Notification&) {
        if (auto t = weak.lock()) t->imageUnSelect();
    }, this);
}

// The placeholder goes in first and stays if there is no URL, if the cached file cannot be read or
// while a load is running. A cached file ends the method even when it is unreadable; no load is
// started then.
void UIImageAdditionCloud::getThumail() {
    mImageView->setImageNamed("upload_default_pic.png");
    if (!mCloudInfo || !mCloudInfo->mFile || mCloudInfo->mFile->mThumbUrl.empty()) return;
    const std::string url = mCloudInfo->mFile->mThumbUrl;
    auto files = cloud::CkFileManager::manager();
    if (files->isThumbFileExist(url, kSquareThumb)) {
        if (auto path = files->getThumbFilePath(url, kSquareThumb))
            if (auto picture = gfx::Picture::fromFile(*path)) mImageView->setImage(picture);
        return;
    }
    cloud::CkThumbManager::defaultManager()->loadIcon(url, kSquareThumb, url,
                                                     std::static_pointer_cast<UIImageAdditionCloud>(shared_from_this()));
}

void UIImageAdditionCloud::onThumbCompleted(const std::shared_ptr<cloud::CkToken>& token, int32_t errCode) {
    // The tile may have been given another item while the load ran, so a result counts only if its
    // URL is still the current item's. Otherwise a late answer would show the wrong photo.
    const bool current = token && mCloudInfo && mCloudInfo->mFile && token->getThumbUrl() == mCloudInfo->mFile->mThumbUrl;
    if (errCode != 0 || !current) {
        KV_LOG("thumbnail not shown: code %d", errCode);
        return;
    }
    if (auto picture = gfx::Picture::fromFile(token->getPath())) mImageView->setImage(picture);
}

void UIImageAdditionCloud::OnImageViewTaped(ui::GestureRecognizer& recognizer) {
    auto& nc = core::NotificationCenter::defaultCenter();
    if (!mCloudInfo) {
        // A tile without an item reacts only in mode 1 and only if its image view carries
        // kTakePhotoTag.
        if (mModel == 1 && mImageView->tag() == kTakePhotoTag) nc.post(kMessageUIImageViewTapedTakephoto);
        return;
    }
    if (!isEdit) {
        nc.post(kMessageImageCusumer, mCloudInfo->mFile);
        return;
    }
    if (recognizer.state() != ui::GestureRecognizer::State::Ended) return;
    // In the grid with upload marks, items that are synced, uploading or waiting cannot be
    // toggled. A waiting one has its selection frame shown again; failed items fall through and
    // can be chosen for another try.
    if (mModel == 0 && (mCloudInfo->mStatus == CloudFileItem::kStatusSynced ||
                        mCloudInfo->mStatus == CloudFileItem::kStatusUploading ||
                        mCloudInfo->mStatus == CloudFileItem::kStatusWaiting)) {
        if (mCloudInfo->mStatus == CloudFileItem::kStatusWaiting) showSelectedImage();
        return;
    }
    // An observer of the posts below may drop this tile from the grid; the reference keeps it
    // valid for the drawing after the post.
    auto keep = shared_from_this();
    if (mCloudInfo->mFileStatus == 1) {
        // The item is changed before the post, so observers that count selected items already see
        // the new state.
        mCloudInfo->mFileStatus = 0;
        nc.post(kMessageUIImageViewTapedCloud, mCloudInfo, core::Value{{"k_Selected", 0}, {"k_Model", mModel}});
        hideSelectedImage();
        // The tick and the failed mark share the same corner, so once the tick is gone the failed
        // mark is shown again.
        if (mModel == 0 && mCloudInfo->mStatus == CloudFileItem::kStatusFailed) showFailedView();
    } else if (mCloudInfo->mFileStatus == 0) {
        mCloudInfo->mFileStatus = 1;
        nc.post(kMessageUIImageViewTapedCloud, mCloudInfo, core::Value{{"k_Selected", 1}, {"k_Model", mModel}});
        if (mModel != 2) showSelectedImage();
    }
}

// Expects the strings "YES" or "NO" under "isEdit"; other values, or user info that is not an
// object, leave the mode as it is. Leaving edit mode hides the frame but keeps mFileStatus, so a
// still selected item gets its frame back on the next "YES".
void UIImageAdditionCloud::editMode(const core::Value& userInfo) {
    const std::string value = userInfo.is_object() ? userInfo.value("isEdit", "") : "";
    if (value == "YES") {
        isEdit = true;
        if (mCloudInfo && mCloudInfo->mFileStatus == 1) showSelectedImage();
    } else if (value == "NO") {
        isEdit = false;
        hideSelectedImage();
    }
}

// Unlike a tap, this changes the item without posting anything, so whoever sends the command has
// to update its own count. It acts only on a status of 0, which makes repeated commands harmless.
void UIImageAdditionCloud::imageSelect() {
    if (!mCloudInfo) {
        KV_LOG("no item");
        return;
    }
    if (mCloudInfo->mFileStatus != 0) return;
    mCloudInfo->mFileStatus = 1;
    if (mModel != 2) showSelectedImage();
}

void UIImageAdditionCloud::imageUnSelect() {
    if (!mCloudInfo || mCloudInfo->mFileStatus != 1) return;
    mCloudInfo->mFileStatus = 0;
    hideSelectedImage();
}

// Both marks use this one view, so showing one replaces the other, and hideSyncImage and
// hideFailedView each hide whichever is shown.
void UIImageAdditionCloud::showMark(const char* picture) {
    if (!mIndicateImageView) mIndicateImageView = ui::ImageView::create(ui::Rect(49, 49, 24, 24));
    mIndicateImageView->setImageNamed(picture);
    mIndicateImageView->setHidden(false);
    if (mIndicateImageView->superview().get() != this) addSubview(mIndicateImageView);
}

void UIImageAdditionCloud::showSyncImage() { showMark("syn_finished.png"); }
void UIImageAdditionCloud::hideSyncImage() {
    if (mIndicateImageView) mIndicateImageView->setHidden(true);
}
void UIImageAdditionCloud::showFailedView() { showMark("syn_failed.png"); }
void UIImageAdditionCloud::hideFailedView() {
    if (mIndicateImageView) mIndicateImageView->setHidden(true);
}

void UIImageAdditionCloud::showSelectedImage() {
    if (!mSelestedImageView && !mSelestedIconImageView) {
        mSelestedImageView = ui::ImageView::create(ui::Rect(-0.5, -0.5, 77, 77));
        mSelestedImageView->setImageNamed("local_image_select.png");
        mSelestedImageView->setUserInteractionEnabled(false);
        // The frame goes under the picture and the tick above it. The tick is also brought forward
        // on each show, since a mark or progress bar may have been added later.
        insertSubviewBelow(mSelestedImageView, mImageView);
        mSelestedIconImageView = ui::ImageView::create(ui::Rect(49, 49, 25, 25));
        mSelestedIconImageView->setImageNamed("local_picture_tick.png");
        mSelestedIconImageView->setUserInteractionEnabled(false);
        addSubview(mSelestedIconImageView);
    }
    if (mSelestedImageView) mSelestedImageView->setHidden(false);
    if (mSelestedIconImageView) {
        mSelestedIconImageView->setHidden(false);
        bringSubviewToFront(mSelestedIconImageView);
    }
}

void UIImageAdditionCloud::hideSelectedImage() {
    if (mSelestedImageView && mSelestedIconImageView) {
        mSelestedImageView->setHidden(true);
        mSelestedIconImageView->setHidden(true);
    }
}

void UIImageAdditionCloud::showProgressView() {
    // An existing bar is kept, so repeated progress reports do not throw it back to 0.
    if (mProgressView) return;
    mProgressView = ui::ProgressView::create(ui::ProgressViewStyle::Default);
    mProgressView->setFrame(ui::Rect(8, bounds().height() - 18, bounds().width() - 16, 10));
    mProgressView->setProgress(0);
    addSubview(mProgressView);
}

void UIImageAdditionCloud::hideProgressView() {
    if (!mProgressView) return;
    mProgressView->removeFromSuperview();
    mProgressView.reset();
}

void UIImageAdditionCloud::setProgress(double progress) {
    if (mProgressView) mProgressView->setProgress(std::clamp(progress, 0.0, 1.0));
}

// Acts in mode 0 only. The item's own status is tested first, and uploadStatus counts only when
// the item is not waiting, synced or failed. Progress arrives in percent: 45 sets the bar to 0.45.
void UIImageAdditionCloud::uploadProgressWithProgress(float progress, int32_t uploadStatus) {
    if (mModel != 0 || !mCloudInfo) return;
    const int32_t status = mCloudInfo->mStatus;
    if (status == CloudFileItem::kStatusWaiting) {
        showSelectedImage();
    } else if (status == CloudFileItem::kStatusSynced) {
        hideProgressView();
        showSyncImage();
    } else if (status == CloudFileItem::kStatusFailed) {
        // With the selection cleared, the next tap in edit mode selects the failed item instead of
        // deselecting it.
        mCloudInfo->mFileStatus = 0;
        hideProgressView();
        showFailedView();
    } else if (uploadStatus == 5) {
        hideProgressView();
        hideSelectedImage();
        mCloudInfo->mFileStatus = 0;
    } else if (status == CloudFileItem::kStatusUploading) {
        mCloudInfo->mFileStatus = 0;
        hideSelectedImage();
        showProgressView();
        setProgress(progress / 100.0);
    }
}
