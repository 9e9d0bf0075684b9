/*
 * Shows one line of status text and a spinner in a table row. Each make method calls build(),
 * which creates the label once, and then sets its text. The spinner is separate: beginWait() and
 * endWait() switch it through isWaiting, and neither changes the text, so the caller pairs the
 * text with the wait state.
 */
#include "app/base/NetBoxFileListTableViewMoreInfoCell.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"

std::shared_ptr<NetBoxFileListTableViewMoreInfoCell> NetBoxFileListTableViewMoreInfoCell::initWithStyle(
    ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
    auto c = ui::make<NetBoxFileListTableViewMoreInfoCell>(style, reuseIdentifier);
    c->setBackgroundColor(ui::Color::clear());
    return c;
}

NetBoxFileListTableViewMoreInfoCell::~NetBoxFileListTableViewMoreInfoCell() {
    // A row may be destroyed in the middle of a wait, so a running spinner is stopped first.
    if (mActivityIndicatorView && mActivityIndicatorView->isAnimating()) mActivityIndicatorView->stopAnimating();
}

void NetBoxFileListTableViewMoreInfoCell::build(bool withBottomLine) {
    // The label doubles as the mark that the row is built. Without this test a reused row would
    // gain another set of subviews at each state change.
    if (mLabel) return;
    selectionStyle = ui::CellSelectionStyle::None;
    auto line = ui::View::create(ui::Rect(6, 48, 308, 1));
    line->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(line);
    if (withBottomLine) {
        auto white = ui::View::create(ui::Rect(6, 308, 320, 1));
        white->setBackgroundColor(ui::Color::whiteColor());
        contentView()->addSubview(white);
    }
    mLabel = ui::Label::create(ui::Rect(0, 10, 320, 30));
    mLabel->setBackgroundColor(ui::Color::clear());
    mLabel->setAlpha(0.5);
    mLabel->setFont(ui::Font::system(14));
    mLabel->setTextAlignment(ui::TextAlignment::Center);
    contentView()->addSubview(mLabel);
}

void NetBoxFileListTableViewMoreInfoCell::makeNormalUI() {
    build(false);
    mLabel->setText(kLoadingText);
}

void NetBoxFileListTableViewMoreInfoCell::makeNomoreUI() {
    build(true);
    mLabel->setText(kNoMoreText);
}

void NetBoxFileListTableViewMoreInfoCell::makeBadKVUI() {
    build(true);
    mLabel->setText(kFailedText);
}

void NetBoxFileListTableViewMoreInfoCell::beginWait() {
    // Repeated calls are harmless: the spinner starts once per wait, and one endWait() ends it
    // however many calls came before.
    if (isWaiting) return;
    isWaiting = true;
    // Created at the first wait and reused later, so a row that never waits has none.
    if (!mActivityIndicatorView) {
        mActivityIndicatorView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::Gray);
        // Level with the label, whose middle is at 10 + 30 / 2 = 25, and to the left of its
        // centred text.
        mActivityIndicatorView->setCenter(ui::Point{80, 25});
        contentView()->addSubview(mActivityIndicatorView);
    }
    mActivityIndicatorView->setHidden(false);
    mActivityIndicatorView->startAnimating();
}

void NetBoxFileListTableViewMoreInfoCell::endWait() {
    // Ending without a wait does nothing, so callers need not check first.
    if (!isWaiting) return;
    isWaiting = false;
    if (mActivityIndicatorView) mActivityIndicatorView->stopAnimating();
}
