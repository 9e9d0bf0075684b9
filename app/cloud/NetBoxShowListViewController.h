#pragma once
// NetBoxShowListViewController: the net-box page. It lists one folder of the logged-in user's net
// box at a time in pages of 16, the next page fetched when the load-more row shows; it opens
// folders and goes back through the back row (the parent's entries come back without a request),
// opens files (a viewer, another application, or after a download), opens web favourites only
// when their address is http or https, and has an edit mode to delete entries or send files to a
// device. It pushes the make-folder page, the upload page and the upload list, and lays the
// space-and-traffic view over itself when the title is tapped.
//
// One list or delete request is tracked at a time (mRequestId); while the page is busy (activity
// indicator, refreshing header or waiting load-more row) list operations, deletes and row taps do
// nothing. A page answer that arrives for another user is dropped. Main thread only.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/RefreshView.h"
#include "app/base/TwoLayerViewController.h"
#include "app/cloud/FileListItem.h"
#include "app/cloud/MakeDirDelegate.h"
#include "app/cloud/NetBoxFileListTableViewCell.h"
#include "app/cloud/NetBoxShowListTitleView.h"
#include "app/model/DownloadView.h"
#include "app/model/SendTargetPickers.h"
#include "cloud/protocol/FileListener.h"
#include "cloud/protocol/task/ICkDownloadListenner.h"
#include "platform/ui/Control.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/TableView.h"

class LwShakeFile;
class NetBoxFileListTableViewMoreInfoCell;
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui


class NetBoxShowListViewController : public TwoLayerViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public TableViewCellSelectedStateChangeDelegate,
                                     public NetBoxShowListTitleViewDelegate,
                                     public cloud::FileListener,
                                     public cloud::ICkDownloadListenner,
                                     public KVAlertViewDelegate,
                                     public RefreshViewDelegate,
                                     public MakeDirDelegate,
                                     public DownloadViewDelegate,
                                     public TransferSendDevListViewPlugDelegate,
                                     public ui::DocumentInteractionDelegate {
public:
    using CkFilePtr = std::shared_ptr<cloud::CkFile>;

    static constexpr int32_t kPageSize = 16;
    static constexpr double kOpenDelay = 0.15;
    static constexpr const char* kFavouritesFolder = "收藏夹";
    static constexpr const char* kRelayFolder = ".transport";
    static constexpr const char* kAlbumFolder = "手机相册";
    static ui::Color highlightColor() { return ui::Color::rgba(220 / 255.0, 70 / 255.0, 95 / 255.0, 1); }

    // A viewer for a cloud file among the entries around it, or nullptr. Empty by default: the
    // viewers' own factory (FileConsumer) is asked; a test may put a stand-in here.
    using ViewerFactory = std::function<std::shared_ptr<ui::ViewController>(const CkFilePtr&, const std::vector<CkFilePtr>&)>;
    static ViewerFactory& viewerFactory();

    NetBoxShowListViewController();
    ~NetBoxShowListViewController() override;
    std::string className() const override { return "NetBoxShowListViewController"; }

    void loadView() override;
    void addTitleBackground() override;
    void addContentViewBackground() override {}
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    // Listing.
    void updateFileList();
    void refreshCurList();
    void gotoSubFolder();
    void getMoreFile();
    void getFileList();
    void stopAllActivity();
    void showErrMessage(const std::string& text);
    void hideErrMessage();
    void showFileList();
    std::optional<std::string> getFilePath() const;
    bool isMoreCellNeedShow() const;
    bool isBusy() const;
    int32_t depth() const { return static_cast<int32_t>(mCurFilePath.size()); }
    bool inFavouritesFolder() const;

    // Rows and taps.
    void cellCilck(const std::shared_ptr<NetBoxFileListTableViewCell>& cell);
    void backCellCilck(const std::shared_ptr<ui::TableViewCell>& cell);
    void gotoPrevView();
    void gotoHomeView();
    void clearForLogout();
    void mergeSaveFolderList();
    static int decodeUrl(const std::string& localPath);
    void openLocalFileWithOtherApp(const std::string& path);

    // Other pages, the title view and the side menu.
    void uploadTap();
    void makeDirTap();
    void uploadListTap();
    void titleTap();
    void menuBtnTap();
    void swipeLeft();
    void swipeRight();
    // Slides the page left to show the device panel in its right half, or back.
    void transferTap();
    void pushWithPageTransition(const std::shared_ptr<ui::ViewController>& page);
    void onApplicationWillResignActive();

    // Edit mode, delete and send.
    void changeTableViewState(ui::Control& sender);
    void showEdittingView();
    void hideEdittingView();
    void updateEdittingView();
    void selectBtnTap(ui::Control& sender);
    bool isFileSelected(const CkFilePtr& file) const;
    void editSend();
    void editDelete();
    void deleteFile();
    void deleteDirSucceed();
    void gotoSendView();

    // Table.
    int numberOfRows(ui::TableView& tv, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override;
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView& tv, ui::IndexPath path) override;
    void scrollViewWillBeginDragging(ui::ScrollView& sv) override;
    void scrollViewDidScroll(ui::ScrollView& sv) override;
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) override;

    // Answers.
    void getUserFileListRet(std::shared_ptr<cloud::CkFileList> list, int32_t retCode, const std::any& userData,
                            int32_t taskId) override;
    void deleteFilesWithPathsRet(int32_t retCode, int32_t successCount, int32_t failedCount, const std::any& userData,
                                 int32_t taskId) override;
    void onDownloadCompleted(uint32_t taskId, int32_t errCode) override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void refreshViewDidCallBack() override;
    void MakeDirSucceedCallBack() override;
    void TableViewCellChangeSelectState(bool selected, const CkFilePtr& file) override;
    void titleViewDidHidden() override;
    void DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) override;
    void TransferSendDevListViewPlugPop() override {}

    // Fields.
    std::vector<CkFilePtr> mTempArrayForSaveFolder;
    bool hasSaveFolderList = false;
    int32_t mRequestId = 0;
    bool isEditting = false;
    ui::ViewPtr mEditBtnView;
    ui::ViewPtr mNormalBtnView;
    std::shared_ptr<ui::Button> mEditSendBtn;
    std::shared_ptr<ui::Button> mEditDeleteBtn;
    std::shared_ptr<ui::Button> mEditSelectBtn;
    std::shared_ptr<ui::Button> mEditWorkBtn;
    std::shared_ptr<ui::Button> mTransferBtn;
    std::shared_ptr<ui::ImageView> mTitleIconImage;
    std::shared_ptr<FileListItem> mCurFileList;
    int32_t mGetFileListType = 0;
    std::shared_ptr<RefreshView> mRefreshView;
    std::shared_ptr<SendTargetPanel> mTransferSendDevListViewPlugController;
    std::shared_ptr<NetBoxShowListTitleView> mTitleView;
    std::shared_ptr<NetBoxFileListTableViewMoreInfoCell> mMoreInfoCell;
    std::shared_ptr<ui::DocumentInteractionController> mUIDocumentInteractionController;
    std::shared_ptr<ui::TableView> mTableView;
    std::vector<CkFilePtr> mCurFilePath;
    std::vector<std::shared_ptr<FileListItem>> mAllFileSet;
    std::vector<CkFilePtr> mEdittingFileSelectedList;
    std::vector<CkFilePtr> mEdittingAllSelectedList;
    std::shared_ptr<ui::Label> mErrMessageLabel;
    // The user the current listing belongs to; answers for anyone else are dropped.
    std::optional<std::string> mListedUser;

private:
    std::shared_ptr<NetBoxShowListViewController> self();
    CkFilePtr entryAtRow(int row) const;
    static std::string cloudPathOf(const cloud::CkFile& f);
};
