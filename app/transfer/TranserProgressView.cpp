/*
 * Shows a progress value by hiding or showing two fixed caps and resizing the fill between them.
 * didCreate has to build the three pictures before setProgress may run, because setProgress uses
 * them without a null check.
 */
#include "app/transfer/TranserProgressView.h"

#include "platform/ui/ImageView.h"

TranserProgressView::TranserProgressView(ui::Rect frame) : ui::View(frame) {}

void TranserProgressView::didCreate() {
    auto background = ui::ImageView::create(bounds());
    background->setImageNamed("transfer_progress_bg.png");
    background->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(background);
    leftProgressView = ui::ImageView::create({1, 1, 3, 6});
    leftProgressView->setImageNamed("transfer_progress_left.png");
    addSubview(leftProgressView);
    // The fill starts where the left cap ends (1 + 3 = 4), and at its full 57 points it meets the
    // right cap at 61.
    midProgressView = ui::ImageView::create({4, 1, 0, 6});
    midProgressView->setImageNamed("transfer_progress.png");
    addSubview(midProgressView);
    rightProgressView = ui::ImageView::create({61, 1, 3, 6});
    rightProgressView->setImageNamed("transfer_progress_right.png");
    addSubview(rightProgressView);
    setProgress(0);
}

void TranserProgressView::setProgress(float p) {
    mProgress = p;
    const double d = p;
    ui::Rect fill = midProgressView->frame();
    if (d >= -0.001 && d <= 0.001) {
        leftProgressView->setHidden(true);
        rightProgressView->setHidden(true);
        fill.size.width = 0;
    } else if (d < 0.05) {
        leftProgressView->setHidden(false);
        rightProgressView->setHidden(true);
        fill.size.width = 0;
    } else if (p < 1.0f) {
        leftProgressView->setHidden(false);
        rightProgressView->setHidden(true);
        // 0.5 gives a fill of 28.5 points, from x 4 to 32.5; the right cap stays hidden until the
        // value reaches 1.
        fill.size.width = d * 57.0;
    } else {
        // 1 or more, and a value that is not a number (a 0-byte file not yet ended).
        leftProgressView->setHidden(false);
        rightProgressView->setHidden(false);
        fill.size.width = 57;
    }
    midProgressView->setFrame(fill);
}
