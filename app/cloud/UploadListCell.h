#pragma once
// UploadListCell: one row of the upload list: thumbnail, name, size ("sent/total"), progress and
// state text. It is the list observer of the entry it shows and follows the queue's reports; a
// row reused for another entry, or released, is no longer reported to. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "app/model/UploadInfo.h"
#include "platform/ui/TableView.h"

class DottedLine;
namespace ui {
class Button;
class ImageView;
class Label;
class ProgressView;
}  // namespace ui

class UploadListCell;
class UploadListSelectDelegate {
public:
    virtual ~UploadListSelectDelegate() = default;
    virtual void didSelectCell(UploadListCell& cell) = 0;
};

class UploadListCell : public ui::TableViewCell, public UPloadProgressForUploadListDelegate {
public:
    static constexpr double kThumbRetrySeconds = 1.0;
    static constexpr int kThumbRetries = 10;

    static std::shared_ptr<UploadListCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier,
                                                         const std::weak_ptr<UploadListSelectDelegate>& selectDelegate);
    using ui::TableViewCell::TableViewCell;
    ~UploadListCell() override;
    std::string className() const override { return "UploadListCell"; }

    void loadCellView();
    void makeUIWithUploadInfo(const UploadInfoPtr& info, bool editMode, bool selected, bool animated);
    void uploadProgressWithProgress(float progress, int32_t speed, uint64_t fileSize, int32_t uploadStatus) override;
    void clickTap();
    void updateThumbnail();
    void reloadThumbnail();
    std::string getDefaultImageName() const;
    // "剩余 mm:ss" for the remaining seconds of an upload (hours dropped), as the row shows it.
    static std::string remainingText(float progress, int32_t speed, uint64_t fileSize);

    ui::ViewPtr mStatusView;
    ui::ViewPtr mNameView;
    std::shared_ptr<ui::Label> mFileNameLabel;
    std::shared_ptr<ui::Label> mSizeLabel;
    std::shared_ptr<ui::ImageView> mFileImage;
    std::shared_ptr<ui::Label> mTimeLabel;
    std::shared_ptr<ui::Label> mWaitView;
    std::shared_ptr<ui::Button> mSelectBtn;
    int32_t indexNum = -1;
    UploadInfoPtr mUploadInfo;
    std::shared_ptr<ui::ProgressView> mProgressView;
    std::weak_ptr<UploadListSelectDelegate> selectDelegate;
    std::shared_ptr<DottedLine> mLineView;
    std::shared_ptr<ui::ImageView> mShadowView;
    bool isSelected = false;
    ui::ViewPtr mSelectBackgroundView;

private:
    int mThumbTries = 0;
};
