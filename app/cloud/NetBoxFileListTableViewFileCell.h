#pragma once
// NetBoxFileListTableViewFileCell: a file row of the net-box list: type icon or the type-101
// thumbnail (from the thumbnail cache, else loaded), name and size. A row reused for another file
// ignores the earlier file's thumbnail by comparing the thumbnail address.
#include "app/cloud/NetBoxFileListTableViewCell.h"

namespace ui {
class Label;
}

class NetBoxFileListTableViewFileCell : public NetBoxFileListTableViewCell {
public:
    static constexpr int32_t kThumbType = 101;
    static std::shared_ptr<NetBoxFileListTableViewFileCell> initWithStyle(ui::TableViewCellStyle style,
                                                                          const std::string& reuseIdentifier) {
        return ui::make<NetBoxFileListTableViewFileCell>(style, reuseIdentifier);
    }
    using NetBoxFileListTableViewCell::NetBoxFileListTableViewCell;
    std::string className() const override { return "NetBoxFileListTableViewFileCell"; }
    void makeUI() override;
    void setState(bool editing, bool selected) override;
    std::string getImageName() const;
    void downloadThumbImage() override;
    void onThumbCompleted(const std::shared_ptr<cloud::CkToken>& token, int32_t errCode) override;
    void addIconView();

    std::shared_ptr<ui::Label> mNameLabel;
    std::shared_ptr<ui::Label> mFilesizeLabel;
    std::shared_ptr<ui::ImageView> mImageView;
    std::shared_ptr<ui::ImageView> mIconView;
};
