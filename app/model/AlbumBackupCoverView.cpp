/*
 * Builds the waiting cover and turns the photo reader's reports into either a new counter text or
 * the end of the wait. The end runs once: it stops the spinner, removes the cover and then tells
 * the delegate. Calling exit directly also removes the cover, but without telling the delegate.
 */
#include "app/model/AlbumBackupCoverView.h"

#include "app/model/ResourceShowBaseController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"

std::shared_ptr<AlbumBackupCoverView> AlbumBackupCoverView::initWithFrame(ui::Rect frame) {
    auto v = ui::make<AlbumBackupCoverView>(frame);
    v->makeUI();
    return v;
}

void AlbumBackupCoverView::makeUI() {
    setBackgroundColor(ui::Color::rgba(1, 1, 1, 0.5));
    auto box = ui::View::create(ui::Rect(70, 170, 180, 100));
    box->setBackgroundColor(ui::Color::rgb255(0, 0, 0));
    box->setCornerRadius(8);
    box->setClipsToBounds(true);
    addSubview(box);
    // The labels are children of the cover, not of the box, so their full 320-point width centres
    // the text on the box's middle, x = 70 + 90 = 160.
    mLabel = ui::Label::create(ui::Rect(0, 220, 320, 25));
    auto note = ui::Label::create(ui::Rect(0, 240, 320, 25));
    for (auto& l : {mLabel, note}) {
        l->setTextColor(ui::Color::whiteColor());
        l->setBackgroundColor(ui::Color::clear());
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setFont(ui::Font::system(14));
        addSubview(l);
    }
    note->setText(kPreparingText);
}

void AlbumBackupCoverView::beginWaitting() {
    // The spinner is made on first use and kept, so a later call only restarts it.
    if (!mActivityIndicatorView) {
        mActivityIndicatorView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::White);
        mActivityIndicatorView->setCenter(ui::Point{160, 205});
        addSubview(mActivityIndicatorView);
    }
    mActivityIndicatorView->startAnimating();
}

void AlbumBackupCoverView::endWaitting() {
    if (mActivityIndicatorView && mActivityIndicatorView->isAnimating()) mActivityIndicatorView->stopAnimating();
}

void AlbumBackupCoverView::exit() {
    endWaitting();
    removeFromSuperview();
}

void AlbumBackupCoverView::finish() {
    // Several reports may show the end (they read the reader's index when they run).
    if (mFinished) return;
    mFinished = true;
    // Removal from the parent may drop the last reference, so this one keeps the object alive
    // until the delegate has been told.
    auto keep = shared_from_this();
    exit();
    if (auto d = mDelegate.lock()) d->onWriteFileFinish();
}

void AlbumBackupCoverView::currentFileIndex(int32_t index, int32_t total) {
    // The index counts from 0. With a total of 5, index 4 shows "5/5" and index 5 ends the wait; a
    // total of 0 ends it at once.
    if (index + 1 > total) {
        finish();
        return;
    }
    mLabel->setText(std::to_string(index + 1) + "/" + std::to_string(total));
}
