/*
 * Stacks the pictures behind a text field and switches the focus picture with the selection.
 * Either makeUI method first lays the two backgrounds and then puts its icon or caption on top.
 */
#include "app/base/TxtFieldBcakgrountView.h"

std::shared_ptr<TxtFieldBcakgrountView> TxtFieldBcakgrountView::initWithFrame(ui::Rect frame) {
    auto v = ui::make<TxtFieldBcakgrountView>(frame);
    v->isSelected = false;
    v->setBackgroundColor(ui::Color::clear());
    return v;
}

// The order of adding is the drawing order: the normal picture covers the focus picture where both
// are opaque. Both take the bounds of this moment, and the focus picture starts out matching
// isSelected.
void TxtFieldBcakgrountView::makeBackgrounds() {
    mHoverView = ui::ImageView::create(bounds());
    mHoverView->setBackgroundColor(ui::Color::clear());
    mHoverView->setHidden(!isSelected);
    mHoverView->setUserInteractionEnabled(false);
    addSubview(mHoverView);
    mNormalView = ui::ImageView::create(bounds());
    mNormalView->setBackgroundColor(ui::Color::clear());
    mNormalView->setUserInteractionEnabled(false);
    addSubview(mNormalView);
}

void TxtFieldBcakgrountView::makeUIWithIcon() {
    makeBackgrounds();
    mIconView = ui::ImageView::create();
    mIconView->setUserInteractionEnabled(false);
    addSubview(mIconView);
}

void TxtFieldBcakgrountView::makeUIWithLabel() {
    makeBackgrounds();
    mLabelView = ui::Label::create();
    mLabelView->setBackgroundColor(ui::Color::clear());
    mLabelView->setTextColor(ui::Color::rgb255(174, 174, 174));
    addSubview(mLabelView);
}

void TxtFieldBcakgrountView::setSelected(bool selected) {
    isSelected = selected;
    // Before the views are made only the flag changes, and makeBackgrounds picks it up later.
    if (mHoverView) mHoverView->setHidden(!selected);
}
