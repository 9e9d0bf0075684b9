#pragma once
// CloudAblumCell: one row of the cloud album grid, four tiles of 76 x 76 with dotted lines
// between them. The screen fills the four slots and calls updateCellInfo, which links each item
// to its tile and shows its selection or marks. Main thread only.
#include <array>
#include <cstdint>
#include <memory>

#include "app/cloud/CloudFileItem.h"
#include "app/cloud/UIImageAdditionCloud.h"
#include "platform/ui/TableView.h"

class DottedLine;

class CloudAblumCell : public ui::TableViewCell {
public:
    static constexpr double kRowHeight = 77;

    CloudAblumCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~CloudAblumCell() override;
    static std::shared_ptr<CloudAblumCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier,
                                                         int32_t model = 1);
    std::string className() const override { return "CloudAblumCell"; }

    void makeUI();
    void updateCellInfo();
    // The four tiles and the four slots, left to right.
    std::array<std::shared_ptr<UIImageAdditionCloud>, 4> tiles() const {
        return {mfirstImagView, msecondImagView, mthirdImagView, mfouthImagView};
    }
    std::array<std::shared_ptr<CloudFileItem>*, 4> slots() {
        return {&mfirstFileInfo, &msecondFileInfo, &mthirdFileInfo, &mfouthFileInfo};
    }

    std::shared_ptr<UIImageAdditionCloud> mfirstImagView, msecondImagView, mthirdImagView, mfouthImagView;
    std::shared_ptr<CloudFileItem> mfirstFileInfo, msecondFileInfo, mthirdFileInfo, mfouthFileInfo;
    int32_t mViewControlerModel = 1;
    std::shared_ptr<DottedLine> mDottedLine;
};
