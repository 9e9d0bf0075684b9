#pragma once
// FileShowCell: one narrow row of the batch file list: the file's name on a card with a
// document icon. A tap opens the file (BatchFileOpener). Main thread only.
#include <memory>
#include <string>

#include "app/timeline/BatchFileOpener.h"
#include "platform/ui/TableView.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class FileShowCell : public ui::TableViewCell, public BatchFileOpener {
public:
    static std::shared_ptr<FileShowCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier);
    FileShowCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : ui::TableViewCell(style, std::move(reuseIdentifier)) {}
    std::string className() const override { return "FileShowCell"; }

    void resetUI();
    void launchWithFileRecord(const std::shared_ptr<cloud::FileRecord>& record);
    void launchWithFileInfo(const LwFileInfoPtr& info);
    void onTap();

    std::shared_ptr<ui::ImageView> mBackgroudView;
    std::shared_ptr<ui::Label> mLabel;
    std::shared_ptr<ui::ImageView> mFileImageView;
};
