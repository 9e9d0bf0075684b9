#pragma once
// LocalBackupCell: one row of a photo grid: four 76-point tiles on a white band, dashed lines
// between them and under them. The grid hands the row its entries (any may be empty) and then
// updateCellInfo sets the overlays from each entry's mark and, in mode 0, its photo's upload
// status. Main thread only.
#include <array>
#include <cstdint>
#include <memory>

#include "app/model/FileItem.h"
#include "platform/ui/TableView.h"

class DottedLine;
class UIImageViewAdditions;

class LocalBackupCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "KimageTableCellIdentifier";
    static constexpr int kTiles = 4;

    explicit LocalBackupCell(const std::string& identifier = kIdentifier)
        : ui::TableViewCell(ui::TableViewCellStyle::Default, identifier) {}
    ~LocalBackupCell() override;
    std::string className() const override { return "LocalBackupCell"; }

    void makeUI();
    void updateCellInfo();
    // Forgets the entries the tiles showed (a reused row).
    void clearEntries();

    std::array<std::shared_ptr<UIImageViewAdditions>, kTiles> mTiles;  // first .. fourth
    std::array<EdeitFileItemPtr, kTiles> mFileInfos;
    int32_t mViewControlerModel = 0;
    std::shared_ptr<DottedLine> mDottedLine;
};
