#pragma once
// SoundSettingViewController: the two sound switches (a sound when a transfer finishes, a
// vibration when an offer arrives), each written to the device preferences as it changes.
// Created on each visit from the settings page. Main thread only.
#include <memory>

#include "app/base/TwoLayerViewController.h"
#include "platform/ui/TableView.h"

namespace ui {
class Control;
}

class SoundSettingViewController : public TwoLayerViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
public:
    static constexpr int kVibrateSwitchTag = 0;
    static constexpr int kFinishSoundSwitchTag = 1;

    static std::shared_ptr<SoundSettingViewController> init() { return ui::makeController<SoundSettingViewController>(); }
    std::string className() const override { return "SoundSettingViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    int numberOfSections(ui::TableView& tv) override { return 2; }
    int numberOfRows(ui::TableView& tv, int section) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override { return 40; }

    void onBackBtnClick();
    void onSwitchChange(ui::Control& sender);

    std::shared_ptr<ui::TableView> mTableView;
};
