#pragma once
// SmallPhotoCell: one 76-point tile of the all-pictures grid: the picture's 80 x 60 thumbnail
// (made by the thumbnail maker when missing, looked for again every 0.1 s, at most four times),
// else an icon of its kind, and a tick on a lit background while it is selected. A tap selects
// it in the grid's edit modes and opens the picture in the viewer otherwise.
//
// The grid owns its tiles and reuses them; a tile knows its grid weakly. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"

class SmallPhotoCellDelegate;

class SmallPhotoCell : public ui::View {
public:
    static constexpr double kSide = 76;
    static constexpr int kColumns = 4;
    static constexpr int kLastThumbAttempt = 3;
    static constexpr double kThumbRetrySeconds = 0.1;

    static ui::Rect frameAtIndex(int index);
    static std::shared_ptr<SmallPhotoCell> initWithIndex(int index, const std::shared_ptr<SmallPhotoCellDelegate>& owner);
    explicit SmallPhotoCell(ui::Rect frame) : ui::View(frame) {}
    ~SmallPhotoCell() override;
    std::string className() const override { return "SmallPhotoCell"; }

    void setIndex(int index);
    int getIndex() const { return index; }
    void configureCellWithSelectedStatus(bool selected);
    bool updataCellThumb(int attempt);
    static std::string getDefaultImageWithLocalPath(const std::optional<std::string>& path);
    void showSelectImage();
    void hideSelectImage();
    void onTap();
    bool isShowingSelection() const { return _tipView && _tipView->superview() != nullptr; }

    std::weak_ptr<SmallPhotoCellDelegate> _ownerController;
    std::shared_ptr<ui::ImageView> _imgView;
    std::shared_ptr<ui::ImageView> _tipView;
    std::shared_ptr<ui::ImageView> _selectBgImageView;
    int index = 0;
    // How many times the thumbnail maker was asked by this tile (tests).
    int thumbRequestsForTesting = 0;
};
