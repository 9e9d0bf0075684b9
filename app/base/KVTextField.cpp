/*
 * Lays out a text field around an optional left view and puts a picture behind its content. The
 * platform asks the overridden rectangle methods where each part goes; they compute from the left
 * view's current frame and the public insets, so nothing is cached. Typed and resting text share
 * areaFor() and therefore do not shift when editing starts.
 */
#include "app/base/KVTextField.h"

std::shared_ptr<KVTextField> KVTextField::initWithFrame(ui::Rect frame, gfx::PicturePtr bkgImage) {
    auto field = ui::make<KVTextField>(frame);
    field->setClipsToBounds(false);
    field->mBkgImageView = ui::ImageView::create(ui::Rect(0, 0, frame.size.width, frame.size.height));
    field->mBkgImageView->setImage(std::move(bkgImage));
    // Index 0 puts the picture beneath the other subviews.
    field->insertSubview(field->mBkgImageView, 0);
    return field;
}

ui::Rect KVTextField::leftViewRectForBounds(ui::Rect) const {
    auto left = leftView();
    if (!left) return ui::Rect(0, 0, 0, 0);
    ui::Rect r = left->frame();
    r.origin.x = leftViewLeft;
    return r;
}

ui::Rect KVTextField::rightViewRectForBounds(ui::Rect bounds) const { return ui::TextField::rightViewRectForBounds(bounds); }

ui::Rect KVTextField::areaFor(ui::Rect bounds) const {
    // The platform's own editing rectangle, not this class's (which would ask itself again).
    const ui::Rect R = ui::TextField::textRectForBounds(bounds);
    auto left = leftView();
    const double x = left ? left->frame().size.width + leftViewLeft + editAreaDisWidthLeftView : editAreaLeft;
    // The right edge stays where the platform put it. With a left view 20 wide, x = 20 + 14 + 10 =
    // 44; a platform rectangle from 0 to 200 becomes 44 to 200, width 156.
    return ui::Rect(x, R.origin.y, R.origin.x + R.size.width - x, R.size.height);
}

ui::Rect KVTextField::editingRectForBounds(ui::Rect bounds) const { return areaFor(bounds); }
ui::Rect KVTextField::textRectForBounds(ui::Rect bounds) const { return areaFor(bounds); }

ui::Rect KVTextField::placeholderRectForBounds(ui::Rect bounds) const {
    auto left = leftView();
    const double x = left ? left->frame().size.width + leftViewLeft + placeHolderDisWithLeftView : placeHolderLeft;
    return ui::Rect(x, bounds.origin.y, bounds.size.width, bounds.size.height);
}
