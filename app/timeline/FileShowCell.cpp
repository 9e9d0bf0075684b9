/*
 * Builds the row's views once and rebinds them for each file. resetUI makes the card, label, icon
 * and tap recognizer on its first call and blanks the name on every call. A launch method then
 * binds a file and writes its name, and onTap passes the row itself to openBoundFile. resetUI must
 * run before either launch method, because both write to mLabel without checking it.
 */
#include "app/timeline/FileShowCell.h"

#include "cloud/protocol/model/FileRecord.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

std::shared_ptr<FileShowCell> FileShowCell::initWithStyle(ui::TableViewCellStyle style,
                                                          const std::string& reuseIdentifier) {
    auto c = ui::make<FileShowCell>(style, reuseIdentifier);
    c->selectionStyle = ui::CellSelectionStyle::None;
    c->setBackgroundColor(ui::Color::clear());
    c->contentView()->setBackgroundColor(ui::Color::clear());
    return c;
}

void FileShowCell::resetUI() {
    // The card doubles as the built-already flag, so a reused row gains no second set of views and
    // no second tap recognizer.
    if (!mBackgroudView) {
        mBackgroudView = ui::ImageView::create(ui::Rect(18, 12, 284, 63));
        mBackgroudView->setImageNamed("regular_file_bg.png");
        mBackgroudView->setUserInteractionEnabled(true);
        contentView()->addSubview(mBackgroudView);

        mLabel = ui::Label::create(ui::Rect(60, 15, 182, 30));
        mLabel->setBackgroundColor(ui::Color::clear());
        mLabel->setTextAlignment(ui::TextAlignment::Right);
        mLabel->setFont(ui::Font::system(12));
        mLabel->setLineBreakMode(ui::LineBreak::TruncateMiddle);
        mLabel->setTextColor(ui::Color::rgb255(76, 76, 76));
        mBackgroudView->addSubview(mLabel);

        mFileImageView = ui::ImageView::create(ui::Rect(245, 19, 29, 25));
        mFileImageView->setImageNamed("doc.png");
        mBackgroudView->addSubview(mFileImageView);

        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(std::static_pointer_cast<FileShowCell>(shared_from_this()), &FileShowCell::onTap);
        contentView()->addGestureRecognizer(tap);
    }
    // The launch methods leave the label alone on a null argument, so this is what stops a reused
    // row from showing the previous file's name.
    mLabel->setText("");
}

void FileShowCell::launchWithFileRecord(const std::shared_ptr<cloud::FileRecord>& record) {
    bindFileRecord(record);
    // A record supplies a whole path, so only its last part is shown: "/a/b.txt" reads "b.txt".
    if (record) mLabel->setText(core::files::lastPathComponent(record->mPath));
}

void FileShowCell::launchWithFileInfo(const LwFileInfoPtr& info) {
    bindFileInfo(info);
    if (info) mLabel->setText(info->mName);
}

void FileShowCell::onTap() { openBoundFile(true, std::static_pointer_cast<FileShowCell>(shared_from_this())); }
