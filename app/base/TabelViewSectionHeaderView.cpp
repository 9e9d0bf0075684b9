/*
 * Builds a section header that answers a tap anywhere on it by flipping its fold state, turning
 * the arrow and telling the delegate. makeUI has to run before the first tap, because the handler
 * turns the arrow view made there. The section number and the delegate are public fields that the
 * tap handler reads at the moment of the tap.
 */
#include "app/base/TabelViewSectionHeaderView.h"

#include "app/base/DottedLine.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void TabelViewSectionHeaderView::makeUI() {
    setBackgroundColor(ui::Color::clear());
    isTableViewNeedRetractSection = false;
    auto card = ui::View::create(ui::Rect(6, 0, 308, 60));
    card->setBackgroundColor(ui::Color::whiteColor());
    card->setUserInteractionEnabled(false);
    addSubview(card);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The header holds the recognizer, so a strong capture in the action would form a cycle.
    // shared_from_this needs a header already owned by a shared_ptr, so this cannot move into the
    // constructor.
    std::weak_ptr<TabelViewSectionHeaderView> weak =
        std::static_pointer_cast<TabelViewSectionHeaderView>(shared_from_this());
    tap->addAction([weak](ui::GestureRecognizer&) {
        if (auto h = weak.lock()) h->HeaderViewInSectionClickTap();
    });
    addGestureRecognizer(tap);
    setUserInteractionEnabled(true);
    mLabel = ui::Label::create(ui::Rect(0, 0, 274, 30));
    mLabel->setCenter(ui::Point{274.0 / 2 + 23, 29});
    mLabel->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    mLabel->setBackgroundColor(ui::Color::clear());
    mLabel->setTextColor(ui::Color::rgb255(57, 79, 120));
    addSubview(mLabel);
    // The label is 30 high and centred on y 29, so its top is 14; adding 10.5 puts the 9-point
    // arrow at 24.5, centred on 29 as well.
    mImageView = ui::ImageView::create(ui::Rect(14.5, mLabel->frame().origin.y + 10.5, 9, 9));
    mImageView->setImageNamed("transferPhotosel.png");
    mImageView->setTransform(ui::AffineTransform::rotation(0));
    addSubview(mImageView);
    mSeparateLine = DottedLine::initWithFrame(ui::Rect(6, 59.5, 308, 1), 0);
    mSeparateLine->setBackgroundColor(ui::Color::clear());
    mSeparateLine->setHidden(true);
    addSubview(mSeparateLine);
}

void TabelViewSectionHeaderView::HeaderViewInSectionClickTap() {
    auto delegate = mDelegate.lock();
    if (!delegate) return;
    isTableViewNeedRetractSection = !isTableViewNeedRetractSection;
    mImageView->setTransform(ui::AffineTransform::rotation(isTableViewNeedRetractSection ? kFoldedAngle : 0));
    delegate->TabelViewSectionHeaderViewClick(mSection, isTableViewNeedRetractSection);
}
