#pragma once
// TransferInteractionCell: one row of the per-device conversation: one file of a transfer task,
// drawn as one slice of the speech bubble of its task, with its icon or thumbnail, its name, a
// status line, a small progress bar while it moves, a retry control for a failed send and, in
// edit mode, a check button revealed by sliding the row 60 points right.
//
// It holds no transfer logic: it reads the file record it is given (refresh) and reports
// retries (to the conversation, interactionView) and check changes (delegate). Both are held
// weakly. Video thumbnails are made on the cell's own one-at-a-time queue, which the cell
// cancels and joins when it goes. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "app/base/GetVideoThumbnailOperation.h"
#include "app/transfer/TranserFile.h"
#include "app/transfer/TranserProgressView.h"
#include "app/transfer/TransferInteractionCellDelegate.h"
#include "lan/task/LwToken.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/TableView.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui


class TransferInteractionCell : public ui::TableViewCell, public GetVideoThumbnailOperationDelegate {
public:
    static constexpr double kRowHeight = 58;
    static constexpr const char* kReuseIdentifier = "task_info_identifier";

    TransferInteractionCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier);
    ~TransferInteractionCell() override;
    static std::shared_ptr<TransferInteractionCell> create(const std::string& reuseIdentifier = kReuseIdentifier) {
        return ui::make<TransferInteractionCell>(ui::TableViewCellStyle::Default, reuseIdentifier);
    }
    std::string className() const override { return "TransferInteractionCell"; }
    void didCreate() override;

    // isSend: the task is a send (type 1); rowType: 0 first, 1 middle, 2 last, 3 the only row.
    void refresh(bool isSend, int rowType);
    void bubbleView(bool isSend, int rowType);
    void setIsSelected(bool selected);
    bool getIsSelected() const;
    void enterEditingWithAnimation(bool animated);
    void exitEditingWithAnimation(bool animated);
    // The tap flash: the background turns RGB (220, 70, 95) and clears 0.2 s later.
    void makeUserHoverStatus();
    void changeCellBackgroud();
    void addRetryBtn();
    void removeRetryBtn();
    void retryAction();
    void selectAction();

    void getVideoThumbnailOperationCompleted(uint32_t taskId, const std::string& videoPath) override;

    TranserFilePtr mFile;
    LwToken token;
    std::shared_ptr<ui::ImageView> backimg;
    // The row's own container: everything but the check button; it slides in edit mode.
    ui::ViewPtr rowContentView;
    std::shared_ptr<ui::ImageView> leftbubble, rightbubble, topbubble, bootombubble;
    std::shared_ptr<ui::Button> selectBtn;
    std::shared_ptr<ui::Label> mNameLabel;
    std::shared_ptr<ui::Label> mStatusLabe;
    std::shared_ptr<TranserProgressView> progressView;
    std::shared_ptr<ui::ImageView> iconImageView;
    std::shared_ptr<ui::Button> retryBtn;
    bool isInEdit = false;
    std::optional<ui::IndexPath> indexPath;
    std::weak_ptr<TransferInteractionCellDelegate> delegate;
    std::weak_ptr<TransferInteractionCellDelegate> interactionView;

    // The number of video-thumbnail operations queued so far (tests).
    int videoOperationsQueuedForTesting() const { return mVideoOps; }
    core::OperationQueue* operationQueueForTesting() const { return _operationQueue.get(); }

private:
    void showIcon();
    std::unique_ptr<core::OperationQueue> _operationQueue;
    int mVideoOps = 0;
};
