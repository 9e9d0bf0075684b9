#pragma once
// LocalFileTableViewCell: one row of the explorer's file lists: a thumbnail (a picture's or a
// video's, made on demand) or the icon of the file's kind, with a play mark over videos, the
// file name and its size; in delete or send mode the details slide 45 points right and a
// selection mark shows. Video thumbnails are made on the cell's own one-at-a-time operation
// queue; a result for a row the cell no longer shows is ignored, and a cell that goes first
// detaches itself from every operation still queued. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "app/base/GetVideoThumbnailOperation.h"
#include "app/viewers/LocalFileBaseViewController.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/TableView.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class LocalFileTableViewCell : public ui::TableViewCell,
                               public GeneralLocalFileCell,
                               public GetVideoThumbnailOperationDelegate {
public:
    static constexpr double kRowHeight = 61;
    static constexpr double kEditShift = 45;
    static std::shared_ptr<LocalFileTableViewCell> initWithReuseIdentifier(
        const std::string& reuseIdentifier, const std::weak_ptr<LocalFileBaseViewController>& owner);
    explicit LocalFileTableViewCell(const std::string& reuseIdentifier)
        : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {}
    ~LocalFileTableViewCell() override;
    std::string className() const override { return "LocalFileTableViewCell"; }

    void initializeUI();
    void configureCellWithIndex(int32_t index, bool editMode, bool selected, bool animation);
    bool updataCellThumb(int32_t attempt);
    static std::string getDefaultImageWithLocalPath(const std::string& path);
    void getVideoThumbnailOperationCompleted(uint32_t taskId, const std::string& videoPath) override;
    void setSelectStatus(bool selected);
    void setIsSelected(bool selected) override;
    int32_t getIndex() const { return _index; }
    void setIndex(int32_t index) override { _index = index; }
    void setController(const std::weak_ptr<LocalFileBaseViewController>& controller) override { _ownerController = controller; }
    const std::string& getLocalPath() const { return localPath; }
    void setLocalPath(const std::string& path) { localPath = path; }
    core::OperationQueue* operationQueueForTesting() const { return _operationQueue.get(); }

    std::string localPath;
    std::weak_ptr<LocalFileBaseViewController> _ownerController;
    int32_t _index = -1;
    ui::ViewPtr _detailView;
    std::shared_ptr<ui::Button> _selectButton;
    std::shared_ptr<ui::ImageView> _imgView;
    std::shared_ptr<ui::Label> _nameLabel;
    std::shared_ptr<ui::Label> _sizeLabel;
    std::shared_ptr<ui::ImageView> _videoPlayImageView;

private:
    std::unique_ptr<core::OperationQueue> _operationQueue;
};
