/*
 * Shows albums as table sections whose rows hold kTilesPerRow tiles, with a camera tile ahead of
 * the first section's photos. arrayOfAllFile() turns the albums into mFiltItemList, the model the
 * table methods read; a tap changes an entry there, reloads the table and posts a notification.
 * While files are copied, a cover lies over the top screen and is registered with
 * LocalAlbumManager until hideCoverView() undoes both.
 */
#include "app/shell/ResourceShowBaseController.h"

#include "app/shell/AlbumBackupCoverView.h"
#include "app/shell/KQUIManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace {

// One tile: the photo's thumbnail (read from the library when first shown) and its mark.
class PhotoTile : public ui::ImageView {
public:
    explicit PhotoTile(ui::Rect frame) : ui::ImageView(frame) {}
    std::string className() const override { return "PhotoTile"; }
    // Stays null on the camera tile, as mMark does.
    EdeitFileItemPtr mEntry;
    std::shared_ptr<ui::ImageView> mMark;
};

}  // namespace

ResourceShowBaseController::~ResourceShowBaseController() {
    // Removal goes by the raw pointer, because shared_from_this() no longer works in a destructor.
    if (auto reader = LocalAlbumManager::instance()) reader->removeObserver(this);
}

void ResourceShowBaseController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    configTitleLayer();
    auto me = std::static_pointer_cast<ResourceShowBaseController>(shared_from_this());
    mTableView = ui::TableView::create(contentLayerView->bounds(), ui::TableViewStyle::Plain);
    mTableView->separatorStyle = ui::CellSeparatorStyle::None;
    mTableView->setBackgroundColor(ui::Color::clear());
    mTableView->rowHeight = kRowHeight;
    mTableView->setDataSource(me);
    mTableView->setTableDelegate(me);
    contentLayerView->addSubview(mTableView);
}

// Builds the whole model anew with fresh entries, so marks set on earlier ones are not carried
// over. Before viewDidLoad() there is no table to reload, and the list simply waits for it.
void ResourceShowBaseController::arrayOfAllFile(const std::vector<LocalAlbum>& albums) {
    mFiltItemList.clear();
    for (auto& album : albums) {
        auto section = std::make_shared<TableViewSectionItem>();
        section->mSectionName = album.mName;
        for (auto& item : album.mItems) {
            auto entry = EdeitFileItem::init();
            entry->mFileItem = item;
            section->mSectionList.push_back(entry);
        }
        mFiltItemList.push_back(section);
    }
    if (mTableView) mTableView->reloadData();
}

// Counts the photos of all albums, marked or not, without the camera tile.
int ResourceShowBaseController::filtItemListCount() const {
    int n = 0;
    for (auto& s : mFiltItemList) n += static_cast<int>(s->mSectionList.size());
    return n;
}

// Section 0 has one tile more than its photos, for the camera: 7 photos make 8 tiles there and 7
// in a later section. With no albums, section 0 still has that one tile.
int ResourceShowBaseController::tilesIn(int section) const {
    if (section < 0 || section >= static_cast<int>(mFiltItemList.size())) return section == 0 ? 1 : 0;
    return static_cast<int>(mFiltItemList[static_cast<size_t>(section)]->mSectionList.size()) + (section == 0 ? 1 : 0);
}

// At least one section, so the camera tile shows even when there are no albums.
int ResourceShowBaseController::numberOfSections(ui::TableView&) {
    return std::max<int>(1, static_cast<int>(mFiltItemList.size()));
}

int ResourceShowBaseController::numberOfRows(ui::TableView&, int section) {
    // Rounds up so a partly filled last row is counted: with four to a row, 9 tiles give (9 + 3) /
    // 4 = 3 rows.
    return (tilesIn(section) + kTilesPerRow - 1) / kTilesPerRow;
}

std::string ResourceShowBaseController::titleForHeader(ui::TableView&, int section) {
    // Section 0 exists even with an empty list, so the index is checked before the name is read.
    return section < static_cast<int>(mFiltItemList.size()) ? mFiltItemList[static_cast<size_t>(section)]->mSectionName
                                                            : std::string();
}

std::shared_ptr<ui::TableViewCell> ResourceShowBaseController::cellForRow(ui::TableView&, ui::IndexPath path) {
    // A new cell is built at each call, so no tiles or gestures of another row need clearing.
    auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "");
    cell->selectionStyle = ui::CellSelectionStyle::None;
    cell->setBackgroundColor(ui::Color::clear());
    std::weak_ptr<ResourceShowBaseController> weak =
        std::static_pointer_cast<ResourceShowBaseController>(shared_from_this());
    const int total = tilesIn(path.section);
    for (int i = 0; i < kTilesPerRow; ++i) {
        // The tile's number within its section: with four to a row, row 2 and i = 1 give tile 9.
        const int tile = path.row * kTilesPerRow + i;
        if (tile >= total) break;
        // Tiles are 75 wide at a step of 79, which leaves gaps of 4: x runs 4, 83, 162 and so on.
        auto view = ui::make<PhotoTile>(ui::Rect(4 + i * 79, 1, 75, 75));
        view->setBackgroundColor(ui::Color::rgb255(220, 220, 220));
        view->setUserInteractionEnabled(true);
        const bool camera = path.section == 0 && tile == 0;
        EdeitFileItemPtr entry;
        if (camera) {
            view->setTag(kCameraTileTag);
            view->setImageNamed("local_camera_normal.png");
        } else {
            // The camera takes tile 0 of section 0, so tile 1 there is photo 0; in later sections
            // the numbers agree.
            const int index = tile - (path.section == 0 ? 1 : 0);
            entry = mFiltItemList[static_cast<size_t>(path.section)]->mSectionList[static_cast<size_t>(index)];
            view->mEntry = entry;
            // The asset may arrive after a reload has discarded this tile; the weak pointer lets
            // the thumbnail be dropped then.
            std::weak_ptr<PhotoTile> weakTile = std::static_pointer_cast<PhotoTile>(view->shared_from_this());
            media::PhotoLibrary::create()->assetForURL(
                entry->mFileItem->mUrl,
                [weakTile](media::AssetPtr asset) {
                    if (auto t = weakTile.lock(); t && asset) t->setImage(asset->thumbnail());
                },
                [](const media::LibraryError&) {});
            view->mMark = ui::ImageView::create(ui::Rect(50, 50, 22, 22));
            view->mMark->setImageNamed("edit_button_select.png");
            // The mark is set only here, so a changed mFileStatus becomes visible when the row is
            // built again.
            view->mMark->setHidden(entry->mFileStatus != 1);
            view->addSubview(view->mMark);
        }
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        // The entry is captured by value, so a tap still has a valid entry if the model has been
        // rebuilt meanwhile. For the camera tile it is null, which is how tileTapped() tells the
        // two apart.
        tap->addAction([weak, entry](ui::GestureRecognizer&) {
            if (auto s = weak.lock()) s->tileTapped(entry);
        });
        view->addGestureRecognizer(tap);
        cell->contentView()->addSubview(view);
    }
    return cell;
}

void ResourceShowBaseController::tileTapped(const EdeitFileItemPtr& entry) {
    auto& nc = core::NotificationCenter::defaultCenter();
    if (!entry) {
        nc.post(kImageViewTapedTakephotoNotification);
        return;
    }
    // Any status other than 1 becomes 1. The change comes before the notification, so observers
    // that read the entries find the new state.
    entry->mFileStatus = entry->mFileStatus == 1 ? 0 : 1;
    if (mTableView) mTableView->reloadData();
    nc.post(kImageViewTapedNotification, {}, core::Value{{"k_Model", mMode}});
}

void ResourceShowBaseController::showCoverView(int32_t total) {
    auto nav = KQUIManager::mainNavigationController();
    auto top = nav ? nav->topViewController() : nullptr;
    // The cover goes on the top screen of the navigation stack, or on this controller's own view
    // when there is no stack.
    auto host = top ? top->view() : view();
    mCoverView = AlbumBackupCoverView::initWithFrame(host->bounds(), total);
    mCoverView->mDelegate = std::static_pointer_cast<ResourceShowBaseController>(shared_from_this());
    host->addSubview(mCoverView);
    // The cover, not this controller, is the observer here; the end of the copying comes back
    // through its mDelegate, set above.
    LocalAlbumManager::instance()->getDataWithObserver(mCoverView);
    mCoverView->startAnimating();
}

void ResourceShowBaseController::hideCoverView() {
    // Calling this without a cover, or twice, does nothing.
    if (!mCoverView) return;
    // Unregistering needs the cover's address, so it comes before the reset, which may release the
    // last reference.
    LocalAlbumManager::instance()->removeObserver(mCoverView.get());
    mCoverView->removeFromSuperview();
    mCoverView.reset();
}
