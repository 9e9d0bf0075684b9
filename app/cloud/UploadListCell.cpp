/*
 * Lays out one upload row and redraws it from an UploadInfo in two layouts: edit mode, with a
 * select button on the left, and normal mode, with a waiting text or a progress bar on the right.
 * makeUIWithUploadInfo picks the layout and, in normal mode, passes on to
 * uploadProgressWithProgress, which turns a status into texts and bar. The thumbnail takes a path
 * of its own: the row asks for one to be made, then looks for the file on a timer. mUploadInfo
 * feeds the thumbnail and the failure text, so it must match the entry being drawn.
 */
#include "app/cloud/UploadListCell.h"

#include <cstdio>

#include "app/base/DottedLine.h"
#include "common/KVFileUtility.h"
#include "common/kv_common.h"
#include "lan/util/LwFileManager.h"
#include "lan/util/ThumbnailGetter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Picture.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

namespace {

// "/a/b.jpg" gives "b.jpg"; a path without a slash is returned whole, and one ending in a slash
// gives an empty name.
std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::shared_ptr<ui::Label> label(ui::Rect frame, double size, ui::Color color) {
    auto l = ui::Label::create(frame);
    l->setFont(ui::Font::system(size));
    l->setTextColor(color);
    l->setBackgroundColor(ui::Color::clear());
    return l;
}

const ui::Color kNameColor = ui::Color::rgb255(57, 79, 120);
const ui::Color kTextColor = ui::Color::rgb255(111, 143, 202);

}  // namespace

std::shared_ptr<UploadListCell> UploadListCell::initWithStyle(ui::TableViewCellStyle style,
                                                              const std::string& reuseIdentifier,
                                                              const std::weak_ptr<UploadListSelectDelegate>& d) {
    auto c = ui::make<UploadListCell>(style, reuseIdentifier);
    c->selectionStyle = ui::CellSelectionStyle::None;
    c->indexNum = -1;
    c->selectDelegate = d;
    // Runs after construction because the view setup needs shared_from_this.
    c->loadCellView();
    return c;
}

UploadListCell::~UploadListCell() {
    // Removes a pending thumbnail retry, which was posted with this cell as its token.
    core::RunLoop::main().cancel(this);
    if (mUploadInfo) mUploadInfo->uploadListObserver.reset();
}

void UploadListCell::loadCellView() {
    auto content = contentView();
    mSelectBackgroundView = ui::View::create(ui::Rect(6, 0, 308, 66));
    mSelectBackgroundView->setBackgroundColor(ui::Color::whiteColor());
    content->addSubview(mSelectBackgroundView);
    mSelectBtn = ui::Button::create(ui::Rect(0, 0, 27, 27));
    mSelectBtn->setCenter(ui::Point{29, 33});
    mSelectBtn->setImageNamed("edit_button_normal.png", ui::Normal);
    mSelectBtn->setImageNamed("edit_button_select.png", ui::Selected);
    // The button only displays the state. Touches are left to the tap recognizer on the whole
    // cell, so the row can be tapped anywhere.
    mSelectBtn->setUserInteractionEnabled(false);
    content->addSubview(mSelectBtn);
    mNameView = ui::View::create(ui::Rect(0, 0, 200, 66));
    mNameView->setBackgroundColor(ui::Color::clear());
    content->addSubview(mNameView);
    mFileImage = ui::ImageView::create(ui::Rect(9, 3, 80, 60));
    mFileImage->setImageNamed("upload_default_pic.png");
    mFileImage->setContentMode(ui::ContentMode::Center);
    mFileImage->setClipsToBounds(true);
    mNameView->addSubview(mFileImage);
    mFileNameLabel = label(ui::Rect(95, 7, 138, 25), 14, kNameColor);
    mFileNameLabel->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    mNameView->addSubview(mFileNameLabel);
    mSizeLabel = label(ui::Rect(95, 32, 145, 25), 12, kTextColor);
    mNameView->addSubview(mSizeLabel);
    // The waiting text and the status view cover the same area on the right, so the code below
    // shows at most one of them at a time.
    mWaitView = label(ui::Rect(220, 0, 100, 66), 12, kTextColor);
    mWaitView->setTextAlignment(ui::TextAlignment::Center);
    content->addSubview(mWaitView);
    mStatusView = ui::View::create(ui::Rect(220, 0, 100, 66));
    mStatusView->setBackgroundColor(ui::Color::clear());
    mStatusView->setHidden(true);
    content->addSubview(mStatusView);
    mProgressView = ui::ProgressView::create();
    mProgressView->setFrame(ui::Rect(10, 15, 80, 10));
    mStatusView->addSubview(mProgressView);
    mTimeLabel = label(ui::Rect(10, 30, 80, 20), 12, kTextColor);
    mTimeLabel->setTextAlignment(ui::TextAlignment::Center);
    mStatusView->addSubview(mTimeLabel);
    mLineView = DottedLine::initWithFrame(ui::Rect(6, 65.5, 308, 1), 0);
    content->addSubview(mLineView);
    std::weak_ptr<UploadListCell> weak = std::static_pointer_cast<UploadListCell>(shared_from_this());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addAction([weak](ui::GestureRecognizer&) {
        if (auto s = weak.lock()) s->clickTap();
    });
    addGestureRecognizer(tap);
}

// Draws from the entry passed in and does not assign mUploadInfo. A null entry gives an empty
// name, and in normal mode the progress part is then left as it was.
void UploadListCell::makeUIWithUploadInfo(const UploadInfoPtr& info, bool editMode, bool selected, bool animated) {
    mFileNameLabel->setText(info ? baseName(info->mLocalPath) : std::string());
    isSelected = selected;
    if (editMode) {
        mSelectBtn->setSelected(selected);
        mStatusView->setHidden(true);
        mWaitView->setHidden(true);
        mSizeLabel->setText(kv_common::formatFileSizeToString(info ? info->mFileSize : 0).value_or(""));
        auto apply = [this] {
            // The shift to x = 46 clears the select button, which spans 15.5 to 42.5. It also
            // serves as the edit-mode flag: clickTap compares against this exact number, so both
            // places must change together.
            mNameView->setFrame(ui::Rect(46, 0, 194, 66));
            mFileNameLabel->setFrame(ui::Rect(95, 7, 180, 25));
        };
        if (animated) ui::Animation::animate(0.2, apply);
        else apply();
        return;
    }
    mSizeLabel->setHidden(false);
    auto apply = [this] {
        mNameView->setFrame(ui::Rect(0, 0, 200, 40));
        mFileNameLabel->setFrame(ui::Rect(95, 7, 138, 25));
    };
    if (animated) ui::Animation::animate(0.2, apply);
    else apply();
    mStatusView->setHidden(false);
    mWaitView->setHidden(true);
    // The speed of -1 means not known yet, so an uploading row below 100 percent reads "正在上传"
    // until a report with a real speed comes in. The entry's status then settles which of the two
    // right-hand views is visible.
    if (info) uploadProgressWithProgress(info->mProgress, -1, info->mFileSize, info->mUploadStatus);
}

// Expects progress in percent, and speed in the unit of fileSize per second. At 50 percent of
// 300000 with speed 1000, 50 * 300000 / 100000 leaves 150 seconds, shown as "剩余 02:30". A speed
// below 1 would divide by zero or go negative, so it gives a fixed "剩余 00:10".
std::string UploadListCell::remainingText(float progress, int32_t speed, uint64_t fileSize) {
    int minutes = 0, seconds = 10;
    if (speed >= 1) {
        const float left = (100.0f - progress) * static_cast<float>(fileSize) / (static_cast<float>(speed) * 100.0f);
        const int t = static_cast<int>(left) % 3600;
        minutes = t / 60;
        seconds = t % 60;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, minutes <= 9 ? "剩余 0%d:" : "剩余 %2d:", minutes);
    std::string text = buf;
    std::snprintf(buf, sizeof buf, seconds <= 9 ? "0%d" : "%2d", seconds);
    return text + buf;
}

void UploadListCell::uploadProgressWithProgress(float p, int32_t speed, uint64_t n, int32_t status) {
    // A finished entry counts as full whatever progress the caller passed.
    if (status == UploadInfo::kFinished) p = 100;
    // 25 percent of 4000 bytes gives 1000 sent.
    const auto sent = static_cast<uint64_t>(p * static_cast<float>(n) / 100.0f);
    const std::string total = kv_common::formatFileSizeToString(n).value_or("");
    // A finished entry uses n itself because the float product is inexact for large files:
    // 16777217 would come out as 16777216, and the two sizes could differ.
    const std::string done = kv_common::formatFileSizeToString(status == UploadInfo::kFinished ? n : sent).value_or("");
    mSizeLabel->setText(done + "/" + total);
    mSizeLabel->setHidden(false);
    switch (status) {
        case UploadInfo::kPreparing:
            mStatusView->setHidden(true);
            mWaitView->setHidden(false);
            mWaitView->setText("准备上传");
            mProgressView->setProgress(0);
            break;
        case UploadInfo::kWaiting:
            mStatusView->setHidden(true);
            mWaitView->setHidden(false);
            mWaitView->setText("准备上传");
            break;
        case UploadInfo::kUploading:
            // Full progress is tested before the speed, so a row at 100 percent that has not
            // finished shows "即将完成" instead of a remaining time.
            if (p == 100) mTimeLabel->setText("即将完成");
            else if (speed <= -1) mTimeLabel->setText("正在上传");
            else mTimeLabel->setText(remainingText(p, speed, n));
            mStatusView->setHidden(false);
            mWaitView->setHidden(true);
            break;
        case UploadInfo::kFailed: {
            // The reason comes from mUploadInfo, not from the arguments; with no entry it is 0 and
            // gives the general failure text.
            const int32_t reason = mUploadInfo ? mUploadInfo->mfailedReason : 0;
            mTimeLabel->setText(reason == 507 ? "空间不足" : reason == 509 ? "流量不足" : "上传失败");
            mProgressView->setProgress(0);
            mStatusView->setHidden(false);
            mWaitView->setHidden(true);
            break;
        }
        case UploadInfo::kFinished:
            mTimeLabel->setText("上传成功");
            mStatusView->setHidden(false);
            mWaitView->setHidden(true);
            break;
        // An unknown status leaves the right side and the bar untouched, though the size text
        // above has already changed.
        default: return;
    }
    // A failed entry's bar stays empty.
    if (status != UploadInfo::kFailed) mProgressView->setProgress(p / 100.0);
}

void UploadListCell::clickTap() {
    // Outside edit mode the name view sits at x = 0, so taps are ignored there.
    if (mNameView->frame().origin.x != 46) return;
    isSelected = !isSelected;
    mSelectBtn->setSelected(isSelected);
    // The state is flipped before the call, so the delegate can read the new isSelected from the
    // cell. A delegate that is gone is skipped.
    if (auto d = selectDelegate.lock()) d->didSelectCell(*this);
}

// The first matching kind decides the icon, and a path no test accepts gets the unknown icon.
std::string UploadListCell::getDefaultImageName() const {
    const std::string path = mUploadInfo ? mUploadInfo->mLocalPath : std::string();
    if (KVFileUtility::isImageFile(path)) return "icon_picture.png";
    if (KVFileUtility::isVedioFile(path)) return "icon_video.png";
    if (KVFileUtility::isAudioFile(path)) return "icon_music.png";
    if (KVFileUtility::isDocumentFile(path)) return "icon_document.png";
    if (KVFileUtility::isArchiveFile(path)) return "icon_rar.png";
    return "icon_unknow.png";
}

void UploadListCell::updateThumbnail() {
    // A cell can be reused for another entry, so the earlier entry's retry is dropped and the
    // count starts over before anything else happens.
    core::RunLoop::main().cancel(this);
    mThumbTries = 0;
    if (!mUploadInfo || mUploadInfo->mLocalPath.empty()) {
        mFileImage->setImageNamed(getDefaultImageName());
        return;
    }
    auto thumb = LwFileManager::manager()->getThumbPathForFullPath(mUploadInfo->mLocalPath);
    if (thumb) {
        // A thumbnail file that exists but cannot be decoded is treated like a missing one, and
        // the icon is shown while a new one is requested.
        if (auto picture = gfx::Picture::fromFile(*thumb)) {
            mFileImage->setImage(picture);
            return;
        }
    }
    mFileImage->setImageNamed(getDefaultImageName());
    // Only pictures get thumbnails: other kinds keep their icon and are not asked for again.
    if (!thumb || !KVFileUtility::isImageFile(mUploadInfo->mLocalPath)) return;
    // The request hands no picture back here; the cell finds the result by reading the same path
    // again after kThumbRetrySeconds.
    ThumbnailGetter::defaultGetterWithThread(nullptr).thumbnailWithLocalPath(mUploadInfo->mLocalPath, *thumb);
    std::weak_ptr<UploadListCell> weak = std::static_pointer_cast<UploadListCell>(shared_from_this());
    core::RunLoop::main().postDelayed(kThumbRetrySeconds, this, [weak] {
        if (auto s = weak.lock()) s->reloadThumbnail();
    });
}

// Works out the path from the current entry on each run. Every failed look adds one to
// mThumbTries; with a limit of 3, the third failure ends the series after three requests, counting
// the one made by updateThumbnail. The icon set there then stays.
void UploadListCell::reloadThumbnail() {
    if (!mUploadInfo) return;
    auto thumb = LwFileManager::manager()->getThumbPathForFullPath(mUploadInfo->mLocalPath);
    if (!thumb) return;
    if (auto picture = gfx::Picture::fromFile(*thumb)) {
        mFileImage->setImage(picture);
        return;
    }
    // A picture still being written (or not readable) is tried a few times, then left.
    if (++mThumbTries >= kThumbRetries) return;
    ThumbnailGetter::defaultGetterWithThread(nullptr).thumbnailWithLocalPath(mUploadInfo->mLocalPath, *thumb);
    std::weak_ptr<UploadListCell> weak = std::static_pointer_cast<UploadListCell>(shared_from_this());
    core::RunLoop::main().postDelayed(kThumbRetrySeconds, this, [weak] {
        if (auto s = weak.lock()) s->reloadThumbnail();
    });
}
