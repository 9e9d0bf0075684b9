#pragma once
// LocalFileShadowCell: the last row of the explorer's file lists, a 9.5-point shadow strip under
// the rows. It takes no selection. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/TableView.h"

class LocalFileShadowCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "LocalFileShadowCell";
    static std::shared_ptr<LocalFileShadowCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier);
    LocalFileShadowCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier)
        : ui::TableViewCell(style, reuseIdentifier) {}
    std::string className() const override { return "LocalFileShadowCell"; }
    void didCreate() override;

    std::shared_ptr<ui::ImageView> _imageView;
};
