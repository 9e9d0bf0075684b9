#pragma once
// LocalFileViewExplorer: the screen "收件夹" of the phone's own files (received from peers and in
// the local copy of the cloud), on four tabs: all files, pictures, videos, others. Each tab is a
// page of its own (a list, or the picture grid) that lists its files again every time its tab
// is entered. The title bar switches all four pages at once into delete mode or send mode and
// back; the close bar at the bottom leaves the screen. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/TwoLayerViewController.h"

class LocalFileBaseViewController;
class LocalFileTableViewController;
class LocalPictureViewController;
namespace ui {
class Button;
}

class LocalFileViewExplorer : public TwoLayerViewController {
public:
    static constexpr const char* kTitle = "收件夹";
    static constexpr double kTabHeight = 29;
    static constexpr double kCloseBarHeight = 47;

    static std::shared_ptr<LocalFileViewExplorer> init();
    static std::shared_ptr<LocalFileViewExplorer> initWithBottomHeight(double height);
    explicit LocalFileViewExplorer(ui::Rect viewFrame) : _viewFrame(viewFrame) {}
    std::string className() const override { return "LocalFileViewExplorer"; }
    // Makes the explorer openable by name headless.
    static void registerScreenOpener();

    void loadView() override;
    void viewDidLoad() override;
    void switchToWholeFileView();
    void switchToPictureView();
    void switchToVideoView();
    void switchOtherFileView();
    void editModeButtonClick();
    void transferButtonClick();
    void normalModeButtonClick();
    void closeButtonClick();
    void leaveLocalFileViewExplorer();
    void menuBtnClick();
    void showView();
    void removeSelfFromSuperView();
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }

    // The four pages in tab order.
    std::vector<std::shared_ptr<LocalFileBaseViewController>> pages() const;

    std::shared_ptr<ui::Button> _allFileViewBtn;
    std::shared_ptr<ui::Button> _pictureViewBtn;
    std::shared_ptr<ui::Button> _videoViewBtn;
    std::shared_ptr<ui::Button> _otherFileViewBtn;
    std::shared_ptr<ui::Button> _editBtn;
    std::shared_ptr<ui::Button> _tranBtn;
    std::shared_ptr<ui::Button> _listBtn;
    std::shared_ptr<ui::Button> _exitBtn;
    ui::ViewPtr _bottomView;
    std::shared_ptr<LocalFileTableViewController> _allFileViewController;
    std::shared_ptr<LocalPictureViewController> _pictureViewController;
    std::shared_ptr<LocalFileTableViewController> _videoViewController;
    std::shared_ptr<LocalFileTableViewController> _otherFileViewController;
    ui::Rect _viewFrame;
    bool _closeBtnClicked = false;

private:
    void showTab(size_t tab);
    std::vector<std::shared_ptr<ui::Button>> tabs() const;
};
