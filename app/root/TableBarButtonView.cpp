/*
 * Builds one menu row and passes its tap on to the root container. The owner calls makeUI once
 * after creating the row with its final frame, and sets the tag that click uses as the page index.
 */
#include "app/root/TableBarButtonView.h"

#include "app/root/KVViewController.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void TableBarButtonView::makeUI() {
    setBackgroundColor(ui::Color::clear());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // shared_from_this needs the view to be owned by a shared pointer already, so this cannot move
    // into the constructor.
    tap->addTarget(std::static_pointer_cast<TableBarButtonView>(shared_from_this()), &TableBarButtonView::click);
    addGestureRecognizer(tap);

    // Added first so that it lies beneath the icon and the title.
    mHoverBackgroundView = ui::ImageView::create();
    mHoverBackgroundView->setHidden(true);
    mHoverBackgroundView->setUserInteractionEnabled(false);
    mHoverBackgroundView->setBackgroundColor(ui::Color::clear());
    addSubview(mHoverBackgroundView);

    mIconImageView = ui::ImageView::create();
    mIconImageView->setUserInteractionEnabled(false);
    mIconImageView->setBackgroundColor(ui::Color::clear());
    addSubview(mIconImageView);

    mTitleLabel = ui::Label::create();
    mTitleLabel->setTextColor(ui::Color::whiteColor());
    mTitleLabel->setBackgroundColor(ui::Color::clear());
    addSubview(mTitleLabel);

    // The two lines are placed from the present size. In a row 50 high the dark one is at y 48 and
    // the light one at y 49.
    const ui::Size size = bounds().size;
    auto dark = ui::View::create(ui::Rect(0, size.height - 2, size.width, 1));
    dark->setBackgroundColor(ui::Color::white(56.0 / 255, 1));
    addSubview(dark);
    auto light = ui::View::create(ui::Rect(0, size.height - 1, size.width, 1));
    light->setBackgroundColor(ui::Color::white(97.0 / 255, 1));
    addSubview(light);
}

void TableBarButtonView::selected(bool selected) {
    mSelected = selected;
    // The view does not exist until makeUI has run, but mSelected is recorded either way.
    if (mHoverBackgroundView) mHoverBackgroundView->setHidden(!selected);
    setNeedsDisplay();
}

void TableBarButtonView::click() {
    auto root = KVViewController::shared();
    if (!root) return;
    root->setViewControllerIndex(tag(), true);
    root->hideTabBar(true);
}
