#pragma once
// ResourceShowBaseController: the base screen of the photo grids. It shows the photo reader's
// groups as sections (a 60-point header with the group's name and count that folds the section
// when tapped) of rows of four tiles, 77 points high. Display modes: 0 (upload badges count), 1
// (a take-photo tile leads the first section: the send picker, the upload page, the cloud
// album), 2 (the avatar list: a tap marks without showing the overlay). Subclasses register
// with the reader themselves (getDataWithObserver when their view is built, removeObserver when
// they go), set mMode, and override configTitleLayer, the reader's callbacks and
// onWriteFileFinish. showCoverView lays the preparing-files cover over the top screen while the
// reader writes a batch; when the batch ends the cover leaves and calls onWriteFileFinish, whose
// override calls hideCoverView. A new list from the reader clears every mark and opens every
// section. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/base/TabelViewSectionHeaderView.h"
#include "app/base/TwoLayerViewController.h"
#include "app/model/FileItem.h"
#include "app/model/LocalAlbumManager.h"
#include "app/model/UIImageViewAdditions.h"
#include "platform/ui/TableView.h"

class AlbumBackupCoverView;
class LocalBackupCell;

class AlbumBackupCoverViewDelegate {
public:
    virtual ~AlbumBackupCoverViewDelegate() = default;
    virtual void onWriteFileFinish() = 0;
};

class ResourceShowBaseController : public TwoLayerViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public LocalAlbumDelegate,
                                   public AlbumBackupCoverViewDelegate,
                                   public TabelViewSectionHeaderViewDelegate {
public:
    static constexpr int kTilesPerRow = 4;
    static constexpr double kRowHeight = 77;
    static constexpr double kHeaderHeight = 60;
    static constexpr int kCameraTileTag = UIImageViewAdditions::kTakePhotoTag;

    ~ResourceShowBaseController() override;
    std::string className() const override { return "ResourceShowBaseController"; }
    void viewDidLoad() override;
    void viewDidUnload() override;
    virtual void configTitleLayer() {}

    void currentStateOfLocalAlbumManager(int32_t) override {}
    void currentFileIndex(int32_t, int32_t) override {}
    void arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) override;
    void onWriteFileFinish() override {}
    void TabelViewSectionHeaderViewClick(int32_t section, bool retractSection) override;

    // Sum of the entries the sections show (a folded section counts 0).
    int filtItemListCount() const;
    void updateHeaderViewFileCount();
    int32_t getSectionWithLocalIndex(int32_t index) const;
    int32_t getSectionIndexWithLocalIndex(int32_t index) const;
    int32_t getRowCountWithSection(int32_t section) const;
    virtual void showCoverView();
    void hideCoverView();
    // Taps a tile as a finished tap would (the take-photo tile when entry is null).
    void tileTapped(const EdeitFileItemPtr& entry);

    int numberOfSections(ui::TableView& tv) override;
    int numberOfRows(ui::TableView& tv, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    double heightForHeader(ui::TableView& tv, int section) override { return kHeaderHeight; }
    ui::ViewPtr viewForHeader(ui::TableView& tv, int section) override;

    std::shared_ptr<ui::TableView> mTableView;
    std::vector<TableViewSectionItemPtr> mFiltItemList;
    int32_t mMode = 0;
    bool isTableViewNeedRetractSection = false;
    std::shared_ptr<AlbumBackupCoverView> mAlbumBackupCoverView;
    std::vector<EdeitFileItemPtr> mBrokenFileList;

protected:
    // The grid's row as the base fills it: a reused or new LocalBackupCell with its entries set
    // (the take-photo tile first in mode 1), before updateCellInfo. Subclasses adjust the tiles.
    std::shared_ptr<LocalBackupCell> fillRow(ui::TableView& tv, ui::IndexPath path);
    // Lays a made cover over the top screen, registers it and starts its spinner.
    void presentCover(const std::shared_ptr<AlbumBackupCoverView>& cover);
};
