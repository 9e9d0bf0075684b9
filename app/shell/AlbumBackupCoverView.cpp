/*
 * Draws a half-transparent black cover with a spinner and a count, and passes on the end of the
 * copying. Progress arrives through currentFileIndex(), which rewrites the count and, once the
 * last file is reached, calls the delegate.
 */
#include "app/shell/AlbumBackupCoverView.h"

#include "app/shell/ResourceShowBaseController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"

std::shared_ptr<AlbumBackupCoverView> AlbumBackupCoverView::initWithFrame(ui::Rect frame, int32_t total) {
    auto v = ui::make<AlbumBackupCoverView>(frame);
    v->mTotal = total;
    v->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.5));
    v->mSpinner = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::White);
    // Spinner and count straddle the middle: in a frame 460 high the spinner centres at 215 and
    // the label starts at 235.
    v->mSpinner->setCenter(ui::Point{frame.size.width / 2, frame.size.height / 2 - 15});
    v->addSubview(v->mSpinner);
    v->mCountLabel = ui::Label::create(ui::Rect(0, frame.size.height / 2 + 5, frame.size.width, 20));
    v->mCountLabel->setTextAlignment(ui::TextAlignment::Center);
    v->mCountLabel->setTextColor(ui::Color::whiteColor());
    v->mCountLabel->setBackgroundColor(ui::Color::clear());
    v->mCountLabel->setText("0/" + std::to_string(total));
    v->addSubview(v->mCountLabel);
    return v;
}

void AlbumBackupCoverView::startAnimating() { mSpinner->startAnimating(); }

void AlbumBackupCoverView::currentFileIndex(int32_t index, int32_t total) {
    mCountLabel->setText(std::to_string(index) + "/" + std::to_string(total));
    // A report of 3/3 finishes, and so does 0/0.
    if (index >= total)
        if (auto d = mDelegate.lock()) d->onWriteFileFinish();
}
