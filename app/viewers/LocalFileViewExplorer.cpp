/*
 * Builds a screen with four tabs over four file pages and keeps tabs, pages and title buttons in
 * step. viewDidLoad creates them all and shows the first page; after that a tab tap goes to
 * showTab, which detaches the old page, attaches the new one and has it list its files. pages()
 * and tabs() give the same order, and showTab relies on that by using one index for both. The mode
 * buttons pass the change to all four pages, so a mode survives a change of tab.
 */
#include "app/viewers/LocalFileViewExplorer.h"

#include "app/base/KQUIManager.h"
#include "app/base/KVRootContainer.h"
#include "app/viewers/LocalFileTableViewController.h"
#include "app/viewers/LocalPictureViewController.h"
#include "platform/host/ScreenDirectory.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace {
constexpr double kContentHeight = 416;
}  // namespace

std::shared_ptr<LocalFileViewExplorer> LocalFileViewExplorer::init() { return initWithBottomHeight(0); }

std::shared_ptr<LocalFileViewExplorer> LocalFileViewExplorer::initWithBottomHeight(double height) {
    // This frame is handed to each page, not to the explorer's own view. It starts under the tab
    // strip: with height 0 it is 416 - 29 = 387 high, and with 47 it is 340.
    return ui::makeController<LocalFileViewExplorer>(ui::Rect{0, kTabHeight, 320, kContentHeight - kTabHeight - height});
}

void LocalFileViewExplorer::registerScreenOpener() {
    host::registerScreen("LocalFileViewExplorer", [] {
        auto nav = KQUIManager::mainNavigationController();
        // False reports that there is no navigation controller to push onto.
        if (!nav) return false;
        nav->pushViewController(init(), false);
        return true;
    });
}

void LocalFileViewExplorer::loadView() {
    // The view starts 320 points down; showView is the counterpart that moves it up to y = 0.
    TwoLayerViewController::loadView();
    view()->setFrame({0, 320, 320, 460});
}

std::vector<std::shared_ptr<LocalFileBaseViewController>> LocalFileViewExplorer::pages() const {
    // The entries are null until viewDidLoad has run, which is why the loops over pages in the
    // mode and leave methods test each one.
    return {_allFileViewController, _pictureViewController, _videoViewController, _otherFileViewController};
}

std::vector<std::shared_ptr<ui::Button>> LocalFileViewExplorer::tabs() const {
    // The order must stay that of pages(), or showTab would mark a tab other than the one whose
    // page it shows.
    return {_allFileViewBtn, _pictureViewBtn, _videoViewBtn, _otherFileViewBtn};
}

void LocalFileViewExplorer::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    setTitleLayerTitle(kTitle);
    auto self = std::static_pointer_cast<LocalFileViewExplorer>(shared_from_this());
    const double contentH = contentLayerViewSize.height, titleH = titleLayerViewSize.height;

    auto background = ui::ImageView::create(contentLayerView->bounds());
    background->setImageNamed("local_background.png");
    contentLayerView->addSubview(background);

    // Makes and wires a button but leaves adding it to the caller, since the buttons go into
    // different parent views.
    auto button = [&](ui::Rect frame, const std::string& normal, const std::string& hover, void (LocalFileViewExplorer::*action)()) {
        auto b = ui::Button::create(frame);
        b->setBackgroundImageNamed(normal, ui::Normal);
        b->setBackgroundImageNamed(hover, ui::Highlighted);
        b->addTarget(self, action, ui::TouchUpInside);
        return b;
    };
    _editBtn = button({216, (titleH - 42) / 2, 56, 42}, "delete_button_normal", "delete_button_hover",
                      &LocalFileViewExplorer::editModeButtonClick);
    titleLayerView->addSubview(_editBtn);
    _tranBtn = button({261, 1, 56, 42}, "transfer_normal", "transfer_hover", &LocalFileViewExplorer::transferButtonClick);
    titleLayerView->addSubview(_tranBtn);
    // Shares its frame with _tranBtn, so the two must not be visible together; the mode methods
    // hide one whenever they show the other.
    _exitBtn = button({261, 1, 56, 42}, "button_exit_normal", "button_exit_hover", &LocalFileViewExplorer::normalModeButtonClick);
    _exitBtn->setHidden(true);
    titleLayerView->addSubview(_exitBtn);
    // Made for the menu, which this screen never shows.
    _listBtn = button({12, 3, 38, 38}, "main_menu_normal", "main_menu_hover", &LocalFileViewExplorer::leaveLocalFileViewExplorer);

    _bottomView = ui::View::create({0, contentH - kCloseBarHeight, 320, kCloseBarHeight});
    _bottomView->setBackgroundColor(ui::Color::gray());
    _bottomView->addSubview(button({4, 4, 313, 39}, "local_close_normal", "local_close_hover", &LocalFileViewExplorer::closeButtonClick));
    contentLayerView->addSubview(_bottomView);

    // Four tabs of 80 points, at x = 0, 80, 160 and 240, fill the width of 320.
    auto tab = [&](double x, const std::string& name, void (LocalFileViewExplorer::*action)()) {
        auto b = button({x, 0, 80, kTabHeight}, name + "_normal", name + "_hover", action);
        // The pressed picture also marks the chosen tab.
        b->setBackgroundImageNamed(name + "_hover", ui::Selected);
        // A chosen tab under the finger is in a combined state, which is given the picture
        // separately.
        b->setBackgroundImageNamed(name + "_hover", ui::Selected | ui::Highlighted);
        contentLayerView->addSubview(b);
        return b;
    };
    _allFileViewBtn = tab(0, "local_all", &LocalFileViewExplorer::switchToWholeFileView);
    _pictureViewBtn = tab(80, "local_image", &LocalFileViewExplorer::switchToPictureView);
    _videoViewBtn = tab(160, "local_video", &LocalFileViewExplorer::switchToVideoView);
    _otherFileViewBtn = tab(240, "local_other", &LocalFileViewExplorer::switchOtherFileView);

    _allFileViewController = LocalFileTableViewController::initWithViewFrame(_viewFrame, LocalFileTableViewController::kAllFiles);
    _pictureViewController = LocalPictureViewController::initWithViewFrame(_viewFrame);
    _videoViewController = LocalFileTableViewController::initWithViewFrame(_viewFrame, LocalFileTableViewController::kVideos);
    _otherFileViewController = LocalFileTableViewController::initWithViewFrame(_viewFrame, LocalFileTableViewController::kOtherFiles);
    // The first tab is set up directly with the same three steps as showTab: mark the button,
    // attach the page, start its listing.
    _allFileViewBtn->setSelected(true);
    contentLayerView->addSubview(_allFileViewController->view());
    _allFileViewController->getFileList();
}

// Needs a tab from 0 to 3 and the pages made by viewDidLoad, as neither is checked. Going from tab
// 0 to tab 2 detaches page 0, attaches and lists page 2, and leaves button 2 alone selected.
void LocalFileViewExplorer::showTab(size_t tab) {
    const auto all = pages();
    const auto buttons = tabs();
    for (size_t i = 0; i < all.size(); ++i) {
        // isViewLoaded is asked first so that a page not opened yet is not asked for its view.
        if (i != tab && all[i]->isViewLoaded() && all[i]->view()->superview()) all[i]->view()->removeFromSuperview();
    }
    const auto& page = all[tab];
    // A tap on the tab already shown finds the page attached and starts no new listing.
    if (!page->isViewLoaded() || !page->view()->superview()) {
        contentLayerView->addSubview(page->view());
        page->getFileList();
    }
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->setSelected(i == tab);
}

void LocalFileViewExplorer::switchToWholeFileView() { showTab(0); }
void LocalFileViewExplorer::switchToPictureView() { showTab(1); }
void LocalFileViewExplorer::switchToVideoView() { showTab(2); }
void LocalFileViewExplorer::switchOtherFileView() { showTab(3); }

void LocalFileViewExplorer::editModeButtonClick() {
    // Pages not opened yet are switched too, so they are already in delete mode when their tab is
    // first entered.
    for (auto& page : pages()) {
        if (page) page->switchToEditMode();
    }
    // While a mode is on, the exit button replaces both mode buttons, so changing from delete to
    // send goes through normal mode.
    _exitBtn->setHidden(false);
    _editBtn->setHidden(true);
    _tranBtn->setHidden(true);
}

void LocalFileViewExplorer::transferButtonClick() {
    for (auto& page : pages()) {
        if (page) page->switchToTransferMode();
    }
    _exitBtn->setHidden(false);
    _editBtn->setHidden(true);
    _tranBtn->setHidden(true);
}

void LocalFileViewExplorer::normalModeButtonClick() {
    for (auto& page : pages()) {
        if (page) page->switchToNormalMode();
    }
    // Puts the title buttons back as viewDidLoad left them.
    _exitBtn->setHidden(true);
    _editBtn->setHidden(false);
    _tranBtn->setHidden(false);
}

void LocalFileViewExplorer::closeButtonClick() {
    // A second tap during the closing animation would pop again; the flag stays set for the life
    // of this explorer.
    if (_closeBtnClicked) return;
    _closeBtnClicked = true;
    KQUIManager::popToBottom(0.3);
}

void LocalFileViewExplorer::leaveLocalFileViewExplorer() {
    // The page views are detached before the pop, and pages that never loaded a view are passed
    // over.
    for (auto& page : pages()) {
        if (page && page->isViewLoaded()) page->view()->removeFromSuperview();
    }
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void LocalFileViewExplorer::menuBtnClick() {
    if (auto root = KVRootContainer::shared()) root->menuAction(true);
}

void LocalFileViewExplorer::showView() {
    ui::Animation::begin("LocalFileExplorer_Show");
    ui::Animation::setDuration(0.2);
    // Set between begin and commit, so the move up from the position given in loadView is animated
    // over 0.2 seconds.
    view()->setFrame({0, 0, 320, 460});
    ui::Animation::commit();
}

void LocalFileViewExplorer::removeSelfFromSuperView() {
    // Pops whatever controller is on top, so this screen has to be the top one when it is called.
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(false);
}
