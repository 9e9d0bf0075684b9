#pragma once
// ShareViewController: the invite page: a QR code picture to photograph and an invitation by text
// message. Where the device sends no text messages (a Linux machine, unless the setting
// "device.can_send_text" says otherwise) the row only shows the "not supported" alert. The
// download page's address is the setting "invite.download_site" (default
// "http://www.quorel.example") with the path "/detail_zr_pc.html". The two microblog entries are
// kept for callers; no control calls them. Main thread only.
#include <memory>
#include <string>

#include "app/base/TwoLayerViewController.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/TableView.h"

class ShareViewController : public TwoLayerViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public ui::MessageComposeDelegate {
public:
    static std::shared_ptr<ShareViewController> init() { return ui::makeController<ShareViewController>(); }
    std::string className() const override { return "ShareViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    int numberOfSections(ui::TableView& tv) override { return 2; }
    int numberOfRows(ui::TableView& tv, int section) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override { return path.section == 0 ? 200 : 40; }
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;
    void messageComposeDidFinish(ui::MessageComposeViewController& composer, ui::MessageComposeResult result) override;

    void onBackBtnClick();
    void inviteByTextMessage();
    void goToQQShare();
    void goToSinaShare();
    static std::string invitationText();

    std::shared_ptr<ui::TableView> mTableView;
};
