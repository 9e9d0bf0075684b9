/*
 * Shows a memo's text on a card, in a label sized to fit it. resetUI builds the card, tap and
 * label once and afterwards only clears the card. launchWithBatchRecord then replaces the bound
 * record and places the text, so it needs resetUI to have created mContentLabel first.
 */
#include "app/timeline/MemoCell.h"

#include <algorithm>

#include "platform/graphics/TextLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {
constexpr double kTextWidth = 234;
constexpr double kTextHeight = 109;
}  // namespace

void MemoCell::resetUI() {
    if (mBackgroudView) {
        clearTextCard();
        return;
    }
    buildTextCard(ui::Rect(18, 12, 284, 139), "memo_bg.png");
    addTap();
    mContentLabel = ui::Label::create(ui::Rect(50, 31, kTextWidth, kTextHeight));
    mContentLabel->setBackgroundColor(ui::Color::clear());
    mContentLabel->setFont(gfx::Font::system(16));
    mContentLabel->setTextColor(ui::Color::rgba(0.3, 0.3, 0.3, 1));
    mContentLabel->setNumberOfLines(5);
    mContentLabel->setLineBreakMode(gfx::LineBreak::CharWrap);
    mBackgroudView->addSubview(mContentLabel);
}

void MemoCell::launchWithBatchRecord(const std::shared_ptr<cloud::BatchRecord>& record) {
    forgetPendingWork();
    mBatchRecord = record;
    mSpiderRecord.reset();
    // A null record or one of another kind gives a null memo here and so an empty text.
    auto memo = std::dynamic_pointer_cast<cloud::MemoBatchRecord>(record);
    const std::string text = memo ? memo->mContent : std::string();
    // Font, width, line limit and wrap mode repeat the label's own settings in resetUI; change
    // them together or the frame stops matching the drawn text.
    gfx::Size size = gfx::measureText(text, gfx::Font::system(16), kTextWidth, 5, gfx::LineBreak::CharWrap);
    size.width = std::min(size.width, kTextWidth);
    size.height = std::min(size.height, kTextHeight);
    mContentLabel->setFrame(ui::Rect(50, 31, size.width, size.height));
    mContentLabel->setText(text);
    loadCloudAvatar();
    // Memos cannot be selected.
    mSelectedTagView->setHidden(true);
}

void MemoCell::onTap() { postTapNotification(); }
