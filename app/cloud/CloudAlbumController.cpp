/*
 * Shows the photos of the cloud album as a grid, four tiles to a row with a take-photo tile first,
 * and lets the user open, delete, send or add photos. Listing runs page by page: refreshData or
 * the row under the grid leads to getClounInfo, and getUserFileListRet appends the reply and
 * reloads the table. nTaskID, -1 when idle, and isLoading hold back a second request.
 * mCloudAlbumImageArray and mCloudAlbumImageArrayOrig hold the same photos in the same order, as
 * items and as nodes; mTmpArray is the edit mode's selection and mDelCount its size. Tile taps,
 * logins, logouts and the auto-backup mode arrive as notifications, alert answers through one
 * handler that goes by tag.
 */
#include "app/cloud/CloudAlbumController.h"

#include <algorithm>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVNotifications.h"
#include "app/base/KVRootContainer.h"
#include "app/base/NetBoxFileListTableViewMoreInfoCell.h"
#include "app/cloud/CloudAblumCell.h"
#include "app/cloud/NetBoxUploadViewController.h"
#include "app/model/FileConsumer.h"
#include "app/model/ImagePickerNotes.h"
#include "app/model/KvFileManager.h"
#include "app/model/LocalAlbumManager.h"
#include "app/model/PhotoExport.h"
#include "app/model/SendTargetPickers.h"
#include "app/model/UploadManager.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/CkFileList.h"
#include "lan/processor/LwShakeFile.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"

namespace {

// Either source is enough. The answer picks the first text of the progress label and decides
// whether viewDidLoad starts a listing itself.
bool pickerSourceAvailable() {
    using media::ImagePickerController;
    return ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera) ||
           ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::PhotoLibrary);
}

// This path names a photo in the local download lookup, in the download itself and in the delete
// request, so the three must go on building it in the same way.
std::string cloudPathOf(const cloud::CkFile& f) { return NetBoxUploadViewController::joinPath(f.mPath, f.mFileName); }

// The mode travels as the string "ON" or "OFF". synCloudAblumSwitch compares against exactly these
// two and ignores other values, so both ends must change together.
void postAutoSyncMode(bool on) {
    core::NotificationCenter::defaultCenter().post(kCloudAlbumSyncIsAutoNotification, {},
                                                   core::Value{{"Mode", on ? "ON" : "OFF"}});
}

}  // namespace

// The function-local static is built on the first call, and later calls hand out the same shared
// object.
std::shared_ptr<CloudAlbumManager> CloudAlbumManager::instance() {
    static auto manager = std::make_shared<CloudAlbumManager>();
    return manager;
}

// The observer needs a weak pointer to the finished screen, which does not exist yet inside the
// constructor, so it is registered here. A strong capture would let the notification center keep
// the screen alive and its destructor from running.
std::shared_ptr<CloudAlbumController> CloudAlbumController::create() {
    auto screen = ui::makeController<CloudAlbumController>();
    std::weak_ptr<CloudAlbumController> weak = screen;
    // The tiles hand the node they show as the notification's object.
    core::NotificationCenter::defaultCenter().addObserver(
        UIImageAdditionCloud::kMessageImageCusumer,
        [weak](const core::Notification& n) {
            auto s = weak.lock();
            if (!s || !n.object.has_value()) return;
            // The pointer form of any_cast gives null when the object is of another type instead
            // of throwing, so a notification with a different payload is ignored.
            if (auto node = std::any_cast<CkFilePtr>(&n.object)) s->tapViewToConsumer(*node);
        },
        screen.get());
    // The observer was registered under the screen's own address, the same key viewDidLoad uses,
    // so the one removeObserver call in the destructor covers both places.
    return screen;
}

CloudAlbumController::~CloudAlbumController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    // The sign is tested before the cast because -1 means no request, and as an unsigned number it
    // would turn into the task id 4294967295.
    if (nTaskID >= 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(nTaskID));
    if (mImagePicker) mImagePicker->delegate.reset();
}

// Works only while a shared_ptr owns the screen, so neither a constructor nor the destructor may
// call it. The static cast is needed because shared_from_this returns a pointer to a base type.
std::shared_ptr<CloudAlbumController> CloudAlbumController::self() {
    return std::static_pointer_cast<CloudAlbumController>(shared_from_this());
}

// ---- Building the page ----

void CloudAlbumController::loadView() {
    ResourceShowBaseController::loadView();
    view()->setFrame(ui::Rect(0, 0, 320, 460));
    contentLayerViewSize = ui::Size{320, 416};
    mMode = 1;
}

void CloudAlbumController::configTitleLayer() {
    setTitleLayerTitle("云相册");
    auto me = self();
    auto menu = ui::Button::create(ui::Rect(12, 3, 38, 38));
    menu->setBackgroundImageNamed("main_menu_normal.png", ui::Normal);
    menu->setBackgroundImageNamed("main_menu_hover.png", ui::Highlighted);
    menu->addTarget(me, &CloudAlbumController::menukBtnTab, ui::TouchUpInside);
    titleLayerView->addSubview(menu);

    // Centers the 42-point buttons in the title bar: a bar 44 points high gives y = 1.
    // initEditLayer repeats the formula so that the exit button lines up with the two it replaces.
    const double y = (titleLayerViewSize.height - 42) / 2;
    mEnterEditBtn = ui::Button::create(ui::Rect(216, y, 56, 42));
    mEnterEditBtn->setImageNamed("delete_button_normal.png", ui::Normal);
    mEnterEditBtn->setImageNamed("delete_button_hover.png", ui::Highlighted);
    mEnterEditBtn->addTarget(me, &CloudAlbumController::editBtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(mEnterEditBtn);
    mEnterTransferBtn = ui::Button::create(ui::Rect(264, y, 56, 42));
    mEnterTransferBtn->setImageNamed("transfer_normal.png", ui::Normal);
    mEnterTransferBtn->setImageNamed("transfer_hover.png", ui::Highlighted);
    // Both title buttons lead to editBtnPress, which compares the sender with mEnterTransferBtn to
    // tell sending from deleting.
    mEnterTransferBtn->addTarget(me, &CloudAlbumController::editBtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(mEnterTransferBtn);
}

void CloudAlbumController::configProgressView() {
    mProgressLabel = ui::Label::create(ui::Rect(0, 0, 200, 30));
    mProgressLabel->setFont(ui::Font::system(12));
    mProgressLabel->setTextColor(ui::Color::gray());
    mProgressLabel->setTextAlignment(ui::TextAlignment::Center);
    mProgressLabel->setBackgroundColor(ui::Color::clear());
    const auto b = contentLayerView->bounds();
    mProgressLabel->setCenter(ui::Point{b.width() / 2, b.height() / 2 - 48});
    // This is a first text. arrayOfAllFile later removes the label when the library has photos, or
    // changes the text when it has none.
    mProgressLabel->setText(pickerSourceAvailable() ? "系统相册初始化中..." : "您的系统相册库中没有图片");
    // Under the grid.
    if (mTableView) contentLayerView->insertSubviewBelow(mProgressLabel, mTableView);
    else contentLayerView->addSubview(mProgressLabel);
}

void CloudAlbumController::configTipView() {
    auto me = self();
    mTipView = ui::View::create(ui::Rect(0, 0, 320, 480));
    mTipView->setBackgroundColor(ui::Color::clear());
    // showTipView hides the status bar and lays the tip over the whole window, so this black strip
    // of 20 points takes the status bar's place at the top.
    auto strip = ui::View::create(ui::Rect(0, 0, 320, 20));
    strip->setBackgroundColor(ui::Color::black());
    mTipView->addSubview(strip);
    auto left = ui::Label::create(ui::Rect(5, 0, 200, 20));
    left->setBackgroundColor(ui::Color::clear());
    left->setTextColor(ui::Color::whiteColor());
    left->setFont(ui::Font::system(12));
    left->setText("传输中请勿退出");
    strip->addSubview(left);
    auto right = ui::Label::create(ui::Rect(115, 0, 200, 20));
    right->setBackgroundColor(ui::Color::clear());
    right->setTextColor(ui::Color::whiteColor());
    right->setFont(ui::Font::system(12));
    right->setTextAlignment(ui::TextAlignment::Right);
    right->setText("正在备份");
    strip->addSubview(right);

    auto panel = ui::ImageView::create(ui::Rect(0, 20, 320, 222));
    panel->setImageNamed("backup_tip.png");
    panel->setUserInteractionEnabled(true);
    mTipView->addSubview(panel);
    mChooseBtn = ui::Button::create(ui::Rect(25, 175, 22, 22));
    mChooseBtn->setBackgroundImageNamed("backup_choose_bg.png", ui::Normal);
    mChooseBtn->addTarget(me, &CloudAlbumController::onChooseBtnTap, ui::TouchUpInside);
    panel->addSubview(mChooseBtn);
    auto never = ui::Label::create(ui::Rect(55, 175, 100, 22));
    never->setBackgroundColor(ui::Color::clear());
    never->setTextColor(ui::Color::whiteColor());
    never->setText("不再提示");
    panel->addSubview(never);
    auto hide = ui::Button::create(ui::Rect(283, 172, 37, 35.5));
    hide->setBackgroundImageNamed("backup_hide.png", ui::Normal);
    hide->addTarget(me, &CloudAlbumController::onHideBtnTap, ui::TouchUpInside);
    panel->addSubview(hide);

    auto shade = ui::View::create(ui::Rect(0, 230, 320, 250));
    shade->setBackgroundColor(ui::Color::black());
    shade->setAlpha(0.6);
    mTipView->addSubview(shade);
}

void CloudAlbumController::viewDidLoad() {
    // The base class goes first: the steps below move mTableView, attach the refresh view to it
    // and add gestures to it, so the table has to exist by then.
    ResourceShowBaseController::viewDidLoad();
    configProgressView();
    configTipView();
    auto me = self();
    std::weak_ptr<CloudAlbumController> weak = me;

    // The auto-backup banner.
    mSyCloudAblumControlImage = ui::ImageView::create(ui::Rect(6, 0, 308, kBannerHeight));
    mSyCloudAblumControlImage->setImageNamed("cloudAblum_switch_backgroud.png");
    mSyCloudAblumControlImage->setUserInteractionEnabled(true);
    auto bannerLabel = ui::Label::create(ui::Rect(10, 23, 150, 20));
    bannerLabel->setBackgroundColor(ui::Color::clear());
    bannerLabel->setText("同步本机相册");
    mSyCloudAblumControlImage->addSubview(bannerLabel);
    auto sw = ui::Switch::create(ui::Rect(210, 20, 50, 20));
    sw->setTag(kSwitchTag);
    sw->addTarget(me, &CloudAlbumController::onSwitchChange, ui::ValueChanged);
    mSyCloudAblumControlImage->addSubview(sw);

    // The banner is on the page only while auto-backup is off. Without a root container the state
    // counts as off, so the banner and the prompt appear then too.
    auto root = KVRootContainer::shared();
    if (root && root->CloudAlbumAutoSyncOpenStatus()) {
        sw->setOn(true);
    } else {
        sw->setOn(false);
        // Makes room for the banner above the grid. synCloudAblumSwitch takes the same height back
        // when the mode turns on, so the two calls must use the same constant.
        moveTable(kBannerHeight);
        contentLayerView->addSubview(mSyCloudAblumControlImage);
        showPrompView();
    }

    mRefreshView = RefreshView::init();
    mRefreshView->setupWithOwner(mTableView, me);
    // Must come before refreshData below, because getClounInfo sends nothing while nTaskID is 0 or
    // more.
    nTaskID = -1;
    mDelCount = 0;

    auto& nc = core::NotificationCenter::defaultCenter();
    nc.addObserver(UIImageAdditionCloud::kMessageUIImageViewTapedCloud, [weak](const core::Notification& n) {
        auto s = weak.lock();
        if (!s || !n.userInfo.is_object()) return;
        auto item = std::any_cast<ItemPtr>(&n.object);
        if (!item) return;
        // A missing k_Selected becomes -1, which onImageCellViewTap treats as neither selected nor
        // deselected, so the selection stays as it is.
        s->onImageCellViewTap(*item, n.userInfo.value("k_Selected", -1));
    }, this);
    nc.addObserver(UIImageAdditionCloud::kMessageUIImageViewTapedTakephoto, [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->takePhoto();
    }, this);
    nc.addObserver("KV_CLEAN_CACHE_FINISHED_NOTIFICATION", [](const core::Notification&) {}, this);
    // Both roads that end a login (the login screen's, and the re-login after an expired
    // session) change what this page shows.
    for (const char* name : {kLoginSucceedMessage, kSessionExpireReloginSucceedMessage}) {
        nc.addObserver(name, [weak](const core::Notification&) {
            if (auto s = weak.lock()) s->loginAction();
        }, this);
    }
    nc.addObserver(kUserLogoutNotification, [weak](const core::Notification&) {
        if (auto s = weak.lock()) s->clearForLogout();
    }, this);
    // This screen also hears the notifications it posts itself. That is how a flip of the switch
    // or an answer to the prompt reaches the banner, along the same path as a change made
    // elsewhere.
    nc.addObserver(kCloudAlbumSyncIsAutoNotification, [weak](const core::Notification& n) {
        if (auto s = weak.lock()) s->synCloudAblumSwitch(n.userInfo);
    }, this);

    if (pickerSourceAvailable()) refreshData();

    auto left = std::make_shared<ui::SwipeGestureRecognizer>();
    left->direction = ui::SwipeLeft;
    left->addTarget(me, &CloudAlbumController::swipeLeft);
    mTableView->addGestureRecognizer(left);
    auto right = std::make_shared<ui::SwipeGestureRecognizer>();
    right->direction = ui::SwipeRight;
    right->addTarget(me, &CloudAlbumController::swipeRight);
    mTableView->addGestureRecognizer(right);
}

// Moves the top edge and changes the height by the opposite amount, so the bottom edge stays put.
// With y 0, height 416 and dy 70 the table gets y 70 and height 346, still ending at 416; calling
// it with -70 restores the first frame.
void CloudAlbumController::moveTable(double dy) {
    auto f = mTableView->frame();
    f.origin.y += dy;
    f.size.height -= dy;
    mTableView->setFrame(f);
}

std::shared_ptr<ui::Switch> CloudAlbumController::bannerSwitch() const {
    if (!mSyCloudAblumControlImage) return nullptr;
    return std::dynamic_pointer_cast<ui::Switch>(mSyCloudAblumControlImage->viewWithTag(kSwitchTag));
}

// Whether the banner has a superview is the record of its state; there is no separate flag.
// synCloudAblumSwitch relies on it to avoid moving the table twice.
bool CloudAlbumController::bannerShown() const {
    return mSyCloudAblumControlImage && mSyCloudAblumControlImage->superview() != nullptr;
}

// The screen counts as in front in two cases: it is itself on top of the navigation stack, or the
// root container is on top and has this screen as its selected page.
bool CloudAlbumController::isFrontScreen() {
    auto nav = KQUIManager::mainNavigationController();
    auto top = nav ? nav->topViewController() : nullptr;
    if (!top) return false;
    if (top.get() == this) return true;
    auto root = std::dynamic_pointer_cast<KVRootContainer>(top);
    return root && root->selectedPage().get() == this;
}

// ---- Grid ----

int CloudAlbumController::numberOfRows(ui::TableView&, int) {
    // The extra tile is the take-photo tile, which takes the first place of row 0 even when the
    // album is empty.
    const int tiles = static_cast<int>(mCloudAlbumImageArray.size()) + 1;
    // Rounds the tiles up to full rows and adds one row for the paging cell. 3 photos make 4
    // tiles, so 1 + 1 = 2 rows; 4 photos make 5 tiles, so 2 + 1 = 3 rows; an empty album still has
    // 2 rows.
    return (tiles + kTilesPerRow - 1) / kTilesPerRow + 1;
}

std::shared_ptr<ui::TableViewCell> CloudAlbumController::cellForRow(ui::TableView& tv, ui::IndexPath path) {
    const int n = static_cast<int>(mCloudAlbumImageArray.size());
    const int r = path.row;
    // 4 * r - 1 is the first photo of row r, since the take-photo tile shifts the photos by one
    // place. If that index is past the end, the row is the paging cell: with 4 photos row 1 starts
    // at 3 and shows a photo, while row 2 starts at 7 and becomes the paging cell.
    if (4 * r - 1 >= n) {
        if (!mMoreInfoCell) {
            mMoreInfoCell = std::dynamic_pointer_cast<NetBoxFileListTableViewMoreInfoCell>(tv.dequeueReusableCell("morecell"));
            if (!mMoreInfoCell)
                mMoreInfoCell = NetBoxFileListTableViewMoreInfoCell::initWithStyle(ui::TableViewCellStyle::Default, "morecell");
        }
        if (mDataEnd) {
            mMoreInfoCell->makeNomoreUI();
        } else {
            mMoreInfoCell->makeNormalUI();
            // Showing this row is what asks for the next page. getNextPageData returns at once
            // while a load is running, so repeated reloads do not pile up requests.
            getNextPageData();
        }
        return mMoreInfoCell;
    }

    auto cell = std::dynamic_pointer_cast<CloudAblumCell>(tv.dequeueReusableCell("KimageTableCellIdentifier"));
    if (!cell) {
        cell = CloudAblumCell::initWithStyle(ui::TableViewCellStyle::Default, "KimageTableCellIdentifier", mMode);
    } else {
        // A reused cell still holds the photos of its former row. They are detached from the cell
        // before the slots are emptied, and the image and tag are cleared so that a former
        // take-photo tile does not keep its tag when it now shows a photo or nothing.
        auto slots = cell->slots();
        auto tiles = cell->tiles();
        for (int i = 0; i < 4; ++i) {
            if (*slots[i]) (*slots[i])->delegate.reset();
            *slots[i] = nullptr;
            tiles[i]->mCloudInfo = nullptr;
            tiles[i]->mImageView->setImage(nullptr);
            tiles[i]->mImageView->setTag(0);
        }
        // The cell may have been the last photo row before and carry the shadow, which would
        // otherwise stay in the middle of the grid.
        if (auto shadow = cell->contentView()->viewWithTag(kShadowTag)) shadow->removeFromSuperview();
    }
    auto slots = cell->slots();
    auto tiles = cell->tiles();
    int first = 4 * r - 1;  // item index of slot 1
    int slot = 0;
    if (r == 0) {
        tiles[0]->mImageView->setImageNamed("takepic_tosend.png");
        tiles[0]->mImageView->setTag(UIImageAdditionCloud::kTakePhotoTag);
        tiles[0]->isEdit = mIsEdit;
        // In row 0 the take-photo tile fills slot 0, so photos 0 to 2 go into slots 1 to 3. Row 1
        // then starts at photo 3 in slot 0.
        first = 0;
        slot = 1;
    }
    for (int index = first; slot < 4; ++slot, ++index) {
        // The last row may be only partly filled. With 5 photos row 1 covers the indexes 3 to 6,
        // so slots 2 and 3 are passed over and stay empty.
        if (index < 0 || index >= n) continue;
        const auto& item = mCloudAlbumImageArray[static_cast<size_t>(index)];
        *slots[slot] = item;
        tiles[slot]->mCloudInfo = item;
        tiles[slot]->getThumail();
        tiles[slot]->isEdit = mIsEdit;
    }
    cell->updateCellInfo();
    // Row r ends at photo 4 * r + 2, so this holds for the last row with photos. With 4 photos row
    // 0 gives 3 and gets no shadow, row 1 gives 7 and does.
    if (4 * r + 3 >= n) {
        if (!mShadowView) {
            mShadowView = ui::ImageView::create(ui::Rect(8, 77, 304, 9.5));
            mShadowView->setImageNamed("local_content_shadow.png");
            mShadowView->setTag(kShadowTag);
            mShadowView->setBackgroundColor(ui::Color::clear());
            mShadowView->setUserInteractionEnabled(false);
        }
        // One shadow view serves the whole grid and moves to whichever cell is last now, so it is
        // taken off its former cell first.
        mShadowView->removeFromSuperview();
        cell->contentView()->addSubview(mShadowView);
    }
    cell->contentView()->setBackgroundColor(ui::Color::clear());
    cell->selectionStyle = ui::CellSelectionStyle::None;
    return cell;
}

// The table reports its scrolling to this screen, so the three scroll methods pass it on to the
// refresh view. A completed pull comes back through refreshViewDidCallBack.
void CloudAlbumController::scrollViewWillBeginDragging(ui::ScrollView& sv) {
    if (mRefreshView) mRefreshView->scrollViewWillBeginDragging(sv);
}
void CloudAlbumController::scrollViewDidScroll(ui::ScrollView& sv) {
    if (mRefreshView) mRefreshView->scrollViewDidScroll(sv);
}
void CloudAlbumController::scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) {
    if (mRefreshView) mRefreshView->scrollViewDidEndDragging(sv, willDecelerate);
}

// ---- Paging ----

void CloudAlbumController::refreshData() {
    if (isLoading) return;
    mDataEnd = false;
    isLoading = true;
    if (mRefreshView) mRefreshView->startLoading();
    if (mMoreInfoCell) mMoreInfoCell->makeNormalUI();
    // mPage counts the pages already received, so 0 makes getClounInfo ask for page 1. The photos
    // on show are kept until that page arrives, and a failed refresh therefore leaves the grid as
    // it was.
    mPage = 0;
    getClounInfo();
}

// Unlike refreshData this leaves mPage alone, so the request continues after the last page
// received and the reply is appended.
void CloudAlbumController::getNextPageData() {
    if (isLoading) return;
    isLoading = true;
    if (mMoreInfoCell) mMoreInfoCell->beginWait();
    getClounInfo();
}

void CloudAlbumController::getClounInfo() {
    const auto userId = CKSystem::getUserId();
    // Without a user there is no album to list, and a request that is still running is left to
    // finish. Callers such as loginAction and arrayOfAllFile can therefore call this without
    // checking first.
    if (!userId || userId->empty() || nTaskID >= 0) return;
    // Remembered so that getUserFileListRet can drop the reply if another account is logged in, or
    // none, by the time it arrives.
    mListedUser = userId;
    nTaskID = cloud::CkFeedBox::instance().getUserFileListWithPageNo(*userId, KvFileManager::getCloudAlbumRemotePath(),
                                                                     mPage + 1, {}, self());
}

void CloudAlbumController::getUserFileListRet(std::shared_ptr<cloud::CkFileList> list, int32_t retCode, const std::any&,
                                              int32_t taskId) {
    if (taskId != nTaskID) return;  // a request cancelled or superseded
    if (mMoreInfoCell) mMoreInfoCell->endWait();
    if (mRefreshView && mRefreshView->isLoading()) mRefreshView->stopLoading();
    // The request is marked finished before the account check and the error exits below, so
    // whichever way this method returns, the next listing can start.
    nTaskID = -1;
    isLoading = false;
    if (mListedUser != CKSystem::getUserId()) return;
    // The album folder is made with the first upload into it: until then it lists as empty.
    if (retCode == 404) {
        // Turning 404 into success with a null list sends it down the normal path: an old first
        // page is cleared, nothing is added, and the null list ends the paging.
        retCode = 0;
        list = nullptr;
    }
    // mPage is not advanced, so the next attempt asks for the same page. The table is not reloaded
    // either, since a visible paging row would then repeat the failing request straight away.
    if (retCode != 0) {
        if (mMoreInfoCell) mMoreInfoCell->makeBadKVUI();
        return;
    }
    // A reply to page 1 replaces the whole list. The selection goes with it, because mTmpArray
    // holds items of the old listing that the new one does not contain.
    if (mPage == 0) {
        mCloudAlbumImageArray.clear();
        mCloudAlbumImageArrayOrig.clear();
        mTmpArray.clear();
        mDelCount = 0;
        updateDelUI();
    }
    if (list) {
        for (auto& node : list->mFileList) {
            // Skipped entries still count towards the server's page, so a page may add fewer
            // photos than it lists, or none.
            if (!node || node->mType != 1 || !FileConsumer::isSupportedImageFormats(node->mFileName)) continue;
            auto item = std::make_shared<CloudFileItem>();
            item->mFile = node;
            // A photo that arrives while everything is selected in edit mode is not selected.
            mCloudAlbumImageArray.push_back(item);
            // The node goes into the second list in the same step, which keeps both lists in the
            // same order. The viewer is given this one.
            mCloudAlbumImageArrayOrig.push_back(node);
        }
    }
    // With mPageNum 3 the third reply raises mPage to 3 and ends the paging; after the second
    // reply it is 2 and one more page can be asked for.
    mPage += 1;
    // Paging ends at or past the page count.
    if (!list || mPage >= list->mPageNum) mDataEnd = true;
    // If the paging row is still visible after the reload, cellForRow asks for the next page by
    // itself, so pages that add few photos are followed up without any scrolling.
    if (mTableView) mTableView->reloadData();
}

void CloudAlbumController::refreshViewDidCallBack() {
    if (nTaskID < 0) refreshData();
}

// ---- Opening a photo ----

void CloudAlbumController::tapViewToConsumer(const CkFilePtr& node) {
    // Tiles of other grids post the same notification: only the album's own photos are opened.
    if (!node || std::find(mCloudAlbumImageArrayOrig.begin(), mCloudAlbumImageArrayOrig.end(), node) ==
                     mCloudAlbumImageArrayOrig.end())
        return;
    // Three ways are tried in order: a viewer inside the app, then a copy already downloaded for
    // this user, and last a download whose end arrives in DownloadCallBackWithStatus.
    if (auto viewer = FileConsumer::fileConsumerWithFileItem(node, mCloudAlbumImageArrayOrig)) {
        if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(viewer, true);
        return;
    }
    const std::string userId = CKSystem::getUserId().value_or("");
    const std::string cloudPath = cloudPathOf(*node);
    auto files = cloud::CkFileManager::manager();
    if (files->isUserFilePathExist(userId, cloudPath)) {
        if (auto root = KVRootContainer::shared()) root->openLocalFileWithOtherApp(files->getUserFilePath(userId, cloudPath));
        return;
    }
    auto panel = DownloadView::initWithUrl(node->mDownloadUrl, cloudPath);
    panel->setMDelegate(self());
    view()->addSubview(panel);
}

void CloudAlbumController::DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) {
    // Only status 1 together with a non-empty path counts as success. Other outcomes, including
    // status 1 without a path, show the failure alert.
    if (status == 1 && path && !path->empty()) {
        if (auto root = KVRootContainer::shared()) root->openLocalFileWithOtherApp(path);
        return;
    }
    KVAlertView::initWithTitle(std::nullopt, "下载失败,请重试", {}, "确定", std::nullopt)->show();
}

// ---- Edit mode ----

void CloudAlbumController::editBtnPress(ui::Control& sender) {
    // One handler serves the edit, transfer and exit buttons. Whether the exit button is on the
    // page tells if edit mode is being left or entered.
    if (mExitBtn && mExitBtn->superview()) {
        mExitBtn->removeFromSuperview();
        if (mContainerImage) mContainerImage->removeFromSuperview();
        mTmpArray.clear();
        for (auto& item : mCloudAlbumImageArray) item->mFileStatus = 0;
        mDelCount = 0;
        // Runs after the selection has been emptied, which is what makes updateSelectButton put
        // the select-all button back for the next time.
        updateDelUI();
        titleLayerView->addSubview(mEnterEditBtn);
        titleLayerView->addSubview(mEnterTransferBtn);
        mIsSendBtn = false;
    } else {
        // Must be set before initEditLayer, which uses it to choose the image and the action of
        // the large button in the bottom bar.
        mIsSendBtn = &sender == mEnterTransferBtn.get();
        initEditLayer();
        mEnterEditBtn->removeFromSuperview();
        mEnterTransferBtn->removeFromSuperview();
        titleLayerView->addSubview(mExitBtn);
        contentLayerView->addSubview(mContainerImage);
        // Edit mode starts with everything selected. The array is a copy that shares the items, so
        // a deselected photo leaves this list but stays in the grid.
        mTmpArray = mCloudAlbumImageArray;
        for (auto& item : mCloudAlbumImageArray) item->mFileStatus = 1;
        mDelCount = static_cast<int32_t>(mCloudAlbumImageArray.size());
        updateDelUI();
    }
    // The flag is changed before the notification goes out, so tiles built by cellForRow from then
    // on agree with the mode that the existing tiles are told.
    mIsEdit = !mIsEdit;
    core::NotificationCenter::defaultCenter().post(kEditModeChange, {}, core::Value{{"isEdit", mIsEdit ? "YES" : "NO"}});
}

void CloudAlbumController::initEditLayer() {
    auto me = self();
    if (!mExitBtn) {
        mExitBtn = ui::Button::create(ui::Rect(264, (titleLayerViewSize.height - 42) / 2, 56, 42));
        mExitBtn->setImageNamed("local_quit_edit_normal.png", ui::Normal);
        mExitBtn->setImageNamed("local_quit_edit_hover.png", ui::Highlighted);
        mExitBtn->addTarget(me, &CloudAlbumController::editBtnPress, ui::TouchUpInside);

        // The bar fills the last 47 points of the 416-point content area: 369 + 47 = 416.
        mContainerImage = ui::ImageView::create(ui::Rect(0, 369, 320, 47));
        mContainerImage->setImageNamed("cloud_ablum_background.png");
        mContainerImage->setUserInteractionEnabled(true);
        mDeleteBtn = ui::Button::create(ui::Rect(4, 6, 245, 39));
        auto count = ui::Label::create(ui::Rect(80, 10, 40, 20));
        count->setTextAlignment(ui::TextAlignment::Right);
        count->setTextColor(ui::Color::rgb255(170, 170, 170));
        count->setBackgroundColor(ui::Color::clear());
        count->setTag(kCountLabelTag);
        count->setText(std::to_string(mDelCount));
        mDeleteBtn->addSubview(count);
        mContainerImage->addSubview(mDeleteBtn);
        mSelectBtn = ui::Button::create(ui::Rect(253, 6, 63, 39));
        mSelectBtn->setImageNamed("all_select_normal.png", ui::Normal);
        mSelectBtn->setImageNamed("all_select_hover.png", ui::Highlighted);
        mSelectBtn->addTarget(me, &CloudAlbumController::onSelectBtnPress, ui::TouchUpInside);
        mContainerImage->addSubview(mSelectBtn);
    }
    // The button is reused for both modes, so the action of the previous one is taken off first.
    // Otherwise one press after a change of mode would both delete and send.
    mDeleteBtn->removeTarget(this);
    if (mIsSendBtn) {
        mDeleteBtn->setImageNamed("local_transfer_normal.png", ui::Normal);
        mDeleteBtn->setImageNamed("local_transfer_normal.png", ui::Highlighted);
        mDeleteBtn->addTarget(me, &CloudAlbumController::onTransferBtnPress, ui::TouchUpInside);
    } else {
        mDeleteBtn->setImageNamed("local_delete_normal.png", ui::Normal);
        mDeleteBtn->setImageNamed("local_delete_hover.png", ui::Highlighted);
        mDeleteBtn->addTarget(me, &CloudAlbumController::onDeleteBtnPress, ui::TouchUpInside);
    }
}

// Compares pointers, not names, so an item from another grid or from a listing that has since been
// replaced is not ours.
bool CloudAlbumController::ownsItem(const ItemPtr& item) const {
    return item && std::find(mCloudAlbumImageArray.begin(), mCloudAlbumImageArray.end(), item) != mCloudAlbumImageArray.end();
}

void CloudAlbumController::onImageCellViewTap(const ItemPtr& item, int selected) {
    if (!ownsItem(item)) return;
    auto at = std::find(mTmpArray.begin(), mTmpArray.end(), item);
    if (selected == 1) {
        // The item is looked up before it is added or removed, so a repeated notification for the
        // same tile changes nothing and mDelCount stays equal to the size of mTmpArray.
        if (at == mTmpArray.end()) {
            mTmpArray.push_back(item);
            ++mDelCount;
        }
    } else if (selected == 0) {
        if (at != mTmpArray.end()) {
            mTmpArray.erase(at);
            --mDelCount;
        }
    }
    updateDelUI();
}

void CloudAlbumController::onSelectBtnPress() {
    auto me = self();
    if (!mUnSelectBtn) {
        mUnSelectBtn = ui::Button::create(ui::Rect(253, 4, 63, 39));
        mUnSelectBtn->setImageNamed("all_unselect_normal.png", ui::Normal);
        mUnSelectBtn->setImageNamed("all_unselect_hover.png", ui::Highlighted);
        mUnSelectBtn->addTarget(me, &CloudAlbumController::onSelectBtnPress, ui::TouchUpInside);
    }
    auto& nc = core::NotificationCenter::defaultCenter();
    // Both buttons call this method, and the one on the bar tells which was pressed: if the
    // deselect button is not there, this press was on select-all.
    if (!mUnSelectBtn->superview()) {
        mSelectBtn->removeFromSuperview();
        mContainerImage->addSubview(mUnSelectBtn);
        nc.post(kAllSelect);
        for (auto& item : mCloudAlbumImageArray) item->mFileStatus = 1;
        mTmpArray = mCloudAlbumImageArray;
    } else {
        mUnSelectBtn->removeFromSuperview();
        mContainerImage->addSubview(mSelectBtn);
        nc.post(kAllUnSelect);
        for (auto& item : mCloudAlbumImageArray) item->mFileStatus = 0;
        mTmpArray.clear();
    }
    mDelCount = static_cast<int32_t>(mTmpArray.size());
    // Only the number is refreshed, because the buttons were swapped above. In an empty album
    // updateSelectButton would find nothing selected and undo the swap at once.
    updateDelLabel();
}

void CloudAlbumController::updateDelUI() {
    updateDelLabel();
    updateSelectButton();
}

void CloudAlbumController::updateDelLabel() {
    if (!mDeleteBtn) return;
    if (auto label = std::dynamic_pointer_cast<ui::Label>(mDeleteBtn->viewWithTag(kCountLabelTag)))
        label->setText(std::to_string(mDelCount));
}

void CloudAlbumController::updateSelectButton() {
    if (!mContainerImage) return;
    // A full selection shows the deselect button and an empty one the select-all button, while a
    // partial one leaves the current button. From 5 of 5, dropping one photo to 4 keeps the
    // deselect button, so its next press clears the rest. The empty test keeps an empty album from
    // counting as fully selected.
    if (!mTmpArray.empty() && mTmpArray.size() == mCloudAlbumImageArray.size()) {
        if (mSelectBtn && mSelectBtn->superview()) {
            // The button may not exist yet: entering edit mode selects everything and comes here
            // before onSelectBtnPress has had a chance to build it.
            if (!mUnSelectBtn) {
                mUnSelectBtn = ui::Button::create(ui::Rect(253, 4, 63, 39));
                mUnSelectBtn->setImageNamed("all_unselect_normal.png", ui::Normal);
                mUnSelectBtn->setImageNamed("all_unselect_hover.png", ui::Highlighted);
                mUnSelectBtn->addTarget(self(), &CloudAlbumController::onSelectBtnPress, ui::TouchUpInside);
            }
            mSelectBtn->removeFromSuperview();
            mContainerImage->addSubview(mUnSelectBtn);
        }
    } else if (mTmpArray.empty()) {
        if (mUnSelectBtn && mUnSelectBtn->superview()) {
            mUnSelectBtn->removeFromSuperview();
            mContainerImage->addSubview(mSelectBtn);
        }
    }
}

// ---- Delete and send ----

void CloudAlbumController::onDeleteBtnPress() {
    if (mTmpArray.empty()) {
        KVAlertView::initWithTitle("删除提示", "请先选择您要删除的对象", {}, "确定", std::nullopt)->show();
        return;
    }
    // Nothing is deleted yet. The request is sent by kvAlertViewClickedButtonAtIndex once the user
    // confirms, and the tag is how it recognizes this question.
    auto alert = KVAlertView::initWithTitle("删除提示", "确定要删除这" + std::to_string(mTmpArray.size()) + "项吗？",
                                            self(), "取消", "确定");
    alert->setTag(kDeleteAlertTag);
    alert->show();
}

void CloudAlbumController::deleteFilesWithPathsRet(int32_t retCode, int32_t, int32_t, const std::any&, int32_t) {
    if (retCode == 0) {
        for (auto& item : mTmpArray) {
            // The photo is taken out of both lists so that they keep matching; if its node stayed
            // in the second one, the viewer would still be given the deleted photo.
            mCloudAlbumImageArray.erase(std::remove(mCloudAlbumImageArray.begin(), mCloudAlbumImageArray.end(), item),
                                        mCloudAlbumImageArray.end());
            mCloudAlbumImageArrayOrig.erase(
                std::remove(mCloudAlbumImageArrayOrig.begin(), mCloudAlbumImageArrayOrig.end(), item->mFile),
                mCloudAlbumImageArrayOrig.end());
        }
        mTmpArray.clear();
        if (mTableView) mTableView->reloadData();
        mDelCount = 0;
        updateDelUI();
        KVAlertView::initWithTitle("删除提示", "删除成功", {}, "确定", std::nullopt)->show();
    } else {
        // The lists and the selection are left as they are, so the user can press delete again
        // without selecting anew.
        KVAlertView::initWithTitle("删除提示", "删除失败", {}, "确定", std::nullopt)->show();
    }
}

void CloudAlbumController::onTransferBtnPress() {
    if (mDelCount == 0) {
        KVAlertView::initWithTitle("发送提示", "请先选择需要发送的文件", self(), "确定", std::nullopt)->show();
        return;
    }
    std::vector<std::shared_ptr<LwShakeFile>> offers;
    for (auto& item : mTmpArray) {
        // An offer carries just the name, the share link and the size taken from the listing; the
        // photo itself is not read or downloaded here. The file name travels in mCategoryName.
        auto offer = std::make_shared<LwShakeFile>();
        offer->mCategoryName = item->mFile->mFileName;
        offer->mUrl = item->mFile->mShareUrl;
        offer->mFileSize = item->mFile->mFileSize;
        offers.push_back(offer);
    }
    auto request = std::make_shared<SendFilesDictionary>();
    request->boxFileList = offers;
    SendTargetPickers::pushPicker(KQUIManager::mainNavigationController(), request, 1);
}

// ---- Camera ----

void CloudAlbumController::takePhoto() {
    // Every take-photo tile posts the same notification: only the screen in front answers.
    if (!isFrontScreen()) return;
    using media::ImagePickerController;
    // A camera may exist without offering still pictures, so both the source and the "image" type
    // are checked before the picker is made.
    auto types = ImagePickerController::availableMediaTypes(media::ImagePickerSourceType::Camera);
    if (!ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera) ||
        std::find(types.begin(), types.end(), "image") == types.end()) {
        KVAlertView::initWithTitle(std::nullopt, "该设备不能拍照", {}, "取消", std::nullopt)->show();
        return;
    }
    // The member keeps hold of the picker so that the destructor can clear its delegate if the
    // screen goes away while the picker is open.
    mImagePicker = ui::makeController<ImagePickerController>();
    mImagePicker->sourceType = media::ImagePickerSourceType::Camera;
    mImagePicker->mediaTypes = {"image"};
    mImagePicker->allowsEditing = false;
    mImagePicker->delegate = self();
    presentImagePickerController(*this, mImagePicker, true);
}

void CloudAlbumController::imagePickerDidCancel(media::ImagePickerController& picker) {
    // Holds the screen until the method ends, in case the dismissal lets go of the last other
    // reference to it.
    auto keep = self();
    dismissImagePickerControllerAnimated(picker, true);
    mImagePicker.reset();
}

void CloudAlbumController::imagePickerDidFinishPicking(media::ImagePickerController& picker, const core::Value& info,
                                                       gfx::PicturePtr image) {
    auto keep = self();
    dismissImagePickerControllerAnimated(picker, true);
    // The picker may be destroyed here if this was its last owner, so the picker argument is not
    // used after this line. The info and the image are separate arguments and are still read.
    mImagePicker.reset();
    if (info.value("mediaType", std::string()) != "image" || !image) return;
    const std::string folder = LwFileManager::manager()->getSpiderHomePathForType(2);
    // The name is taken by creating the empty file, so no other writer can have it.
    const std::string local = PhotoExport::claimNewFile(folder, "jpg");
    // An empty name means that no file could be claimed. The picture is then given up with a log
    // entry and no upload is queued.
    if (local.empty()) {
        KV_LOG("camera picture: no file could be made in %s", folder.c_str());
        return;
    }
    auto upload = UploadInfo::create();
    upload->mUserID = CKSystem::getUserId().value_or("");
    // The cloud name is the last part of the claimed local name, so both copies of the picture are
    // called the same.
    upload->mCloudPath = cloud::CkFileManager::getImageCloudPath() + core::files::lastPathComponent(local);
    upload->mLocalPath = local;
    // The claimed file is still empty at this point, so there is no size to report; the picture
    // itself is handed to uploadFileWithImage along with this record.
    upload->mFileSize = 0;
    upload->mBatchID = NetBoxUploadViewController::newBatchId();
    UploadManager::defautManger()->uploadFileWithImage(image, upload);
}

// ---- Auto-backup ----

void CloudAlbumController::onSwitchChange(ui::Control& sender) {
    auto sw = dynamic_cast<ui::Switch*>(&sender);
    if (!sw) return;
    const bool on = sw->isOn();
    if (auto root = KVRootContainer::shared()) {
        if (on) root->CloudAlbumAutoSyncOpen();
        else root->CloudAlbumAutoSyncClose();
    }
    // Posted after the container has been switched. The banner is not touched here:
    // synCloudAblumSwitch hears this and shows or hides it.
    postAutoSyncMode(on);
}

// Runs each time the page loads with auto-backup off. The answer arrives in
// kvAlertViewClickedButtonAtIndex under this tag, where a button other than confirm closes
// auto-backup.
void CloudAlbumController::showPrompView() {
    auto alert = KVAlertView::initWithTitle("是否开启相册自动同步", "不开启将无法同步本机相册到云相册", self(), "不开启", "开启");
    alert->setTag(kAutoSyncPromptTag);
    alert->show();
}

void CloudAlbumController::synCloudAblumSwitch(const core::Value& userInfo) {
    auto sw = bannerSwitch();
    if (!sw || !userInfo.is_object()) return;
    const std::string mode = userInfo.value("Mode", "");
    auto banner = mSyCloudAblumControlImage;
    auto table = mTableView;
    if (mode == "ON") {
        sw->setOn(true);
        // The switch is set in any case, but the table moves only if the banner is really there.
        // moveTable is relative, so a second "ON" would otherwise push the grid up by another
        // banner height.
        if (!bannerShown()) return;
        ui::Animation::animate(0.5, [&] {
            banner->setAlpha(0.1);
            moveTable(-kBannerHeight);
        });
        banner->removeFromSuperview();
        table->reloadData();
    } else if (mode == "OFF") {
        sw->setOn(false);
        // The same guard for the other direction: a repeated "OFF" must not move the grid down
        // twice.
        if (bannerShown()) return;
        banner->setAlpha(0.1);
        contentLayerView->addSubview(banner);
        ui::Animation::animate(0.5, [&] {
            banner->setAlpha(1.0);
            moveTable(kBannerHeight);
        });
        table->reloadData();
    }
}

void CloudAlbumController::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    const int32_t tag = alertView.tag();
    // Tags below 2 stand for alerts whose buttons need no action here. The two constant tags must
    // therefore be at least 2, and must also differ from 2 and 3, which the login branch takes
    // first.
    if (tag < 2) return;
    if (tag == 2 || tag == 3) {
        if (buttonIndex != KVAlertView::kConfirmIndex) return;
        if (auto login = KQUIManager::newLoginController())
            if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(login, true);
        return;
    }
    if (tag == kAutoSyncPromptTag) {
        if (auto nav = KQUIManager::mainNavigationController())
            if (auto top = nav->topViewController())
                if (auto v = top->view()->viewWithTag(50)) v->removeFromSuperview();
        const bool on = buttonIndex == KVAlertView::kConfirmIndex;
        if (auto root = KVRootContainer::shared()) {
            if (on) root->CloudAlbumAutoSyncOpen();
            else root->CloudAlbumAutoSyncClose();
        }
        postAutoSyncMode(on);
        return;
    }
    if (tag == kDeleteAlertTag && buttonIndex == KVAlertView::kConfirmIndex) {
        std::vector<std::string> paths;
        std::vector<int32_t> types;
        // The paths and types are built in one loop so that entry i of both lists describes the
        // same photo. The selection is read now, at the confirmation, not when the question was
        // shown.
        for (auto& item : mTmpArray) {
            paths.push_back(cloudPathOf(*item->mFile));
            types.push_back(item->mFile->mType);
        }
        // The selection can have been emptied while the alert was open, for instance by a logout
        // or a refreshed first page; no request is sent then.
        if (paths.empty()) return;
        cloud::CkFeedBox::instance().deleteFilesWithPaths(paths, types, CKSystem::getUserId().value_or(""), {}, self());
    }
}

// ---- Side menu, login and logout ----

void CloudAlbumController::menukBtnTab() {
    // Leaving for the menu cancels a running listing. nTaskID and isLoading are reset by hand so
    // that a later load can start, and a reply that still arrives fails the task id check in
    // getUserFileListRet.
    if (nTaskID >= 0) {
        cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(nTaskID));
        if (mMoreInfoCell) {
            mMoreInfoCell->endWait();
            mMoreInfoCell->makeBadKVUI();
        }
        isLoading = false;
        nTaskID = -1;
    }
    if (auto reader = LocalAlbumManager::instance()) reader->removeObserver(this);
    if (auto root = KVRootContainer::shared()) root->menuAction(true);
}

void CloudAlbumController::swipeRight() {
    // Both swipes make the same menuAction call, so the isTabbarShowing test gives each its
    // direction: a right swipe acts only while the bar is not showing, a left swipe only while it
    // is.
    if (auto root = KVRootContainer::shared(); root && !root->isTabbarShowing()) root->menuAction(true);
}

void CloudAlbumController::swipeLeft() {
    if (auto root = KVRootContainer::shared(); root && root->isTabbarShowing()) root->menuAction(true);
}

// Goes straight to getClounInfo because refreshData and getNextPageData return early when
// isLoading is set, and a load tried without a user can leave it set. After a logout mPage is 0,
// so this asks for page 1.
void CloudAlbumController::loginAction() { getClounInfo(); }

void CloudAlbumController::clearForLogout() {
    if (nTaskID >= 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(nTaskID));
    // The id is reset along with the cancel, so a late reply for the former user no longer matches
    // and cannot refill the lists emptied below.
    nTaskID = -1;
    isLoading = false;
    if (mMoreInfoCell) mMoreInfoCell->endWait();
    if (mRefreshView && mRefreshView->isLoading()) mRefreshView->stopLoading();
    mCloudAlbumImageArray.clear();
    mCloudAlbumImageArrayOrig.clear();
    mTmpArray.clear();
    mDelCount = 0;
    // Puts the paging back to its starting state. Without this the next account's listing would
    // begin in the middle, or not go on at all if the former album had been read to its end.
    mPage = 0;
    mDataEnd = false;
    mListedUser.reset();
    updateDelUI();
    if (mTableView) mTableView->reloadData();
}

void CloudAlbumController::arrayOfAllFile(const std::vector<ImageGroupItemPtr>& groups) {
    // Groups may be null or empty, so having groups is not enough: at least one needs a photo, or
    // filtItemListCount must be above zero. Otherwise the method stops at the message, without
    // calling the base class or asking for a listing.
    bool any = filtItemListCount() > 0;
    for (auto& group : groups) any = any || (group && !group->mIamgeList.empty());
    if (!any) {
        if (mProgressLabel) mProgressLabel->setText("您的系统相册中没有照片");
        return;
    }
    if (mProgressLabel) mProgressLabel->removeFromSuperview();
    ResourceShowBaseController::arrayOfAllFile(groups);
    if (CKSystem::isLoged()) {
        getClounInfo();
        return;
    }
    auto alert = KVAlertView::initWithTitle(std::nullopt, "您还没有登录,不能获取云相册信息和无法使用备份功能,是否登录",
                                            self(), "取消", "确定");
    // Tag 2 leads to the login branch of kvAlertViewClickedButtonAtIndex, which opens the login
    // screen on confirm. The listing then follows from the login notification through loginAction.
    alert->setTag(2);
    alert->show();
}

// ---- Backup tip ----

void CloudAlbumController::showTipView() {
    auto window = KQUIManager::applicationWindow();
    if (!window || !mTipView) return;
    ui::Application::shared().setStatusBarHidden(true);
    // The tip starts one full height above the window and slides down: y goes from -480 to 0 in
    // 0.2 seconds.
    mTipView->setFrame(ui::Rect(0, -480, 320, 480));
    window->addSubview(mTipView);
    auto tip = mTipView;
    ui::Animation::animate(0.2, [tip] { tip->setFrame(ui::Rect(0, 0, 320, 480)); });
}

void CloudAlbumController::hideTipView() {
    if (mTipView) mTipView->removeFromSuperview();
    ui::Application::shared().setStatusBarHidden(false);
    // Sets the page back below the status bar that has just returned: 20 points for the bar and
    // 460 for the page make up the 480-point window.
    if (auto nav = KQUIManager::mainNavigationController()) nav->view()->setFrame(ui::Rect(0, 20, 320, 460));
}

// Each tap flips the tick. Whether the tick image is on the button is the current state, so the
// first tap, with no image made yet, counts as ticking. The choice is stored per user: for the id
// "u1" the key is "k_u1_backup_tip_should_hide", and unticking writes false rather than removing
// it.
void CloudAlbumController::onChooseBtnTap() {
    const std::string key = "k_" + CKSystem::getUserId().value_or("") + "_backup_tip_should_hide";
    const bool ticked = !(mChooseTip && mChooseTip->superview());
    core::UserDefaults::standard().setBool(key, ticked);
    core::UserDefaults::standard().synchronize();
    if (ticked) {
        if (!mChooseTip) {
            mChooseTip = ui::ImageView::create(ui::Rect(0, 0, 22, 22));
            mChooseTip->setImageNamed("backup_choose.png");
        }
        mChooseBtn->addSubview(mChooseTip);
    } else if (mChooseTip) {
        mChooseTip->removeFromSuperview();
    }
}
