#pragma once
// LocalFileTableViewController: a file list page of the explorer: all files (file type 0),
// videos (1) or other files (3; music, documents, other kinds and received GIFs) received from
// peers and in the user's local copy of the cloud, sorted by file name with ideographs ordered
// by their pinyin initial (LocalFileNameOrder). Rows of 61 points and a shadow row closing a
// list that is not empty. In normal mode a tap opens the file in its viewer, or offers it to
// other applications; in delete or send mode it toggles the row. Main thread only; the listing
// runs on its own thread.
#include <cstdint>
#include <memory>
#include <string>

#include "app/viewers/LocalFileBaseViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/TableView.h"

class LocalFileTableViewController : public LocalFileBaseViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ui::DocumentInteractionDelegate,
                                     public ui::ActionSheetDelegate {
public:
    static constexpr int32_t kAllFiles = 0;
    static constexpr int32_t kVideos = 1;
    static constexpr int32_t kOtherFiles = 3;
    static constexpr double kShadowRowHeight = 9.5;
    static inline const ui::Color kTapColor = ui::Color::rgb255(220, 70, 95);

    static std::shared_ptr<LocalFileTableViewController> initWithViewFrame(ui::Rect frame, int32_t fileType);
    LocalFileTableViewController(ui::Rect frame, int32_t type) : LocalFileBaseViewController(frame), fileType(type) {}
    std::string className() const override { return "LocalFileTableViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override { getFileList(); }
    void getFileList() override;
    // The listing (on the listing thread), sorted.
    static Listing getFileListThread(int32_t fileType, const std::string& userId, const std::atomic<bool>& stop);
    void reloadViewData() override;

    int numberOfRows(ui::TableView& tv, int section) override;
    double heightForRow(ui::TableView& tv, ui::IndexPath path) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    void didSelectRow(ui::TableView& tv, ui::IndexPath path) override;
    void clickCellAtIndexPath(ui::IndexPath path);
    void goToFileConsumerWithIndex(int32_t index) override;
    void openLocalFileWithOtherApp(const std::string& path);
    void resetScrollViewHeight(double height) override;

    int32_t fileType = 0;
    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::DocumentInteractionController> mDocInteractionController;
};
