/*
 * Hosts three pages above a bottom bar and shows one at a time. viewDidLoad creates the bar, its
 * buttons and the page controllers; after that each tap goes through a switch method into show,
 * which swaps the page's view and marks the matching button. The controllers are kept as members,
 * so a page that is switched away keeps its state.
 */
#include "app/transfer/TransferController.h"

#include "app/transfer/DeviceHistoryRecordViewController.h"
#include "app/transfer/TransferHooks.h"
#include "app/transfer/TransferSendDevListViewPlugController.h"
#include "platform/ui/Button.h"

void TransferController::loadView() {
    ui::ViewController::loadView();
    view()->setFrame(ui::Rect(0, 0, 320, 460));
}

void TransferController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<TransferController>(shared_from_this());

    _bottomSwitchView = ui::View::create(ui::Rect(0, 419, 320, kBarHeight));
    _bottomSwitchView->setBackgroundColor(ui::Color::clear());
    view()->addSubview(_bottomSwitchView);
    view()->bringSubviewToFront(_bottomSwitchView);

    // The hover picture also serves the selected state, so the current tab stays lit after the
    // finger lifts. The three frames adjoin: 5 + 102 = 107, 107 + 107 = 214.
    auto tab = [&](ui::Rect frame, const std::string& normal, const std::string& hover,
                   void (TransferController::*action)()) {
        auto b = ui::Button::create(frame);
        b->showsTouchWhenHighlighted = true;
        b->setBackgroundImageNamed(normal, ui::Normal);
        b->setBackgroundImageNamed(hover, ui::Highlighted);
        b->setBackgroundImageNamed(hover, ui::Selected);
        b->addTarget(self, action, ui::TouchUpInside);
        _bottomSwitchView->addSubview(b);
        return b;
    };
    _transferSendDevListBtn = tab(ui::Rect(5, 0, 102, 41), "tr2_relation_normal.png", "tr2_relation_hover.png",
                                  &TransferController::switchToTransferSendDevList);
    _localFileBtn = tab(ui::Rect(107, 0, 107, 41), "tr2_fold_normal.png", "tr2_fold_hover.png",
                        &TransferController::switchToLocalFileExplorer);
    _deviceHistoryRecordBtn = tab(ui::Rect(214, 0, 101, 41), "tr2_talk_normal.png", "tr2_talk_hover.png",
                                  &TransferController::switchToDeviceHistoryRecordView);

    _transferSendDevListViewController = TransferSendDevListViewPlugController::init();
    // The file explorer comes from a hook that may not be set. The page is then null, and its tab
    // takes the current page away and leaves the area empty.
    if (auto& make = TransferHooks::shared().makeLocalFileExplorer) _localFileExplorer = make(kBarHeight);
    _deviceHistoryRecordViewController = DeviceHistoryRecordViewController::init();
    // Has to come last, since show uses the bar, the buttons and the pages made above.
    switchToTransferSendDevList();
}

void TransferController::show(const std::shared_ptr<ui::ViewController>& child,
                              const std::shared_ptr<ui::Button>& tab) {
    const std::shared_ptr<ui::ViewController> children[] = {_transferSendDevListViewController, _localFileExplorer,
                                                            _deviceHistoryRecordViewController};
    for (const auto& other : children) {
        // isViewLoaded is asked before view(), so that a page not opened yet isn't loaded merely
        // to be hidden.
        if (other && other != child && other->isViewLoaded() && other->view()->superview())
            other->view()->removeFromSuperview();
    }
    // Inserting below the bar keeps the buttons visible and tappable. Tapping the current tab
    // again finds the view attached and leaves it alone.
    if (child && !child->view()->superview()) view()->insertSubviewBelow(child->view(), _bottomSwitchView);
    for (const auto& b : {_transferSendDevListBtn, _localFileBtn, _deviceHistoryRecordBtn}) b->setSelected(b == tab);
}

void TransferController::switchToTransferSendDevList() {
    show(_transferSendDevListViewController, _transferSendDevListBtn);
}

void TransferController::switchToLocalFileExplorer() { show(_localFileExplorer, _localFileBtn); }

void TransferController::switchToDeviceHistoryRecordView() {
    show(_deviceHistoryRecordViewController, _deviceHistoryRecordBtn);
}
