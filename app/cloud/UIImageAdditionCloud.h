#pragma once
// UIImageAdditionCloud: one square tile of the cloud album grid. It loads and shows the photo's
// square thumbnail, draws the selection frame and tick, the synced and failed marks and an
// upload progress bar, and turns taps into notifications; it follows the screen's edit mode and
// select-all commands through notifications. It never calls the screen. Mode 0 is the grid with
// upload marks, 1 the cloud album, 2 a selection recorded without the frame. Main thread only.
#include <cstdint>
#include <memory>

#include "app/cloud/CloudFileItem.h"
#include "cloud/protocol/task/CkToken.h"
#include "platform/ui/View.h"

namespace ui {
class GestureRecognizer;
class ImageView;
class ProgressView;
}  // namespace ui

class UIImageAdditionCloud : public ui::View, public cloud::ICkIconListenner {
public:
    static constexpr int kTakePhotoTag = 100;
    static constexpr int32_t kSquareThumb = 100;
    // The notifications a tile follows and posts (no object).
    static constexpr const char* kMessageEditModeChange = "k_Message_Edit_Mode_Change";
    static constexpr const char* kMessageImageAllSelect = "k_Message_Image_All_Select";
    static constexpr const char* kMessageImageAllUnSelect = "k_Message_Image_All_UnSelect";
    static constexpr const char* kMessageImageCusumer = "k_Message_Image_Cusumer";
    static constexpr const char* kMessageUIImageViewTapedCloud = "k_Message_UIImage_View_Taped_Cloud";
    static constexpr const char* kMessageUIImageViewTapedTakephoto = "k_Message_UIImage_View_Taped_Takephoto";

    explicit UIImageAdditionCloud(ui::Rect frame = ui::Rect());
    ~UIImageAdditionCloud() override;
    static std::shared_ptr<UIImageAdditionCloud> initWithFrame(ui::Rect frame, const std::shared_ptr<CloudFileItem>& item,
                                                               int32_t model);
    std::string className() const override { return "UIImageAdditionCloud"; }

    void getThumail();
    void onThumbCompleted(const std::shared_ptr<cloud::CkToken>& token, int32_t errCode) override;
    void OnImageViewTaped(ui::GestureRecognizer& recognizer);
    void editMode(const core::Value& userInfo);
    void imageSelect();
    void imageUnSelect();
    void showSyncImage();
    void hideSyncImage();
    void showFailedView();
    void hideFailedView();
    void showSelectedImage();
    void hideSelectedImage();
    void showProgressView();
    void hideProgressView();
    void setProgress(double progress);
    void uploadProgressWithProgress(float progress, int32_t uploadStatus);

    std::shared_ptr<CloudFileItem> mCloudInfo;
    std::shared_ptr<ui::ImageView> mImageView;
    std::shared_ptr<ui::ImageView> mIndicateImageView;
    std::shared_ptr<ui::ImageView> mSelestedImageView;
    std::shared_ptr<ui::ImageView> mSelestedIconImageView;
    std::shared_ptr<ui::ProgressView> mProgressView;
    bool isEdit = false;
    int32_t mModel = 1;

private:
    void makeUI();
    void showMark(const char* picture);
};
