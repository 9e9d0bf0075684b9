#pragma once
// LocalFileBaseViewController: what the explorer's pages share: the page's entries (full local
// paths, in display order) with one selection flag each, the records of the received files the
// last listing read, the three modes (normal, delete, send) with the action bar that delete and
// send mode show at the page's bottom, the loading panel, and the delete, send and upload roads.
// A page lists its files on a thread of its own (startListing) and the lists are replaced on the
// main thread only, where the list-loaded step (getFileList of this class) selects every entry.
//
// Deleting is confined to the app's own files: an entry outside Documents/Kalverno of the app
// home is never deleted, and any entry that could not be deleted stays listed, still selected,
// with the alert "删除文件失败" once the walk is over. A received file goes through the LAN
// engine (removeLocalFile), which drops its records with it.
//
// Main thread only, except the work handed to startListing. The page stops and joins its listing
// thread when it goes, so no listing outlives it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/KVNotifications.h"
#include "lan/task/LwFileInfo.h"
#include "platform/ui/ViewController.h"

class UploadInfo;
namespace ui {
class ActivityIndicatorView;
class Button;
class ImageView;
}  // namespace ui

class LocalFileBaseViewController;

// What every cell of the pages answers to.
class GeneralLocalFileCell {
public:
    virtual ~GeneralLocalFileCell() = default;
    virtual void setIndex(int32_t index) = 0;
    virtual void setController(const std::weak_ptr<LocalFileBaseViewController>& controller) = 0;
    virtual void setIsSelected(bool selected) = 0;
};

class LocalFileBaseViewController : public ui::ViewController, public KVAlertViewDelegate {
public:
    static constexpr int32_t kDeleteAlertTag = 888;
    static constexpr double kActionBarHeight = 47;
    static constexpr const char* kNothingSelected = "您还没选择文件";
    static constexpr const char* kDeleteFailed = "删除文件失败";
    static constexpr const char* kLoadingText = "加载中，请耐心等候";

    explicit LocalFileBaseViewController(ui::Rect viewFrame);
    ~LocalFileBaseViewController() override;
    std::string className() const override { return "LocalFileBaseViewController"; }

    void cleanCellInformation() {}
    std::optional<std::string> getLocalPathAtIndex(int32_t index) const;
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    LwFileInfoPtr isMemberOfSpidePath(const std::string& path) const;

    // ---- the delete road ----
    void deleteBtnClick();
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void didDeleteSelectedFiles();
    // Whether a delete asked for by the user may touch the path: a file below Documents/Kalverno
    // of the app home (symbolic links in the folders above it resolved).
    static bool isDeletablePath(const std::string& path);

    // ---- the upload road (no control offers it) and the send road ----
    std::vector<std::shared_ptr<UploadInfo>> uploadInfoListWithLocalPathList(const std::vector<std::string>& paths) const;
    void uploadSelectedFile();
    void sentSelectedFile();
    void selectButtonClick();

    void startLoading();
    void stopLoading();

    // Hook: the pages start their listing here. This class's version is the list-loaded step
    // that the pages run on the main thread after each listing.
    virtual void getFileList();
    virtual void resetScrollViewHeight(double height) {}
    virtual void reloadViewData() {}
    virtual void goToFileConsumerWithIndex(int32_t index) {}

    void switchToEditMode();
    void switchToTransferMode();
    void switchToNormalMode();
    void resetSelectedArray(bool selected);
    int32_t getSelectCount() const;
    std::vector<std::string> getSelectedList() const;
    void updateButtonsUI();
    void updateIsSelected(bool selected, int32_t index);
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    bool isEditMode = false;
    bool isTransMode = false;
    std::vector<std::string> localFileItemArray;
    std::vector<bool> selectedArray;
    std::vector<LwFileInfoPtr> mItemFromSpider;
    std::shared_ptr<ui::ActivityIndicatorView> activityView;
    std::shared_ptr<ui::ImageView> loadingView;
    ui::Rect ViewFrame;
    int32_t mTaskId = 0;
    bool threadRunning = false;
    ui::ViewPtr bottomView;
    std::shared_ptr<ui::Button> delBtn;
    std::shared_ptr<ui::Button> selectBtn;
    std::shared_ptr<ui::Button> sentBtn;

    // What one listing found: the entries in display order and the received-file records read.
    struct Listing {
        std::vector<std::string> paths;
        std::vector<LwFileInfoPtr> records;
    };
    // Whether a file is listed: it exists and holds at least one byte.
    static bool isListable(const std::string& path);

protected:
    // Runs work on a new listing thread (the caller has set threadRunning); its result is
    // installed on the main thread by getFileListThreadFinish. work must not touch the page, and
    // gives up early once stop is set: the page sets it when it goes, so that closing it does not
    // wait for the rest of a long listing.
    void startListing(std::function<Listing(const std::atomic<bool>& stop)> work);
    void getFileListThreadFinish(Listing listing);
    // The selection mark pictures of the select-all button: "unselect" once every entry is selected.
    void showSelectAllPictures(bool allSelected);
    void showNothingSelectedAlert();

    template <class T>
    std::shared_ptr<T> selfAs() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

private:
    void stopListingThread();
    void applyMode(bool edit);
    std::thread mListingThread;
    std::shared_ptr<std::atomic<bool>> mListingStop;
};
