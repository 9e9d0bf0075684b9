#pragma once
// SettingViewController: page 4 of the root container. A grouped table of four sections: the
// account row (log in, or log out after a question), the LAN transfer and album backup switches
// with the entry to the net-disk settings, the sound settings, and the invite, feedback and
// about pages. Each switch writes its preference the moment it changes. The page reloads only on
// a login notification and after its own logout. Main thread only.
#include <memory>

#include "app/base/KVAlertView.h"
#include "app/base/KVNotifications.h"
#include "app/base/TwoLayerViewController.h"
#include "platform/ui/TableView.h"

namespace ui {
class Control;
class ImageView;
class Switch;
}  // namespace ui

class SettingViewController : public TwoLayerViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public KVAlertViewDelegate {
public:
    static constexpr int kTransferSwitchTag = 0;
    static constexpr int kAlbumSwitchTag = 1;

    static std::shared_ptr<SettingViewController> init() { return ui::makeController<SettingViewController>(); }
    ~SettingViewController() override;
    std::string className() const override { return "SettingViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;

    int numberOfSections(ui::TableView& tv) override { return 4; }
    int numberOfRows(ui::TableView& tv, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override { return path.section == 0 ? 50 : 40; }
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    void onMenuBtnClick();
    void swipeRight();
    void swipeLeft();
    void loginStatusSwitch();
    void doLogout();
    void onSwitchChange(ui::Control& sender);
    void synCloudAblumSwitch(const std::string& mode);
    void transferSwitchChange();
    void onLoginMessage();

    std::shared_ptr<ui::TableView> mTableView;
    // Made when the view loads and never shown (nothing hands it a picture).
    std::shared_ptr<ui::ImageView> mAvatarImageView;
    std::shared_ptr<ui::Switch> mSwitchControl;

private:
    std::shared_ptr<SettingViewController> selfPtr() {
        return std::static_pointer_cast<SettingViewController>(shared_from_this());
    }
    void push(const std::shared_ptr<ui::ViewController>& page);
};

// Derives from the screen base and adds nothing; no screen creates it.
class LogoutViewController : public TwoLayerViewController {
public:
    std::string className() const override { return "LogoutViewController"; }
};
