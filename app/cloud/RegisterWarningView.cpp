/*
 * Draws a one-line warning bubble out of image pieces and fits it to its text. The factory builds
 * the subviews once in makeUI, and showWarning, which depends on them, measures the text and lays
 * out each piece again on every call. hideWarning clears the text and hides the view but leaves
 * the pieces in place for the next warning.
 */
#include "app/cloud/RegisterWarningView.h"

#include "app/base/ImageUtility.h"
#include "platform/graphics/Picture.h"

RegisterWarningView::RegisterWarningView(ui::Rect frame) : ui::View(frame) {}

std::shared_ptr<RegisterWarningView> RegisterWarningView::initWithFrame(ui::Rect frame) {
    auto v = ui::make<RegisterWarningView>(frame);
    v->makeUI();
    return v;
}

void RegisterWarningView::makeUI() {
    setBackgroundColor(ui::Color::clear());
    auto image = [](const char* name) {
        auto v = ui::ImageView::create(ui::Rect(0, 0, 16, 38));
        if (name) v->setImageNamed(name);
        v->setBackgroundColor(ui::Color::clear());
        return v;
    };
    mRightView = image("regist_warning_right.png");
    mLeftView = image("regist_warning_left.png");
    mWarningLabel = ui::Label::create();
    mWarningLabel->setBackgroundColor(ui::Color::clear());
    mWarningLabel->setFont(ui::Font::system(14));
    mWarningLabel->setTextColor(ui::Color::whiteColor());
    mBackgroundLeftView = image(nullptr);
    mBackgroundMiddleView = image("regist_warning.png");
    mBackgroundRightView = image(nullptr);
    auto icon = ui::ImageView::create(ui::Rect(12, 9, 12, 12));
    icon->setImageNamed("regist_warning_icon.png");
    for (auto& v : {mLeftView, mBackgroundLeftView, mBackgroundMiddleView, mBackgroundRightView, mRightView, icon})
        addSubview(v);
}

void RegisterWarningView::showWarning(const std::string& text) {
    mWarningLabel->setText(text);
    const double textWidth =
        text.empty() ? 0 : mWarningLabel->textRectForBounds(ui::Rect(0, 0, 10000, 30), 1).size.width;
    // The 42 points are the 30 before the text, where the icon sits, and 12 after it. The right
    // edge stays on mAligningPoint.x, so a longer text moves the left edge.
    const double w = textWidth + 42;
    setFrame(ui::Rect(mAligningPoint.x - w, mAligningPoint.y, w, 40));
    auto body = ImageUtility::ResizableImage(gfx::Picture::named("regist_warning_content.png"),
                                             gfx::EdgeInsets{66, 4, 66, 4});
    // Each stretched body piece fills the gap between a 16-point end and the 16-point middle. A
    // text 100 wide gives w = 142 and d = 47: left body 16 to 63, middle 63 to 79, right body 79
    // to 126, right end 126 to 142.
    const double d = w / 2 - 8 - 16;
    mBackgroundLeftView->setFrame(ui::Rect(16, -1, d, 33));
    mBackgroundLeftView->setImage(body);
    mBackgroundMiddleView->setFrame(ui::Rect(d + 16, 0, 16, 38));
    mBackgroundRightView->setFrame(ui::Rect(w - 16 - d, -1, d, 33));
    mBackgroundRightView->setImage(body);
    mRightView->setFrame(ui::Rect(w - 16, 0, 16, 38));
    mWarningLabel->setFrame(ui::Rect(30, 0, textWidth, 30));
    // The label joins on the first warning, after the background pieces, so it is drawn above
    // them; later calls find it attached.
    if (mWarningLabel->superview().get() != this) addSubview(mWarningLabel);
    setHidden(false);
}

void RegisterWarningView::hideWarning() {
    mWarningLabel->setText("");
    setHidden(true);
}
