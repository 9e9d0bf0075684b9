#pragma once
// ResourceShowBaseController: the photo-grid base screen. It shows the photo reader's albums as
// sections of four tiles a row (77 points high), the first section led by the camera tile (tag
// 100). A tap on a photo tile flips its entry's selection and posts "k_Message_UIImage_View_Taped"
// with the grid mode under "k_Model"; the camera tile posts
// "k_Message_UIImage_View_Taped_Takephoto". Subclasses set mMode and override the reader's
// callbacks and onWriteFileFinish; showCoverView lays the preparing-files cover over the top
// screen while copies are written. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/model/FileItem.h"
#include "app/model/LocalAlbumManager.h"
#include "app/shell/TwoLayerViewController.h"
#include "platform/ui/TableView.h"

inline constexpr const char* kImageViewTapedNotification = "k_Message_UIImage_View_Taped";
inline constexpr const char* kImageViewTapedTakephotoNotification = "k_Message_UIImage_View_Taped_Takephoto";

class AlbumBackupCoverView;

class AlbumBackupCoverViewDelegate {
public:
    virtual ~AlbumBackupCoverViewDelegate() = default;
    virtual void onWriteFileFinish() {}
};

class ResourceShowBaseController : public TwoLayerViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public LocalAlbumDelegate,
                                   public AlbumBackupCoverViewDelegate {
public:
    static constexpr int kTilesPerRow = 4;
    static constexpr double kRowHeight = 77;
    static constexpr int kCameraTileTag = 100;

    ~ResourceShowBaseController() override;
    std::string className() const override { return "ResourceShowBaseController"; }
    void viewDidLoad() override;
    virtual void configTitleLayer() {}

    void arrayOfAllFile(const std::vector<LocalAlbum>& albums) override;
    void currentFileIndex(int32_t index, int32_t total) override {}
    void onWriteFileFinish() override {}
    int filtItemListCount() const;
    void showCoverView(int32_t total);
    void hideCoverView();
    // A tile was tapped (grid entry, or nullptr for the camera tile).
    void tileTapped(const EdeitFileItemPtr& entry);

    int numberOfSections(ui::TableView& tv) override;
    int numberOfRows(ui::TableView& tv, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath path) override;
    double heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    std::string titleForHeader(ui::TableView& tv, int section) override;

    std::shared_ptr<ui::TableView> mTableView;
    std::vector<TableViewSectionItemPtr> mFiltItemList;
    int32_t mMode = 0;
    std::shared_ptr<AlbumBackupCoverView> mCoverView;

private:
    // Tiles of a section, the camera tile counted first in section 0.
    int tilesIn(int section) const;
};
