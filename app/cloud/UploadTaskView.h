#pragma once
// UploadTaskView: the upload list screen. It shows the upload queue's own list (never a copy):
// each entry with thumbnail, name, size, progress and state, following the queue's reports; in
// edit mode every entry starts selected and the selection can be deleted from the queue (its
// uploads stop). It lists again on "UploadTaskView_Update_Notification". Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "app/base/KVAlertView.h"
#include "app/base/TwoLayerViewController.h"
#include "app/cloud/UploadListCell.h"
#include "platform/ui/TableView.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

inline constexpr const char* kUploadTaskViewUpdateNotification = "UploadTaskView_Update_Notification";

class UploadTaskView : public TwoLayerViewController,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate,
                       public UploadListSelectDelegate,
                       public KVAlertViewDelegate {
public:
    // Made with its view built at once.
    static std::shared_ptr<UploadTaskView> init();
    ~UploadTaskView() override;
    std::string className() const override { return "UploadTaskView"; }
    void viewDidLoad() override;
    void viewDidUnload() override;

    void startPresentation();
    void reloadTableView();
    void updateButtonState();
    void onRightUpButtonClick();
    void btnSelectAll();
    void btnDelete();
    void btnGoBack();
    void btnSent();
    bool isSelected(const UploadInfoPtr& info) const;
    const std::vector<UploadInfoPtr>& taskList() const;

    void didSelectCell(UploadListCell& cell) override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    int numberOfRows(ui::TableView& tv, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView&, ui::IndexPath) override { return 66; }

    std::shared_ptr<ui::Button> mDelBtn;
    std::shared_ptr<ui::Button> mSelectAllBtn;
    std::shared_ptr<ui::Button> mRightUpBtn;
    ui::ViewPtr mBottomView;
    std::vector<UploadInfoPtr> isSelectedInEditMode;
    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::Label> mNoTaskTipLabel;
};
