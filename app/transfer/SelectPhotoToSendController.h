#pragma once
// SelectPhotoToSendController: the photo picker for sending to one device chosen before it opens.
// A grid in mode 1 (the take-photo tile first) of every photo of the library merged into one
// section without header, followed by the videos the phone has received; a bottom bar with the
// send button (its title counts the chosen files) and the select-all toggle.
// Sending: the chosen photos are copied by the photo reader under a cover that counts the chosen
// videos as ready ahead of them; the letter flies; then
//  - page type 1 (a LAN peer): the conversation with that peer (the one on the stack, else a new
//    one) is handed the paths;
//  - page type 2 (an own device through the cloud relay, for a logged-in user): the files are
//    uploaded into "/.transport/", announced to the device once uploaded, and a conversation with
//    the relay peer records them;
//  - page type 0 (no target yet): the send target picker takes the paths.
// A camera photo or video is sent the same way at once (page types 0 and 1). The back action is
// ignored while the letter flies. Main thread only.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base/GetVideoThumbnailOperation.h"
#include "app/model/ResourceShowBaseController.h"
#include "app/model/SendLetterAnimationsViewController.h"
#include "platform/media/ImagePickerController.h"

class LwDevice;
class TransferDevInteractionViewController;
namespace cloud {
class CkSupLiveUserPeer;
}
namespace core {
class OperationQueue;
}
namespace ui {
class Button;
class Label;
}  // namespace ui

class SelectPhotoToSendController : public ResourceShowBaseController,
                                    public media::ImagePickerDelegate,
                                    public SendLetterAnimationsDelegate,
                                    public GetVideoThumbnailOperationDelegate {
public:
    static constexpr int32_t kSelectAllTag = 1001;
    static constexpr int32_t kDeselectAllTag = 1000;
    static constexpr double kBottomHeight = 47;
    static constexpr double kListDelay = 0.1;
    static constexpr const char* kNothingChosen = "您还没有选择文件";
    static constexpr const char* kNoCamera = "该设备不能拍照";
    static constexpr const char* kVideoNotKept = "保存视频文件失败";

    // The picker for a device (page type 1 or 2, with the relay entry for 2).
    static std::shared_ptr<SelectPhotoToSendController> init(std::shared_ptr<LwDevice> device, int32_t pageType,
                                                            std::shared_ptr<cloud::CkSupLiveUserPeer> cloudPeer);
    // Makes the transfer screens open this picker ("发送文件" and the device panel's rows).
    static void registerOpener();

    ~SelectPhotoToSendController() override;
    std::string className() const override { return "SelectPhotoToSendController"; }
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void configTitleLayer() override;
    void configProgressView();
    void configureBottomView();

    void arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) override;
    void getArrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups);
    void currentFileIndex(int32_t, int32_t) override {}
    void showCoverView() override;
    void onWriteFileFinish() override;

    void backBtnTap();
    void sentSelectedFile() { sendBtnTap(); }
    void sendBtnTap();
    void send();
    void sendType1();
    void sendType2();
    void foldAnimationsDidStop() override {}
    void sendAnimationsDidStop() override;
    void imageSelected() { updateButtonState(); }
    void updateButtonState();
    void selectButtonClick();
    void setAllImageSelected(bool selected);
    void takePhoto();
    void sendFileWithLocalPath(const std::vector<std::string>& paths);
    void imagePickerDidFinishPicking(media::ImagePickerController& picker, const core::Value& info,
                                     gfx::PicturePtr image) override;
    void imagePickerDidCancel(media::ImagePickerController& picker) override;

    // The thumbnail of a received video when it was made, else nothing (a job is queued).
    gfx::PicturePtr getVideoThumbWithLocalPath(const std::string& path, int32_t index);
    static std::string getDefaultImageWithLocalPath(const std::string& path);
    void getVideoThumbnailOperationCompleted(uint32_t, const std::string&) override {}

    double heightForHeader(ui::TableView&, int) override { return 0; }
    ui::ViewPtr viewForHeader(ui::TableView&, int) override { return nullptr; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;

    std::shared_ptr<ui::Label> mProgressLabel;
    std::shared_ptr<LwDevice> curdev;
    std::vector<std::string> localPathArray;
    std::shared_ptr<cloud::CkSupLiveUserPeer> Ckpeer;
    std::shared_ptr<SendLetterAnimationsViewController> mletter;
    int32_t mAnimationRuning = 0;
    int32_t nPageType = 0;
    std::shared_ptr<ui::Button> _listBtn;
    std::shared_ptr<ui::Button> _selectBtn;
    std::shared_ptr<ui::Button> _sentBtn;
    std::shared_ptr<ui::View> _bottomView;
    std::unique_ptr<core::OperationQueue> _operationQueue;
    ImageGroupItemPtr _imageGroupItem;

private:
    std::shared_ptr<SelectPhotoToSendController> selfPtr() {
        return std::static_pointer_cast<SelectPhotoToSendController>(shared_from_this());
    }
    std::set<std::string> mQueuedThumbnails;
};
