#pragma once
// CloudAlbumController: the cloud album page. It shows the photos of the cloud album folder
// "/手机相册/" in a grid of four tiles a row, led by the take-photo tile, loaded sixteen nodes a
// page as the load-more row comes into view; pulling the grid down loads it again from the first
// page. A tap opens a photo in the picture viewer (or, without one, offers the downloaded file to
// other applications). In edit mode, entered from the delete or the send button of the title
// bar, every photo starts selected; the selection is deleted from the cloud with one request or
// offered to a device through the send picker. A banner above the grid carries the switch of the
// album auto-backup while it is off.
//
// The tiles talk to the screen through notifications; the screen answers only for its own
// photos, and opens the camera only while it is the screen in front. A logout empties the grid
// and a login lists it again from the first page; a page answer for anyone but the logged-in
// user is dropped. One page request at a time. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/RefreshView.h"
#include "app/cloud/CloudFileItem.h"
#include "app/model/DownloadView.h"
#include "app/model/ResourceShowBaseController.h"
#include "cloud/protocol/FileListener.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/ImagePickerController.h"

class NetBoxFileListTableViewMoreInfoCell;
namespace ui {
class Button;
class Control;
class ImageView;
class Label;
class Switch;
}  // namespace ui

// Never called by anything in the application; kept as the album's manager entry point.
class CloudAlbumManager {
public:
    static std::shared_ptr<CloudAlbumManager> instance();
};

class CloudAlbumController : public ResourceShowBaseController,
                             public cloud::FileListener,
                             public RefreshViewDelegate,
                             public media::ImagePickerDelegate,
                             public DownloadViewDelegate,
                             public KVAlertViewDelegate {
public:
    using CkFilePtr = std::shared_ptr<cloud::CkFile>;
    using ItemPtr = std::shared_ptr<CloudFileItem>;

    static constexpr double kBannerHeight = 66;
    static constexpr int kSwitchTag = 20;
    static constexpr int kCountLabelTag = 30;
    static constexpr int kShadowTag = 40;
    static constexpr int32_t kDeleteAlertTag = 10;
    static constexpr int32_t kAutoSyncPromptTag = 101;
    static constexpr const char* kEditModeChange = "k_Message_Edit_Mode_Change";
    static constexpr const char* kAllSelect = "k_Message_Image_All_Select";
    static constexpr const char* kAllUnSelect = "k_Message_Image_All_UnSelect";

    // The screen, observing the tiles' open requests from now on.
    static std::shared_ptr<CloudAlbumController> create();
    ~CloudAlbumController() override;
    std::string className() const override { return "CloudAlbumController"; }

    void loadView() override;
    void viewDidLoad() override;
    void configTitleLayer() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    // Grid.
    int numberOfSections(ui::TableView& tv) override { return 1; }
    int numberOfRows(ui::TableView& tv, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    double heightForHeader(ui::TableView&, int) override { return 0; }
    ui::ViewPtr viewForHeader(ui::TableView&, int) override { return nullptr; }
    void scrollViewWillBeginDragging(ui::ScrollView& sv) override;
    void scrollViewDidScroll(ui::ScrollView& sv) override;
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) override;

    // Paging.
    void refreshData();
    void getNextPageData();
    void getClounInfo();
    void getUserFileListRet(std::shared_ptr<cloud::CkFileList> list, int32_t retCode, const std::any& userData,
                            int32_t taskId) override;
    void refreshViewDidCallBack() override;

    // Opening a photo.
    void tapViewToConsumer(const CkFilePtr& node);
    void DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) override;

    // Edit mode.
    void editBtnPress(ui::Control& sender);
    void initEditLayer();
    void onImageCellViewTap(const ItemPtr& item, int selected);
    void onSelectBtnPress();
    void updateDelUI();
    void updateDelLabel();
    void updateSelectButton();
    void onDeleteBtnPress();
    void deleteFilesWithPathsRet(int32_t retCode, int32_t successCount, int32_t failedCount, const std::any& userData,
                                 int32_t taskId) override;
    void onTransferBtnPress();

    // Camera.
    void takePhoto();
    void imagePickerDidFinishPicking(media::ImagePickerController& picker, const core::Value& info,
                                     gfx::PicturePtr image) override;
    void imagePickerDidCancel(media::ImagePickerController& picker) override;

    // Auto-backup switch and prompt.
    void onSwitchChange(ui::Control& sender);
    void showPrompView();
    void synCloudAblumSwitch(const core::Value& userInfo);
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    // Side menu, login and logout.
    void menukBtnTab();
    void swipeLeft();
    void swipeRight();
    void loginAction();
    void clearForLogout();

    // The photo reader's answer (the album does not register for it).
    void arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) override;

    // Status label and the backup tip.
    void configProgressView();
    void configTipView();
    void showTipView();
    void hideTipView();
    void onChooseBtnTap();
    void onHideBtnTap() { hideTipView(); }

    // The banner is on screen.
    bool bannerShown() const;
    // The screen the user sees: the top of the stack, or the root container's page in front.
    bool isFrontScreen();

    std::shared_ptr<ui::Label> mProgressLabel;
    ui::ViewPtr mTipView;
    std::vector<ItemPtr> mTmpArray;
    std::shared_ptr<ui::Button> mEnterEditBtn, mExitBtn, mEnterTransferBtn;
    std::shared_ptr<ui::Button> mDeleteBtn;
    std::shared_ptr<ui::Button> mSelectBtn, mUnSelectBtn;
    std::shared_ptr<ui::ImageView> mContainerImage;
    std::vector<CkFilePtr> mCloudAlbumImageArrayOrig;
    std::vector<ItemPtr> mCloudAlbumImageArray;
    std::shared_ptr<RefreshView> mRefreshView;
    std::shared_ptr<NetBoxFileListTableViewMoreInfoCell> mMoreInfoCell;
    std::shared_ptr<ui::Button> mChooseBtn;
    std::shared_ptr<ui::ImageView> mChooseTip;
    std::shared_ptr<ui::ImageView> mSyCloudAblumControlImage;
    std::shared_ptr<ui::ImageView> mShadowView;
    std::shared_ptr<media::ImagePickerController> mImagePicker;
    bool mIsSendBtn = false;
    bool mIsEdit = false;
    int32_t mDelCount = 0;
    int32_t nTaskID = -1;
    int32_t mPage = 0;
    bool mDataEnd = false;
    // A page request runs (the base's isLoading is its activity spinner, which the album never
    // shows).
    bool isLoading = false;
    // Who the current listing belongs to; answers for anyone else are dropped.
    std::optional<std::string> mListedUser;

private:
    std::shared_ptr<CloudAlbumController> self();
    std::shared_ptr<ui::Switch> bannerSwitch() const;
    bool ownsItem(const ItemPtr& item) const;
    void moveTable(double dy);
};
