#pragma once
// NetBoxUploadViewController: the photo grid of the phone's library for the folder the net-box
// page shows. Selected photos are copied as JPEGs (under the preparing cover) and queued for that
// folder as one batch; a photo taken with the camera is queued there too. The page stays open
// after queueing. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/ResourceShowBaseController.h"
#include "platform/media/ImagePickerController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

class NetBoxUploadViewController : public ResourceShowBaseController, public media::ImagePickerDelegate {
public:
    static constexpr int32_t kGridMode = 1;
    ~NetBoxUploadViewController() override;
    std::string className() const override { return "NetBoxUploadViewController"; }
    void viewDidLoad() override;
    void viewDidUnload() override;
    void configTitleLayer() override;
    void configProgressView();

    void arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) override;
    void currentFileIndex(int32_t index, int32_t total) override;
    void onWriteFileFinish() override;
    void onImageCellTap(const core::Value& userInfo);
    void uploadBtnTap();
    void upload();
    void takePhoto();
    void exit();
    void imagePickerDidFinishPicking(media::ImagePickerController& picker, const core::Value& info,
                                     gfx::PicturePtr image) override;
    void imagePickerDidCancel(media::ImagePickerController& picker) override;
    void setMFolderPath(const std::string& p) { mFolderPath = p; }
    // The batch id of one user action: the cloud peer id and the local time.
    static std::string newBatchId();
    static std::string joinPath(const std::string& folder, const std::string& name);

    std::shared_ptr<ui::Label> mProgressLabel;
    std::optional<std::string> mFolderPath;
    std::vector<EdeitFileItemPtr> mUploadArray;
    std::shared_ptr<ui::Button> mUploadBtn;
};
