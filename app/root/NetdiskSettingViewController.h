#pragma once
// NetdiskSettingViewController: the cloud account's figures (transfer volume and storage, used
// against total), the network on which cloud transfers are allowed, the size of the cloud
// client's local cache and its clearing behind a question and a blocking overlay.
// SetNetworkViewController chooses the allowed network; its change reaches this page through
// "k_Message_Network_Change_Notify". Both are made on each visit. Main thread only.
#include <memory>

#include "app/base/KVAlertView.h"
#include "app/base/TwoLayerViewController.h"
#include "app/model/KvFileManager.h"
#include "platform/ui/TableView.h"

class NetdiskSettingViewController : public TwoLayerViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public KVAlertViewDelegate,
                                     public KvCleanerListener {
public:
    static constexpr int kNetTypeLabelTag = 13;

    static std::shared_ptr<NetdiskSettingViewController> init() { return ui::makeController<NetdiskSettingViewController>(); }
    ~NetdiskSettingViewController() override;
    std::string className() const override { return "NetdiskSettingViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    int numberOfSections(ui::TableView& tv) override { return 2; }
    int numberOfRows(ui::TableView& tv, int section) override { return section == 0 ? 3 : 2; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override { return 40; }
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;
    void onCompletedWithStatus(int status) override;

    void onBackBtnClick();
    void netTypeChange();

    // "%@/%@" of two byte counts, each in the size text of the settings store.
    static std::string usedOfTotal(uint64_t used, uint64_t total);

    std::shared_ptr<ui::TableView> mTableView;
    // Up only while the cache is being cleared.
    ui::ViewPtr mModelview;
};

class SetNetworkViewController : public TwoLayerViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    static std::shared_ptr<SetNetworkViewController> init() { return ui::makeController<SetNetworkViewController>(); }
    std::string className() const override { return "SetNetworkViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    int numberOfRows(ui::TableView& tv, int section) override { return 2; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override { return 40; }
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;

    void onBackBtnClick();

    std::shared_ptr<ui::TableView> mTableView;
};
