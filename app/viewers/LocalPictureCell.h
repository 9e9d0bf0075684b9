#pragma once
// LocalPictureCell: one 76 x 76 tile of the explorer's picture grid: the picture's thumbnail
// (fitted into 68 x 68, or a placeholder until the thumbnail maker has written it and the tile
// is drawn again) and, when the page is in delete or send mode and the entry is selected, a
// frame and a tick. A tap opens the picture viewer in normal mode and toggles the selection in
// the other modes. The page owns its cells; a cell knows its page weakly. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "app/viewers/LocalFileBaseViewController.h"
#include "platform/ui/View.h"

namespace ui {
class ImageView;
}

class LocalPictureCell : public ui::View, public GeneralLocalFileCell {
public:
    static constexpr double kSide = 76;
    static ui::Rect frameAtIndex(int32_t index);
    static std::shared_ptr<LocalPictureCell> initWithIndex(int32_t index,
                                                           const std::weak_ptr<LocalFileBaseViewController>& owner);
    explicit LocalPictureCell(ui::Rect frame) : ui::View(frame) {}
    std::string className() const override { return "LocalPictureCell"; }

    void setIndex(int32_t index) override;
    int32_t getIndex() const { return _index; }
    void setController(const std::weak_ptr<LocalFileBaseViewController>& controller) override { _ownerController = controller; }
    const std::string& getLocalPath() const { return localPath; }
    void setLocalPath(const std::string& path) { localPath = path; }
    void makeUIWithEditMode(bool edit, bool selected);
    bool updataCellThumb(int32_t attempt);
    static std::string getDefaultImageWithLocalPath(const std::string& path);
    void showSelectImage();
    void hideSelectImage();
    void onTap();
    void setIsSelected(bool selected) override;

    int32_t _index = 0;
    std::weak_ptr<LocalFileBaseViewController> _ownerController;
    std::shared_ptr<ui::ImageView> _imgView;
    std::shared_ptr<ui::ImageView> _tipView;
    std::shared_ptr<ui::ImageView> _selectBgImageView;
    std::string localPath;
};
