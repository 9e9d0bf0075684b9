#pragma once
// TransferVideoSelectViewCtroller: the videos this phone received over the LAN, listed with a
// thumbnail each, and a camera button to record a new one. The chosen or recorded video goes
// straight to the conversation that opened the picker, or, without one, to a pushed send picker
// as a send request of one local path. Thumbnails are made one at a time on a queue of their own
// and kept as files, so a later visit shows them at once; a thumbnail that cannot be made leaves
// the placeholder. Main thread only (the queue's work reports back on it).
#include <memory>
#include <string>
#include <vector>

#include "app/base/GetVideoThumbnailOperation.h"
#include "app/base/TwoLayerViewController.h"
#include "platform/foundation/Value.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/TableView.h"

namespace core {
class OperationQueue;
}
namespace ui {
class ImageView;
class Label;
}  // namespace ui
class TransferDevInteractionViewController;

class TransferVideoSelectViewTableViewCell : public ui::TableViewCell {
public:
    using ui::TableViewCell::TableViewCell;
    std::string className() const override { return "TransferVideoSelectViewTableViewCell"; }
    std::shared_ptr<ui::Label> mVideoNameLabel;
    std::shared_ptr<ui::ImageView> mVideoThumbnailView;
};

class TransferVideoSelectViewCtroller : public TwoLayerViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate,
                                        public media::ImagePickerDelegate,
                                        public GetVideoThumbnailOperationDelegate {
public:
    static constexpr const char* kCellIdentifier = "KVideoSelectedListCellIdentifier";
    static constexpr const char* kNoVideoText = "没有找到视频";

    static std::shared_ptr<TransferVideoSelectViewCtroller> init() {
        return ui::makeController<TransferVideoSelectViewCtroller>();
    }
    ~TransferVideoSelectViewCtroller() override;
    std::string className() const override { return "TransferVideoSelectViewCtroller"; }

    void backbtnPress();
    void OnTakePicClicked();
    void updateVideoList();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;

    std::string getVideoPathWithVideoName(const std::string& name) const;
    std::string getVideoThumbImagePathWithVideoPath(const std::string& path) const;
    gfx::PicturePtr getVideoThumbnailWithName(const std::string& name, int row);
    static ui::Rect getVideoThumbnailViewFrameWithImageSize(ui::Size size);
    void getVideoThumbnailOperationCompleted(uint32_t taskId, const std::string& videoPath) override;

    ui::ViewPtr viewForHeader(ui::TableView& tv, int section) override;
    double heightForHeader(ui::TableView& tv, int section) override { return 40; }
    int numberOfRows(ui::TableView& tv, int section) override { return int(mVieoList.size()); }
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override { return 56; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;

    void startPicker();
    void imagePickerDidFinishPicking(media::ImagePickerController& picker, const core::Value& info,
                                     gfx::PicturePtr image) override;
    void imagePickerDidCancel(media::ImagePickerController& picker) override;

    std::weak_ptr<TransferDevInteractionViewController> interactionView;
    std::shared_ptr<media::ImagePickerController> mImgPicker;
    core::Value mMediaInfo;
    std::shared_ptr<ui::TableView> mTableView;
    std::vector<std::string> mVieoList;
    std::unique_ptr<core::OperationQueue> mOperationQueue;

private:
    // Sends the one path to the conversation, or offers it to a pushed send picker.
    void sendPaths(const std::vector<std::string>& paths);
    void stopThumbnails();
    std::shared_ptr<ui::View> mHeaderView;
    std::shared_ptr<ui::Label> mEmptyLabel;
    std::shared_ptr<TransferVideoSelectViewCtroller> selfPtr() {
        return std::static_pointer_cast<TransferVideoSelectViewCtroller>(shared_from_this());
    }
};
