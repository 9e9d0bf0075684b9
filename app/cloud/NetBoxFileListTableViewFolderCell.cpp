/*
 * Builds a folder row from an icon and a middle-truncated name, both placed in the base cell's
 * mFileView, which is why the base makeUI has to run first.
 */
#include "app/cloud/NetBoxFileListTableViewFolderCell.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void NetBoxFileListTableViewFolderCell::makeUI() {
    NetBoxFileListTableViewCell::makeUI();
    mNameLabel = ui::Label::create(ui::Rect(87, 15, 217, 36));
    mNameLabel->setBackgroundColor(ui::Color::clear());
    mNameLabel->setFont(ui::Font::system(14));
    mNameLabel->setLineBreakMode(ui::LineBreak::TruncateMiddle);
    mNameLabel->setTextColor(ui::Color::rgba(91 / 255.0, 91 / 255.0, 91 / 255.0, 1));
    mFileView->addSubview(mNameLabel);
    mImageView = ui::ImageView::create(ui::Rect(3, 3, 80, 60));
    mImageView->setBackgroundColor(ui::Color::clear());
    mImageView->setUserInteractionEnabled(false);
    mFileView->addSubview(mImageView);
}

void NetBoxFileListTableViewFolderCell::setState(bool editing, bool selected) {
    NetBoxFileListTableViewCell::setState(editing, selected);
    // Editing takes 38 points off the width, 217 to 179, and leaves the left edge at 87. Before
    // makeUI there is no label to resize.
    if (mNameLabel) mNameLabel->setFrame(editing ? ui::Rect(87, 15, 179, 36) : ui::Rect(87, 15, 217, 36));
}
