/*
 * Draws one file of a transfer conversation as a table row and handles its retry and selection
 * buttons. refresh is the main path: it reads the record in mFile, sets text, progress bar and
 * retry button from the status, then picks the icon and the bubble edges. As cells are reused,
 * each refresh has to undo what the previous file left behind. A missing video thumbnail is made
 * on a queue owned by the cell and comes back through getVideoThumbnailOperationCompleted. Edit
 * mode slides the row aside to uncover the selection button, whose state is kept in the record
 * too.
 */
#include "app/transfer/TransferInteractionCell.h"

#include "app/base/CKSystem.h"
#include "common/KVFileUtility.h"
#include "lan/task/LwTaskCodes.h"
#include "lan/util/LwFileManager.h"
#include "lan/util/ThumbnailGetter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

const ui::Color kHoverColor = ui::Color::rgb255(220, 70, 95);
const ui::Color kFailedColor = ui::Color::rgb255(126, 3, 3);
const ui::Color kStatusColor = ui::Color::rgb255(107, 143, 201);

std::string sizeText(uint64_t size) { return CKSystem::formattedFileSize(size).value_or(""); }

// Null means either that there is no path or that no file exists there yet. Callers take it as the
// sign to show a stock icon and ask for a thumbnail.
gfx::PicturePtr loadThumb(const std::optional<std::string>& path) {
    if (!path || !core::files::exists(*path)) return nullptr;
    return gfx::Picture::fromFile(*path);
}

}  // namespace

TransferInteractionCell::TransferInteractionCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier) {}

TransferInteractionCell::~TransferInteractionCell() {
    // Operations still queued or running forget the cell before the queue is joined.
    if (_operationQueue) {
        for (const auto& op : _operationQueue->operations()) {
            if (auto v = std::dynamic_pointer_cast<GetVideoThumbnailOperation>(op)) v->mDelegate.reset();
        }
        _operationQueue->cancelAllOperations();
        _operationQueue.reset();
    }
}

// The subviews are built here, not in the constructor, because the button target needs
// shared_from_this, which works only once a shared_ptr owns the cell.
void TransferInteractionCell::didCreate() {
    ui::TableViewCell::didCreate();
    setFrame({0, 0, 320, kRowHeight});
    setBackgroundColor(ui::Color::clear());
    contentView()->setBackgroundColor(ui::Color::clear());

    backimg = ui::ImageView::create({16, 0, 288, 58});
    backimg->setBackgroundColor(ui::Color::clear());
    rowContentView = ui::View::create({0, 0, 320, 58});
    rowContentView->setBackgroundColor(ui::Color::clear());
    rowContentView->addSubview(backimg);

    leftbubble = ui::ImageView::create({0, 0, 16, 58});
    rightbubble = ui::ImageView::create({304, 0, 16, 58});
    topbubble = ui::ImageView::create({16, 0, 288, 6});
    bootombubble = ui::ImageView::create({15, 52, 290, 6});
    // Added before the labels, the bar and the icon, so the bubble edges lie beneath them.
    for (const auto& v : {leftbubble, rightbubble, topbubble, bootombubble}) rowContentView->addSubview(v);

    mNameLabel = ui::Label::create({80, 0, 150, 32});
    mNameLabel->setFont(ui::Font::system(14));
    mNameLabel->setTextColor(ui::Color::rgb255(57, 79, 120));
    mNameLabel->setBackgroundColor(ui::Color::clear());
    rowContentView->addSubview(mNameLabel);

    mStatusLabe = ui::Label::create({80, 32, 160, 26});
    mStatusLabe->setFont(ui::Font::system(13));
    mStatusLabe->setTextColor(ui::Color::rgb255(111, 143, 202));
    mStatusLabe->setBackgroundColor(ui::Color::clear());
    rowContentView->addSubview(mStatusLabe);

    progressView = TranserProgressView::create({230, (kRowHeight - 8) / 2, 65, 8});
    progressView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleTopMargin |
                                      ui::FlexibleRightMargin);
    rowContentView->addSubview(progressView);

    iconImageView = ui::ImageView::create({20.75, 3, 58, 47});
    rowContentView->addSubview(iconImageView);

    contentView()->addSubview(rowContentView);

    // Parked beyond the left edge (x -42.75 to -17.25) and fully transparent until edit mode
    // shifts it by 60. It is a child of contentView, not of rowContentView, so the two are moved
    // separately.
    selectBtn = ui::Button::create({-42.75, 16.25, 25.5, 25.5});
    selectBtn->setImageNamed("edit_button_normal.png", ui::Normal);
    selectBtn->setImageNamed("edit_button_select.png", ui::Selected);
    selectBtn->setAlpha(0);
    auto self = std::static_pointer_cast<TransferInteractionCell>(shared_from_this());
    selectBtn->addTarget(self, &TransferInteractionCell::selectAction, ui::TouchUpInside);
    contentView()->addSubview(selectBtn);
}

void TransferInteractionCell::refresh(bool isSend, int rowType) {
    // Without a record the cell keeps whatever it showed before.
    if (!mFile || !mFile->file) return;
    LwFileInfo& f = *mFile->file;
    mNameLabel->setText(core::files::lastPathComponent(f.mName));

    if (f.mStatus == LwFileStatus::kFailed) {
        // An unset reason, as for code 0, leaves the general text chosen by type. A set one
        // replaces it: type 1 with code 2 first gets "发送失败" and ends as "(连接超时)".
        std::optional<std::string> reason;
        switch (f.mErrCode) {
            case 0: break;
            case 1: reason = "(拒绝接收)"; break;
            case 2: reason = "(连接超时)"; break;
            case 3: reason = "(写文件失败)"; break;
            default: reason = ""; break;
        }
        switch (f.mType) {
            case 1:
                mStatusLabe->setText("发送失败");
                // Of the failed types only type 1 offers a retry, since retryAction sends the
                // local file again.
                addRetryBtn();
                progressView->setHidden(true);
                break;
            case 2:
                mStatusLabe->setText("接收失败");
                // Clears a button left by the file this cell showed before. The call also makes
                // the progress bar visible, so hiding the bar must come after it.
                removeRetryBtn();
                progressView->setHidden(true);
                break;
            case 3:
            case 4:
                mStatusLabe->setText("分享失败");
                removeRetryBtn();
                progressView->setHidden(true);
                break;
            default: break;
        }
        if (reason) mStatusLabe->setText(*reason);
        mStatusLabe->setTextColor(kFailedColor);
    } else {
        // Leaves the bar visible; the branch for finished files then hides it again.
        removeRetryBtn();
        if (f.mStatus == LwFileStatus::kDone) {
            progressView->setHidden(true);
            mStatusLabe->setText(sizeText(f.mSize));
        } else {
            progressView->setHidden(false);
            // Both values are converted before dividing, as integer division would give 0 until
            // the very end. With 512 of 2048 bytes done the bar stands at 0.25.
            progressView->setProgress(float(f.mProgress) / float(f.mSize));
        }
        mStatusLabe->setTextColor(kStatusColor);
        if (f.mStatus == LwFileStatus::kNew) {
            mStatusLabe->setText("等待接收");
            // The screen's own copy of the record: the bar starts from nothing for an offer.
            f.mProgress = 0;
        } else if (f.mStatus == LwFileStatus::kRunning || f.mStatus == LwFileStatus::kWaiting) {
            mStatusLabe->setText(sizeText(f.mProgress) + "/" + sizeText(f.mSize));
        }
    }
    // Types 3 and 4 show neither bar nor retry button in any status. This has to follow the status
    // code above, which may just have made the bar visible.
    if (f.mType == 3 || f.mType == 4) {
        progressView->setHidden(true);
        if (retryBtn) retryBtn->setHidden(true);
    }
    showIcon();
    bubbleView(isSend, rowType);
    // Selection is restored from the record, so a reused cell doesn't carry over the tick of
    // another file.
    selectBtn->setSelected(mFile->isSelected);
}

// The caller must have checked mFile and its file, as refresh does. The kind is judged from the
// file name alone, and the first test that matches decides the icon.
void TransferInteractionCell::showIcon() {
    const LwFileInfo& f = *mFile->file;
    const std::string name = core::files::lastPathComponent(f.mName);
    LwFileManager fm;
    if (KVFileUtility::isAudioFile(name)) {
        iconImageView->setImageNamed("icon_music.png");
    } else if (KVFileUtility::isVedioFile(name)) {
        const auto thumbPath = fm.getThumbPathForFullPath(f.mLocalPath);
        if (auto thumb = loadThumb(thumbPath)) {
            iconImageView->setImage(thumb);
        } else {
            // The stock icon stands in until the operation reports back. Without a thumbnail path
            // there is nowhere to store a result, so no operation is queued.
            iconImageView->setImageNamed("icon_video.png");
            if (thumbPath) {
                if (!_operationQueue) _operationQueue = std::make_unique<core::OperationQueue>();
                auto op = std::make_shared<GetVideoThumbnailOperation>(f.mLocalPath, *thumbPath);
                // Packs the row position into one number: section 2, row 15 gives 20015. The
                // completion method ignores it and compares paths instead.
                op->mTaskId = indexPath ? uint32_t(indexPath->section * 10000 + indexPath->row) : 0;
                // This form of shared_ptr points at the delegate part of the cell but shares the
                // cell's own reference count. Building one from the raw pointer alone would create
                // a second owner and delete the cell twice.
                op->mDelegate = std::shared_ptr<GetVideoThumbnailOperationDelegate>(
                    std::static_pointer_cast<TransferInteractionCell>(shared_from_this()),
                    static_cast<GetVideoThumbnailOperationDelegate*>(this));
                _operationQueue->addOperation(op);
                ++mVideoOps;
            }
        }
    } else if (KVFileUtility::isImageFile(name)) {
        const auto thumbPath = fm.getThumbPathForFullPath(f.mLocalPath);
        if (auto thumb = loadThumb(thumbPath)) {
            iconImageView->setImage(thumb);
        } else {
            iconImageView->setImageNamed("icon_picture.png");
            // No delegate is set here, unlike for videos, so the thumbnail appears when a later
            // refresh finds the file on disk.
            if (thumbPath) ThumbnailGetter::defaultGetterWithThread(nullptr).thumbnailWithLocalPath(f.mLocalPath, *thumbPath);
        }
    } else if (KVFileUtility::isDocumentFile(name)) {
        iconImageView->setImageNamed("icon_document.png");
    } else if (KVFileUtility::isArchiveFile(name)) {
        iconImageView->setImageNamed("icon_rar.png");
    } else {
        iconImageView->setImageNamed("icon_unknow.png");
    }
}

// rowType decides which edges are closed: 0 has a top edge and a separator, 1 only the separator,
// 2 a bottom edge, and 3 both top and bottom. isSend picks which lower corner is special. With
// rowType 2, a sent row takes "talk_left_bottom.png" and a plain right side, while a received row
// takes "talk_right_bottom.png" and a plain left side.
void TransferInteractionCell::bubbleView(bool isSend, int rowType) {
    // A null name clears the picture. Without that, a cell reused from rowType 0 for rowType 1
    // would keep its top edge.
    auto set = [](const std::shared_ptr<ui::ImageView>& v, const char* name) {
        if (name) v->setImageNamed(name);
        else v->setImage(nullptr);
    };
    switch (rowType) {
        case 0:
            set(leftbubble, "talk_midle.png");
            set(topbubble, "talk_top.png");
            set(bootombubble, "talk_seporate.png");
            set(rightbubble, "talk_right.png");
            break;
        case 1:
            set(leftbubble, "talk_midle.png");
            set(topbubble, nullptr);
            set(bootombubble, "talk_seporate.png");
            set(rightbubble, "talk_right.png");
            break;
        case 2:
            set(leftbubble, isSend ? "talk_left_bottom.png" : "talk_midle.png");
            set(topbubble, nullptr);
            set(bootombubble, "talk_bottom.png");
            set(rightbubble, isSend ? "talk_right.png" : "talk_right_bottom.png");
            break;
        case 3:
            set(leftbubble, isSend ? "talk_left_bottom.png" : "talk_midle.png");
            set(topbubble, "talk_top.png");
            set(bootombubble, "talk_bottom.png");
            set(rightbubble, isSend ? "talk_right.png" : "talk_right_bottom.png");
            break;
        default:
            if (isSend) set(rightbubble, "talk_right.png");
            else set(leftbubble, "talk_midle.png");
            break;
    }
}

// Changes the button only. The record keeps its own flag, and the next refresh sets the button
// from it again; selectAction updates both.
void TransferInteractionCell::setIsSelected(bool selected) { selectBtn->setSelected(selected); }

bool TransferInteractionCell::getIsSelected() const { return selectBtn->isSelected(); }

void TransferInteractionCell::enterEditingWithAnimation(bool animated) {
    // The frames are shifted relative to where they are, so a second call would push the row 120
    // points aside. The flag is what makes repeated calls harmless.
    if (isInEdit) return;
    auto move = [this] {
        ui::Rect c = rowContentView->frame();
        c.origin.x += 60;
        rowContentView->setFrame(c);
        ui::Rect b = selectBtn->frame();
        // Takes the button from x -42.75 to 17.25, into the space the row has just left.
        b.origin.x += 60;
        selectBtn->setFrame(b);
        selectBtn->setAlpha(1);
    };
    if (animated) ui::Animation::animate(0.25, move);
    else move();
    isInEdit = true;
}

void TransferInteractionCell::exitEditingWithAnimation(bool animated) {
    // Guards the reverse shift: without a matching enter, the row would slide off to the left.
    if (!isInEdit) return;
    auto move = [this] {
        ui::Rect c = rowContentView->frame();
        c.origin.x -= 60;
        rowContentView->setFrame(c);
        ui::Rect b = selectBtn->frame();
        b.origin.x -= 60;
        selectBtn->setFrame(b);
        selectBtn->setAlpha(0);
    };
    if (animated) {
        // The tick is cleared when the slide ends, so it doesn't vanish while the button is still
        // in view. The weak pointer lets the callback do nothing if the button is gone by then.
        // The record's isSelected isn't touched here.
        std::weak_ptr<ui::Button> btn = selectBtn;
        ui::Animation::animate(0.25, move, [btn](bool) {
            if (auto b = btn.lock()) b->setSelected(false);
        });
    } else {
        move();
        selectBtn->setSelected(false);
    }
    isInEdit = false;
}

// Flashes the row: the colour is set at once and cleared 0.2 seconds later. The delayed call holds
// the cell weakly, so it neither keeps it alive nor touches it after it is destroyed.
void TransferInteractionCell::makeUserHoverStatus() {
    backimg->setBackgroundColor(kHoverColor);
    std::weak_ptr<TransferInteractionCell> weak = std::static_pointer_cast<TransferInteractionCell>(shared_from_this());
    core::RunLoop::main().postDelayed(0.2, this, [weak] {
        if (auto c = weak.lock()) c->changeCellBackgroud();
    });
}

void TransferInteractionCell::changeCellBackgroud() { backimg->setBackgroundColor(ui::Color::clear()); }

void TransferInteractionCell::addRetryBtn() {
    // Repeated refreshes of the same failed file keep the existing button and don't stack new
    // ones.
    if (retryBtn) return;
    // Takes the place of the progress bar, starting at the same x and centred in the cell's
    // height, which is why the bar is hidden below.
    retryBtn = ui::Button::create({progressView->frame().origin.x, (bounds().size.height - 19) / 2, 56, 19});
    retryBtn->setImageNamed("retry.png", ui::Normal);
    retryBtn->setImageNamed("retry_hover.png", ui::Highlighted);
    auto self = std::static_pointer_cast<TransferInteractionCell>(shared_from_this());
    retryBtn->addTarget(self, &TransferInteractionCell::retryAction, ui::TouchUpInside);
    rowContentView->addSubview(retryBtn);
    progressView->setHidden(true);
}

void TransferInteractionCell::removeRetryBtn() {
    if (retryBtn) {
        retryBtn->removeFromSuperview();
        retryBtn.reset();
    }
    // Runs even when there was no button, so a caller that wants the bar hidden must hide it
    // afterwards.
    progressView->setHidden(false);
}

void TransferInteractionCell::retryAction() {
    // The button goes first, so one failure can't be sent twice by quick taps. It goes even if the
    // record or the conversation is no longer there and nothing is sent.
    removeRetryBtn();
    if (!mFile || !mFile->file) return;
    if (auto conversation = interactionView.lock()) conversation->sendFileWithPaths({mFile->file->mLocalPath});
}

void TransferInteractionCell::selectAction() {
    const bool next = !selectBtn->isSelected();
    // The delegate is asked before anything changes and can refuse, which leaves button and record
    // as they were. With no delegate the change goes ahead.
    if (auto d = delegate.lock()) {
        if (!d->transferInteractionCellWillChangeSelectionStatus(*this, next)) return;
    }
    selectBtn->setSelected(next);
    // Kept in the record as well, so the choice survives when the cell is refreshed or reused.
    if (mFile) mFile->isSelected = next;
}

void TransferInteractionCell::getVideoThumbnailOperationCompleted(uint32_t, const std::string& videoPath) {
    // The cell may show another file by now (cells are reused): only its own video's picture.
    if (!mFile || !mFile->file || mFile->file->mLocalPath != videoPath) return;
    // The picture is read back from the thumbnail file. If that can't be loaded, the icon already
    // on show stays.
    if (auto thumb = loadThumb(LwFileManager().getThumbPathForFullPath(videoPath))) iconImageView->setImage(thumb);
}
