#pragma once
// MovieShowCell: one large row of the batch movie list: the first frame of a video on a card
// with a play badge. A cloud video shows its 320-wide cloud thumbnail (from the thumbnail cache,
// or fetched); a LAN video shows a first-frame JPEG made once beside the transfer thumbnails. A
// tap opens the video (BatchFileOpener).
//
// Rows are reused: a thumbnail that arrives for a file the row no longer shows is dropped.
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "app/base/GetVideoThumbnailOperation.h"
#include "app/timeline/BatchFileOpener.h"
#include "cloud/protocol/task/CkToken.h"
#include "platform/ui/TableView.h"

namespace core {
class OperationQueue;
}
namespace ui {
class ImageView;
}

class MovieShowCell : public ui::TableViewCell,
                      public BatchFileOpener,
                      public cloud::ICkIconListenner,
                      public GetVideoThumbnailOperationDelegate {
public:
    static constexpr int32_t kThumbType = 104;

    static std::shared_ptr<MovieShowCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier);
    MovieShowCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
        : ui::TableViewCell(style, std::move(reuseIdentifier)) {}
    ~MovieShowCell() override;
    std::string className() const override { return "MovieShowCell"; }

    void resetUI();
    void launchWithFileRecord(const std::shared_ptr<cloud::FileRecord>& record);
    void launchWithFileInfo(const LwFileInfoPtr& info);
    void onTap();
    void onThumbCompleted(const std::shared_ptr<cloud::CkToken>& token, int32_t errCode) override;
    void getVideoThumbnailOperationCompleted(uint32_t taskId, const std::string& videoPath) override;

    // The queue local video thumbnails are made on (the list's; held weakly).
    void setThumbQueue(const std::shared_ptr<core::OperationQueue>& queue) { mThumbQueue = queue; }

    std::shared_ptr<ui::ImageView> mBackgroudView;
    std::shared_ptr<ui::ImageView> mFileImageView;
    std::shared_ptr<ui::ImageView> mPlayView;

private:
    void showPictureAt(const std::string& path);
    std::shared_ptr<cloud::CkToken> mThumbToken;
    std::weak_ptr<core::OperationQueue> mThumbQueue;
};
