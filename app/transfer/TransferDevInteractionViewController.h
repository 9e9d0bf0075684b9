#pragma once
// TransferDevInteractionViewController: every transfer with one device, shown like a chat: each
// task is a section captioned with its date and drawn as one speech bubble, one row per file
// (TransferInteractionCell). It is where every send goes: the send picker and the photo picker
// push it and hand it the files, the root container pushes (or retargets) it when an offer is
// accepted, the history opens it for a device.
//
// While visible it re-reads the device's task list every 2.0 s, and at once when a task ends
// ("kv_transfer_finish_update_ui", from any thread). It only reads the engine's copies and asks
// the engine (LwSpider) to send, share or remove. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/KVNotifications.h"
#include "app/base/TwoLayerViewController.h"
#include "app/model/DownloadView.h"
#include "app/model/SendFilesDictionary.h"
#include "app/model/WebViewController.h"
#include "app/transfer/TranserFile.h"
#include "app/transfer/TransferInteractionCell.h"
#include "lan/LwDevice.h"
#include "lan/task/LwTaskInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/TableView.h"

namespace ui {
class Button;
class DocumentInteractionController;
class ImageView;
class Label;
}  // namespace ui

inline constexpr const char* kTransferFinishUpdateUiNotification = "kv_transfer_finish_update_ui";

class TransferDevInteractionViewController : public TwoLayerViewController,
                                             public ui::TableViewDataSource,
                                             public ui::TableViewDelegate,
                                             public TransferInteractionCellDelegate,
                                             public KVAlertViewDelegate,
                                             public DownloadViewDelegate,
                                             public WebViewControllerCallBackDelegate {
public:
    static constexpr double kRefreshSeconds = 2.0;
    static constexpr int32_t kDeleteAlertTag = 0;
    static constexpr int32_t kPlaybackAlertTag = 2;
    static constexpr int32_t kDownloadFailedAlertTag = 3;

    static std::shared_ptr<TransferDevInteractionViewController> initWithDevice(std::shared_ptr<LwDevice> device);
    ~TransferDevInteractionViewController() override;
    std::string className() const override { return "TransferDevInteractionViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    void updataViewByDevice(std::shared_ptr<LwDevice> device);
    void sendFileWithPaths(const std::vector<std::string>& paths) override;
    void sendFileWithDictionary(const SendFilesDictionaryPtr& request);
    void sendFileWithBoxFileList(const std::vector<std::shared_ptr<LwShakeFile>>& list);
    // One usage report per shared item with a path, on Wi-Fi only.
    void sendFileWithBoxFileListReport(const std::vector<std::shared_ptr<LwShakeFile>>& list);

    std::shared_ptr<LwDevice> getRealDeviceWithPeerId(const std::shared_ptr<LwDevice>& device) const;
    void analysisTaskList();
    void startRefresh();
    void stopRefresh();
    bool isRefreshing() const { return timer != nullptr; }
    void reloadForTaskEnd();

    // Actions.
    void backbtnPress();
    void editBtnPress();
    void sendFileAction();
    void selectAllAct();
    void editDelete();
    void doDelete();
    void editSend();
    void openLocalFileWithPath(const std::string& path);
    void openLocalFileWithOtherApp(const std::string& path);
    void saveTaskToDatabase() {}
    std::string sectionCaption(const LwTaskInfo& task) const;
    int32_t totalFileCount() const;

    // Table.
    int numberOfSections(ui::TableView& tv) override;
    int numberOfRows(ui::TableView& tv, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override { return 58; }
    double heightForHeader(ui::TableView& tv, int section) override { return 30; }
    ui::ViewPtr viewForHeader(ui::TableView& tv, int section) override;
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;

    bool transferInteractionCellWillChangeSelectionStatus(TransferInteractionCell& cell, bool status) override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) override;
    void WebViewControllerCallBackToOpenFileWithOtherApp() override;

    std::shared_ptr<LwDevice> mTargetDevice;
    std::shared_ptr<ui::TableView> tableView;
    std::vector<std::shared_ptr<TransferInteractionCell>> cellArray;
    std::shared_ptr<core::Timer> timer;
    std::vector<std::vector<TranserFilePtr>> mSelMarkArray;
    std::vector<LwFileInfoPtr> editSelectList;
    std::vector<LwTaskInfoPtr> groupary;
    std::shared_ptr<ui::Button> bigButton;
    std::shared_ptr<ui::Button> backBtn, editBtn;
    bool isEditing = false;
    std::shared_ptr<ui::Button> editSelectAllBtn;
    std::shared_ptr<ui::Button> editDelBtn;
    std::shared_ptr<ui::Button> sendBtn;
    std::shared_ptr<ui::Label> delNumLabel;
    std::shared_ptr<ui::DocumentInteractionController> mUIDocumentInteractionController;
    bool isSelectedAll = false;
    std::string selectedFilePath;

    // The process-wide flag of the playback-failure alert.
    static bool& playbackAlertShowing();

private:
    std::shared_ptr<TransferDevInteractionViewController> selfPtr() {
        return std::static_pointer_cast<TransferDevInteractionViewController>(shared_from_this());
    }
    void rebuildMarks(bool checked);
    void refreshSelectAllTitle();
    void updateDelNumLabel();
    void observePlaybackFinished(const core::Notification& note);
    std::vector<LwFileInfoPtr> allFiles() const;
};
