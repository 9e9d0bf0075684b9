#pragma once
// NetBoxFileListTableViewFolderCell: a folder row of the net-box list: icon and name, the name
// narrower in the editing layout.
#include "app/cloud/NetBoxFileListTableViewCell.h"

namespace ui {
class Label;
}

class NetBoxFileListTableViewFolderCell : public NetBoxFileListTableViewCell {
public:
    static std::shared_ptr<NetBoxFileListTableViewFolderCell> initWithStyle(ui::TableViewCellStyle style,
                                                                            const std::string& reuseIdentifier) {
        return ui::make<NetBoxFileListTableViewFolderCell>(style, reuseIdentifier);
    }
    using NetBoxFileListTableViewCell::NetBoxFileListTableViewCell;
    std::string className() const override { return "NetBoxFileListTableViewFolderCell"; }
    void makeUI() override;
    void setState(bool editing, bool selected) override;

    std::shared_ptr<ui::Label> mNameLabel;
    std::shared_ptr<ui::ImageView> mImageView;
};
