/*
 * Lays out the shared parts of a list row and turns touches into selection changes. The width of
 * the content area doubles as the mode flag: setState writes it, and the touch handlers read it
 * back through isEditingLayout. In the editing layout a touch goes through stateChange to the
 * delegate; otherwise it only marks the row briefly.
 */
#include "app/cloud/NetBoxFileListTableViewCell.h"

#include "app/base/DottedLine.h"
#include "cloud/protocol/task/CkThumbManager.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

NetBoxFileListTableViewCell::~NetBoxFileListTableViewCell() = default;

void NetBoxFileListTableViewCell::didCreate() {
    ui::TableViewCell::didCreate();
    selectionStyle = ui::CellSelectionStyle::None;
}

void NetBoxFileListTableViewCell::makeUI() {
    auto content = contentView();
    content->setBackgroundColor(ui::Color::clear());
    mSelectView = ui::View::create(ui::Rect(8, 0, 304, 66));
    mSelectView->setBackgroundColor(ui::Color::whiteColor());
    content->addSubview(mSelectView);
    mSelectBtn = ui::Button::create(ui::Rect(0, 0, 27, 27));
    // Centred at x 31 and 27 wide, the button spans 17.5 to 44.5, so it fits left of the content
    // area once that moves to x 46.
    mSelectBtn->setCenter(ui::Point{31, 33});
    mSelectBtn->setBackgroundColor(ui::Color::clear());
    mSelectBtn->setImageNamed("edit_button_normal.png", ui::Normal);
    mSelectBtn->setImageNamed("edit_button_select.png", ui::Selected);
    // The button is owned by the cell, so its action holds the cell weakly; a strong capture would
    // form a cycle.
    std::weak_ptr<NetBoxFileListTableViewCell> weak =
        std::static_pointer_cast<NetBoxFileListTableViewCell>(shared_from_this());
    mSelectBtn->addAction([weak](ui::Control&) {
        if (auto self = weak.lock()) self->stateChange();
    }, ui::TouchUpInside);
    content->addSubview(mSelectBtn);
    mFileView = ui::View::create(ui::Rect(8, 0, 304, 66));
    mFileView->setBackgroundColor(ui::Color::clear());
    content->addSubview(mFileView);
    mSeparateLine = DottedLine::initWithFrame(ui::Rect(8, 65.5, 304, 1), 0);
    mSeparateLine->setBackgroundColor(ui::Color::clear());
    content->addSubview(mSeparateLine);
}

bool NetBoxFileListTableViewCell::isEditingLayout() const {
    // Must match the editing width in setState; changing one number alone would leave the row
    // never recognised as editing.
    return mFileView && mFileView->frame().size.width == 266;
}

void NetBoxFileListTableViewCell::setState(bool editing, bool selected) {
    if (mFileView) mFileView->setFrame(editing ? ui::Rect(46, 0, 266, 66) : ui::Rect(8, 0, 304, 66));
    if (mSelectBtn) mSelectBtn->setSelected(selected);
}

// Needs makeUI to have run, as the button is used unchecked. The setState call is virtual, so a
// subclass adjusts its own views before the delegate hears of the change.
void NetBoxFileListTableViewCell::stateChange() {
    const bool selected = !mSelectBtn->isSelected();
    mSelectBtn->setSelected(selected);
    setState(true, selected);
    if (auto d = mTableViewCellSelectedStateChangeDelegate.lock()) d->TableViewCellChangeSelectState(selected, mFile);
}

void NetBoxFileListTableViewCell::touchesBegan(const std::vector<ui::Touch>& t) {
    ui::TableViewCell::touchesBegan(t);
    if (isEditingLayout()) stateChange();
    else setState(false, true);
}

void NetBoxFileListTableViewCell::touchesMoved(const std::vector<ui::Touch>& t) {
    ui::TableViewCell::touchesMoved(t);
    // Any movement drops the press mark, so a drag does not leave the row looking selected.
    if (!isEditingLayout()) setState(false, false);
}

void NetBoxFileListTableViewCell::touchesEnded(const std::vector<ui::Touch>& t) {
    ui::TableViewCell::touchesEnded(t);
    if (!isEditingLayout()) setState(false, false);
}

void NetBoxFileListTableViewCell::downloadThumbImage() { KV_LOG("downloadThumbImage"); }

void NetBoxFileListTableViewCell::onThumbCompleted(const std::shared_ptr<cloud::CkToken>&, int32_t) {
    KV_LOG("onThumbCompleted");
}

void NetBoxFileListTableViewCell::cancelDownloadThumbImage() {
    if (mToken) cloud::CkThumbManager::defaultManager()->cancelLoadIcon(mToken);
}
