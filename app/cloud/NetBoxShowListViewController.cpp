/*
 * Lists one user's cloud folders in a table and opens, downloads or leaves what is tapped. Two
 * stacks carry the position: mCurFilePath holds the folders entered and mAllFileSet their lists,
 * with the root's list at the bottom, so it is one longer. A listing starts in updateFileList,
 * refreshCurList, gotoSubFolder or getMoreFile, passes through getFileList and ends in
 * getUserFileListRet, which fills mCurFileList and reloads the table. The starters return while
 * isBusy() holds, so an indicator must be stopped before the next listing can begin. Cancelling
 * paths clear mRequestId as well.
 */
#include "app/cloud/NetBoxShowListViewController.h"

#include <algorithm>
#include <cctype>

#include "app/base/CKSystem.h"
#include "app/base/DottedLine.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVAppContext.h"
#include "app/base/KVRootContainer.h"
#include "app/base/NetBoxFileListTableViewMoreInfoCell.h"
#include "app/cloud/NetBoxFileListTableViewBackCell.h"
#include "app/cloud/NetBoxFileListTableViewFileCell.h"
#include "app/cloud/NetBoxFileListTableViewFolderCell.h"
#include "app/cloud/NetBoxMakeDirViewController.h"
#include "app/cloud/NetBoxUploadViewController.h"
#include "app/cloud/UploadTaskView.h"
#include "app/model/DownloadView.h"
#include "app/model/FileConsumer.h"
#include "app/model/SendTargetPickers.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/model/CkFileList.h"
#include "cloud/protocol/task/CkTaskManager.h"
#include "common/kv_common.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, and the bytes of a UTF-8
    // name can be negative where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string extensionOf(const std::string& name) {
    // The last dot decides: "a.tar.gz" gives "gz", ".url" gives "url", and both "notes" and
    // "notes." give an empty string.
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string withoutExtension(const std::string& name) {
    // Cuts at the same last dot as extensionOf, so "news.url" and "news.png" both become "news";
    // mergeSaveFolderList pairs entries by that.
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool isWebFavourite(const cloud::CkFile& f) { return lower(extensionOf(f.mFileName)) == "url"; }

// Path-component appending: one "/" between the parts.
std::string appendComponent(const std::string& base, const std::string& name) {
    // An empty base adds no slash: "" and "a" give "a", "/" and "a" give "/a", "/docs" and "a"
    // give "/docs/a".
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

}  // namespace

// The static is handed out by reference so that a caller can install its own factory. While it is
// empty, cellCilck falls back to FileConsumer.
NetBoxShowListViewController::ViewerFactory& NetBoxShowListViewController::viewerFactory() {
    static ViewerFactory factory;
    return factory;
}

NetBoxShowListViewController::NetBoxShowListViewController() = default;

// The delayed row openings are posted with this as their owner, as the observers are registered,
// so both are withdrawn here by that same key.
NetBoxShowListViewController::~NetBoxShowListViewController() {
    core::NotificationCenter::defaultCenter().removeObserver(this);
    core::RunLoop::main().cancel(this);
}

// Needs a shared_ptr that already owns the object, so it cannot be used from the constructor; the
// wiring that needs it is done in viewDidLoad.
std::shared_ptr<NetBoxShowListViewController> NetBoxShowListViewController::self() {
    return std::static_pointer_cast<NetBoxShowListViewController>(shared_from_this());
}

// Joins the entry's parent path and its name. The result is used both as the folder to list and as
// the key under which the downloaded copy is looked up, so the two uses must keep the same form.
std::string NetBoxShowListViewController::cloudPathOf(const cloud::CkFile& f) {
    return appendComponent(f.mPath, f.mFileName);
}

// ---- Building the page ----

void NetBoxShowListViewController::loadView() {
    TwoLayerViewController::loadView();
    // Twice the screen's width: the right half is room for the embedded device panel.
    view()->setFrame(ui::Rect(0, 0, 640, 460));
    view()->setBackgroundColor(ui::Color::clear());
    contentLayerViewSize = ui::Size{320, 372};
}

void NetBoxShowListViewController::addTitleBackground() {
    auto bkg = ui::ImageView::create(ui::Rect(0, 0, contentLayerViewSize.width, contentLayerViewSize.height));
    bkg->setImageNamed("bg_title.png");
    bkg->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    bkg->setUserInteractionEnabled(false);
    titleLayerView->addSubview(bkg);
    titleLayerViewBkg = bkg;
}

void NetBoxShowListViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    if (contentLayerViewBkg) contentLayerViewBkg->removeFromSuperview();
    contentLayerViewBkg.reset();
    // The layer ends at 44 + 372 = 416, just above the bottom button bar, which runs from 418 to
    // 460.
    contentLayerView->setFrame(ui::Rect(0, 44, 320, 372));
    // The root is twice the screen's width; the stack fits it to the screen, which must not
    // squeeze the layers of the left half.
    titleLayerView->setAutoresizingMask(0);
    contentLayerView->setAutoresizingMask(0);
    setTitleLayerTitle("网盘");
    auto me = self();
    // The observers capture a weak pointer, so registering them does not keep the page alive; this
    // is passed apart from it, as the key for removeObserver.
    std::weak_ptr<NetBoxShowListViewController> weak = me;
    core::NotificationCenter::defaultCenter().addObserver(
        ui::kWillResignActiveNotification,
        [weak](const core::Notification&) {
            if (auto s = weak.lock()) s->onApplicationWillResignActive();
        },
        this);

    // The rows of one user are never shown to the next: a logout empties the list, a login lists
    // the root again.
    core::NotificationCenter::defaultCenter().addObserver(
        "USER_LOGOUT_NOTIFICATION",
        [weak](const core::Notification&) {
            if (auto s = weak.lock()) s->clearForLogout();
        },
        this);
    for (const char* name : {kLoginSucceedMessage, kSessionExpireReloginSucceedMessage}) {
        core::NotificationCenter::defaultCenter().addObserver(
            name,
            [weak](const core::Notification&) {
                // clearForLogout has stopped the indicators by the time of a new login, so
                // updateFileList is not turned away by isBusy() on account of the former user's
                // listing.
                if (auto s = weak.lock(); s && s->isViewLoaded()) s->updateFileList();
            },
            this);
    }

    const double titleHeight = titleLayerViewSize.height;
    mTitleIconImage = ui::ImageView::create(ui::Rect(178, 17, 9, 9));
    mTitleIconImage->setImageNamed("transferPhotosel.png");
    mTitleIconImage->setUserInteractionEnabled(false);
    titleLayerView->addSubview(mTitleIconImage);

    auto menu = ui::Button::create(ui::Rect(12, 3, 38, 38));
    menu->setBackgroundImageNamed("main_menu_normal.png", ui::Normal);
    menu->setBackgroundImageNamed("main_menu_hover.png", ui::Highlighted);
    menu->addTarget(me, &NetBoxShowListViewController::menuBtnTap, ui::TouchUpInside);
    titleLayerView->addSubview(menu);

    // Centres the 42 high buttons in the title bar: a bar 44 high would give y = 1.
    const double y = (titleHeight - 42) / 2;
    mEditWorkBtn = ui::Button::create(ui::Rect(216, y, 56, 42));
    mEditWorkBtn->setImageNamed("delete_button_normal.png", ui::Normal);
    mEditWorkBtn->setImageNamed("delete_button_hover.png", ui::Highlighted);
    mEditWorkBtn->setTag(0);
    mEditWorkBtn->addTarget(me, &NetBoxShowListViewController::changeTableViewState, ui::TouchUpInside);
    titleLayerView->addSubview(mEditWorkBtn);
    mTransferBtn = ui::Button::create(ui::Rect(264, y, 56, 42));
    mTransferBtn->setImageNamed("transfer_normal.png", ui::Normal);
    mTransferBtn->setImageNamed("transfer_hover.png", ui::Highlighted);
    mTransferBtn->setTag(0);
    mTransferBtn->addTarget(me, &NetBoxShowListViewController::changeTableViewState, ui::TouchUpInside);
    titleLayerView->addSubview(mTransferBtn);

    mTableView = ui::TableView::create(ui::Rect(0, 0, 320, 369), ui::TableViewStyle::Plain);
    mTableView->separatorStyle = ui::CellSeparatorStyle::None;
    mTableView->setBackgroundColor(ui::Color::clear());
    mTableView->showsVerticalScrollIndicator = true;
    mTableView->setDataSource(me);
    mTableView->setTableDelegate(me);
    contentLayerView->addSubview(mTableView);
    auto left = std::make_shared<ui::SwipeGestureRecognizer>();
    left->direction = ui::SwipeLeft;
    left->addTarget(me, &NetBoxShowListViewController::swipeLeft);
    mTableView->addGestureRecognizer(left);
    auto right = std::make_shared<ui::SwipeGestureRecognizer>();
    right->direction = ui::SwipeRight;
    right->addTarget(me, &NetBoxShowListViewController::swipeRight);
    mTableView->addGestureRecognizer(right);
    mRefreshView = RefreshView::init();
    // The table belongs to this page, so its scroll events arrive here and are passed on to the
    // refresh view by the scroll methods at the end.
    mRefreshView->setupWithOwner(mTableView, me);

    mCurFilePath.clear();
    mAllFileSet.clear();
    // Runs after the table has its data source and the refresh view exists, since it reloads the
    // table and isBusy() asks the refresh view.
    updateFileList();

    mNormalBtnView = ui::View::create(ui::Rect(0, 418, 320, 42));
    mNormalBtnView->setBackgroundColor(ui::Color::clear());
    view()->addSubview(mNormalBtnView);
    // The three frames join without gaps: 5.5 + 101 = 106.5, 106.5 + 107 = 213.5, and 213.5 + 101
    // = 314.5. A changed width has to be carried on to the next x.
    const struct {
        ui::Rect frame;
        const char* normal;
        const char* hover;
        void (NetBoxShowListViewController::*action)();
    } bottom[] = {
        {ui::Rect(5.5, 0, 101, 41), "btn_upload.png", "btn_upload_h.png", &NetBoxShowListViewController::uploadTap},
        {ui::Rect(106.5, -0.5, 107, 41), "btn_mkdir.png", "btn_mkdir_h.png", &NetBoxShowListViewController::makeDirTap},
        {ui::Rect(213.5, 0, 101, 41), "btn_uploadlist.png", "btn_uploadlist_h.png",
         &NetBoxShowListViewController::uploadListTap},
    };
    for (auto& b : bottom) {
        auto button = ui::Button::create(b.frame);
        button->setBackgroundColor(ui::Color::clear());
        button->setImageNamed(b.normal, ui::Normal);
        button->setImageNamed(b.hover, ui::Highlighted);
        button->addTarget(me, b.action, ui::TouchUpInside);
        mNormalBtnView->addSubview(button);
    }

    // Transparent and added after the icon, it makes the middle of the title tappable; in a bar
    // 320 wide it spans 120 to 200 and so covers the arrow at 178, which takes no touches itself.
    auto titleButton = ui::Button::create(ui::Rect(0, 0, 80, 44));
    titleButton->setCenter(ui::Point{titleLayerView->bounds().size.width / 2, titleHeight / 2});
    titleButton->setBackgroundColor(ui::Color::clear());
    titleButton->addTarget(me, &NetBoxShowListViewController::titleTap, ui::TouchUpInside);
    titleLayerView->addSubview(titleButton);
}

void NetBoxShowListViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    // The request is cancelled before the lists go. With mCurFileList empty afterwards,
    // numberOfRows gives 0 and getUserFileListRet drops an answer that still arrives.
    if (mRequestId != 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(mRequestId));
    mRequestId = 0;
    mEditBtnView.reset();
    mNormalBtnView.reset();
    mEditSendBtn.reset();
    mEditDeleteBtn.reset();
    mEditSelectBtn.reset();
    mEditWorkBtn.reset();
    mTransferBtn.reset();
    mTitleIconImage.reset();
    mCurFileList.reset();
    mRefreshView.reset();
    mTitleView.reset();
    // The device panel is told that it is disappearing while it still exists; only then is it
    // released.
    if (mTransferSendDevListViewPlugController) mTransferSendDevListViewPlugController->OutsideviewWillDisappear();
    mTransferSendDevListViewPlugController.reset();
    mMoreInfoCell.reset();
    mTableView.reset();
    mCurFilePath.clear();
    mAllFileSet.clear();
    mEdittingFileSelectedList.clear();
    mEdittingAllSelectedList.clear();
    mErrMessageLabel.reset();
    mTempArrayForSaveFolder.clear();
    hasSaveFolderList = false;
    isEditting = false;
    // viewDidLoad registers the observers anew, so any left here would run twice after the view is
    // loaded again.
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- Listing ----

bool NetBoxShowListViewController::isBusy() const {
    // Each term is one way a listing shows itself: the activity indicator for the root or a
    // folder, the refresh view for a reload, the last row for a further page. Methods that begin a
    // listing must test this before they switch on their own indicator, or they would block
    // themselves.
    return isLoading || (mRefreshView && mRefreshView->isLoading()) || (mMoreInfoCell && mMoreInfoCell->isWaiting);
}

// No value means there is no list at all; the root is "/". Deeper down the path comes from the
// last folder entered: mPath "/docs" and name "2012" give "/docs/2012". The folder must therefore
// be on mCurFilePath before its listing is asked for.
std::optional<std::string> NetBoxShowListViewController::getFilePath() const {
    if (!mCurFileList) return std::nullopt;
    if (mCurFilePath.empty()) return std::string("/");
    return cloudPathOf(*mCurFilePath.back());
}

// The last row stands for "more" or "no more". An empty list with nothing remaining has none,
// which leaves the table to the message label.
bool NetBoxShowListViewController::isMoreCellNeedShow() const {
    return mCurFileList && (!mCurFileList->mFileList.empty() || mCurFileList->isRemain);
}

// Holds just one level below the root; a folder of the same name further down is listed like an
// ordinary one.
bool NetBoxShowListViewController::inFavouritesFolder() const {
    return mCurFilePath.size() == 1 && mCurFilePath.back()->mFileName == kFavouritesFolder;
}

void NetBoxShowListViewController::updateFileList() {
    if (isBusy()) return;
    mCurFilePath.clear();
    mAllFileSet.clear();
    // getFileList counts up the page number of mCurFileList, so the new list has to be in place
    // first. Pushing it onto the emptied stack restores the rule of one more list than folders:
    // one list, no folder.
    mCurFileList = FileListItem::init();
    mAllFileSet.push_back(mCurFileList);
    mGetFileListType = 0;
    showFileList();
    showActivity();
    getFileList();
}

void NetBoxShowListViewController::refreshCurList() {
    if (isBusy() || !mCurFileList) return;
    mCurFileList->mFileList.clear();
    // Page numbers start at 1 and getFileList adds one before it asks, so 0 makes it fetch the
    // first page again. The list object stays the same, and with it the place in mAllFileSet.
    mCurFileList->mCurPageNumber = 0;
    mGetFileListType = 0;
    showFileList();
    if (mRefreshView) mRefreshView->startLoading();
    getFileList();
}

// The caller has already pushed the folder onto mCurFilePath and checked isBusy(). If this
// returned early after such a push, path and lists would no longer match. Entering a folder from
// the root gives one folder and two lists.
void NetBoxShowListViewController::gotoSubFolder() {
    if (isBusy()) return;
    mCurFileList = FileListItem::init();
    mAllFileSet.push_back(mCurFileList);
    mGetFileListType = 2;
    showFileList();
    showActivity();
    getFileList();
}

// cellForRow posts this each time it builds the last row, so it can be called more often than
// needed; calls that find the page busy or nothing remaining do nothing.
void NetBoxShowListViewController::getMoreFile() {
    if (isBusy() || !mCurFileList || !mCurFileList->isRemain) return;
    mGetFileListType = 1;
    if (mMoreInfoCell) mMoreInfoCell->beginWait();
    getFileList();
}

void NetBoxShowListViewController::getFileList() {
    // Being offline is handled before the page number is raised, so a later try asks for the same
    // page. The callers have already switched on their indicator, hence stopAllActivity.
    if (KVAppContext::currentNetStatus() == 0) {
        auto alert = KVAlertView::initWithTitle(std::nullopt, "网络错误,请检查网络", {}, "确定", std::nullopt);
        alert->show();
        alert->setTag(3);
        stopAllActivity();
        return;
    }
    hideErrMessage();
    // The number is raised before the answer is known: 2 becomes 3 and page 3 is requested.
    // Whoever ends the request without a result while keeping the list must take it back, as
    // getUserFileListRet and onApplicationWillResignActive do.
    mCurFileList->mCurPageNumber += 1;
    // Remembers for whom the page was requested; getUserFileListRet compares it with the user
    // logged in when the answer comes.
    mListedUser = CKSystem::getUserId();
    mRequestId = cloud::CkFeedBox::instance().getUserFileListWithPageNo(
        mListedUser.value_or(""), getFilePath().value_or("/"), mCurFileList->mCurPageNumber, {}, self());
}

// Tests each indicator before ending it, so it can be called when none or just one is running.
// Afterwards the next listing can pass isBusy().
void NetBoxShowListViewController::stopAllActivity() {
    if (isLoading) hideActivity();
    if (mRefreshView && mRefreshView->isLoading()) mRefreshView->stopLoading();
    if (mMoreInfoCell && mMoreInfoCell->isWaiting) mMoreInfoCell->endWait();
}

void NetBoxShowListViewController::showErrMessage(const std::string& text) {
    if (!mTableView) return;
    if (!mErrMessageLabel) {
        mErrMessageLabel = ui::Label::create(ui::Rect(0, 0, 320, 25));
        mErrMessageLabel->setTextAlignment(ui::TextAlignment::Center);
        mErrMessageLabel->setBackgroundColor(ui::Color::clear());
        mErrMessageLabel->setFont(ui::Font::system(13));
        mErrMessageLabel->setAlpha(0.5);
    }
    auto b = mTableView->frame();
    // The label is a child of the table, so its centre uses the table's size without its origin:
    // for 320 by 369 that is (160, 184.5).
    mErrMessageLabel->setCenter(ui::Point{b.size.width / 2, b.size.height / 2});
    mErrMessageLabel->setText(text);
    mErrMessageLabel->setHidden(false);
    if (mErrMessageLabel->superview() != mTableView) mTableView->addSubview(mErrMessageLabel);
}

void NetBoxShowListViewController::hideErrMessage() {
    if (!mErrMessageLabel) return;
    mErrMessageLabel->setHidden(true);
    mErrMessageLabel->setText("");
}

void NetBoxShowListViewController::showFileList() {
    if (mTableView) mTableView->reloadData();
}

// Takes in one page. Code 0 and code 404 both count as an answer: a 404 without a list adds
// nothing, so an empty folder shows the "empty" message and one with rows keeps them and stops
// paging. Any other code shows the failure message and leaves the rows as they were.
void NetBoxShowListViewController::getUserFileListRet(std::shared_ptr<cloud::CkFileList> list, int32_t retCode,
                                                      const std::any&, int32_t taskId) {
    // The id is cleared only by the answer to the current request; an older answer must not make a
    // newer request impossible to cancel.
    if (taskId == mRequestId) mRequestId = 0;
    // A listing asked for by someone who is no longer the logged-in user is dropped.
    if (mListedUser != CKSystem::getUserId() || !mCurFileList) {
        stopAllActivity();
        return;
    }
    // Assumes the end until a list proves otherwise. After a failure this also keeps the reload
    // below from posting getMoreFile again and again; a refresh starts over at page 1.
    mCurFileList->isRemain = false;
    if (retCode != 0 && retCode != 404) {
        showErrMessage("获取数据失败");
        // Takes back the step made in getFileList, so that the number again names the last page
        // received.
        mCurFileList->mCurPageNumber -= 1;
    } else {
        if (list) {
            // In this folder only ".url" entries become rows. The others wait in
            // mTempArrayForSaveFolder, which lives on between pages, because a favourite and the
            // entry that gives its picture may arrive on different pages.
            if (inFavouritesFolder()) {
                hasSaveFolderList = true;
                for (auto& f : list->mFileList) {
                    if (!f) continue;
                    if (isWebFavourite(*f)) mCurFileList->mFileList.push_back(f);
                    else mTempArrayForSaveFolder.push_back(f);
                }
                mergeSaveFolderList();
            } else {
                for (auto& f : list->mFileList) {
                    if (!f) continue;
                    // The relay folder is left out at the root only; an entry of that name further
                    // down is shown.
                    if (depth() == 0 && f->mFileName == kRelayFolder) continue;
                    mCurFileList->mFileList.push_back(f);
                }
            }
            // Paging ends once the page asked for is at or past the folder's page count.
            mCurFileList->isRemain = mCurFileList->mCurPageNumber < list->mPageNum;
        }
        if (mCurFileList->mFileList.empty()) {
            showErrMessage("文件列表为空");
            mCurFileList->isRemain = false;
        }
    }
    showFileList();
    // The reload comes first, but the getMoreFile it may cause is posted and runs after this line,
    // when the page is no longer busy.
    stopAllActivity();
}

// ---- Rows ----

NetBoxShowListViewController::CkFilePtr NetBoxShowListViewController::entryAtRow(int row) const {
    if (!mCurFileList) return nullptr;
    // Below the root, row 0 is the back row, so row 3 is entry 2. The back row gives -1 and the
    // last row gives the list's size; both fail the range check and yield null.
    const int index = depth() > 0 ? row - 1 : row;
    if (index < 0 || index >= static_cast<int>(mCurFileList->mFileList.size())) return nullptr;
    return mCurFileList->mFileList[static_cast<size_t>(index)];
}

// Back row, entries, last row: three entries in a subfolder make 1 + 3 + 1 = 5. heightForRow and
// cellForRow rely on the same order, so a new kind of row must be added to all three, and to
// entryAtRow and didSelectRow.
int NetBoxShowListViewController::numberOfRows(ui::TableView&, int) {
    if (!mCurFileList) return 0;
    return (depth() > 0 ? 1 : 0) + static_cast<int>(mCurFileList->mFileList.size()) + (isMoreCellNeedShow() ? 1 : 0);
}

// With three entries below the root, row 0 is 50 high, rows 1 to 3 are 66 and row 4, the last, is
// 50.
double NetBoxShowListViewController::heightForRow(ui::TableView&, ui::IndexPath path) {
    const int n = mCurFileList ? static_cast<int>(mCurFileList->mFileList.size()) : 0;
    const int back = depth() > 0 ? 1 : 0;
    if (back && path.row == 0) return 50;
    if (path.row >= back && path.row < back + n) return 66;
    if (path.row == back + n) return 50;
    return 70;
}

// Picks the kind of cell by position: back row, then entries, then the last row. mCurFileList is
// used without a test because numberOfRows reports no rows when it is null.
std::shared_ptr<ui::TableViewCell> NetBoxShowListViewController::cellForRow(ui::TableView& tv, ui::IndexPath path) {
    const int n = static_cast<int>(mCurFileList->mFileList.size());
    const int back = depth() > 0 ? 1 : 0;
    if (back && path.row == 0) {
        auto cell = std::dynamic_pointer_cast<NetBoxFileListTableViewBackCell>(tv.dequeueReusableCell("VantrelFileListBackCell"));
        if (!cell) {
            cell = NetBoxFileListTableViewBackCell::initWithStyle(ui::TableViewCellStyle::Default, "VantrelFileListBackCell");
            cell->makeUI();
        }
        cell->mBackgroundView->setBackgroundColor(ui::Color::whiteColor());
        cell->mSeparateLine->setHidden(n == 0);
        return cell;
    }
    if (path.row >= back + n) {
        // This cell is kept in a member instead of being fetched anew, since isBusy(), getMoreFile
        // and stopAllActivity all work on its waiting state.
        if (!mMoreInfoCell) {
            mMoreInfoCell = std::dynamic_pointer_cast<NetBoxFileListTableViewMoreInfoCell>(
                tv.dequeueReusableCell("VantrelFileListMoreCell"));
            if (!mMoreInfoCell)
                mMoreInfoCell = NetBoxFileListTableViewMoreInfoCell::initWithStyle(ui::TableViewCellStyle::Default,
                                                                                   "VantrelFileListMoreCell");
        }
        if (mCurFileList->isRemain) {
            mMoreInfoCell->makeNormalUI();
            // The next page is fetched as soon as the row shows (never for the empty root while
            // its first page loads).
            if (path.row != 0) {
                std::weak_ptr<NetBoxShowListViewController> weak = self();
                // Posted, not called directly: during the reload in getUserFileListRet the
                // indicators are still on, and a direct call would be turned away by isBusy(). In
                // a folder just entered the reverse holds: the activity indicator is on by the
                // time this runs, so page 1 is not requested twice.
                core::RunLoop::main().post([weak] {
                    if (auto s = weak.lock()) s->getMoreFile();
                });
            }
        } else if (n > 0) {
            mMoreInfoCell->makeNomoreUI();
        }
        return mMoreInfoCell;
    }
    auto entry = mCurFileList->mFileList[static_cast<size_t>(path.row - back)];
    std::shared_ptr<NetBoxFileListTableViewCell> cell;
    // Type 2 marks a folder, here as in cellCilck. The two kinds have separate reuse identifiers,
    // so a reused cell already has the right layout and makeUI is needed for new cells only.
    if (entry->mType == 2) {
        auto folder = std::dynamic_pointer_cast<NetBoxFileListTableViewFolderCell>(
            tv.dequeueReusableCell("VantrelFileListFolderCell"));
        if (!folder) {
            folder = NetBoxFileListTableViewFolderCell::initWithStyle(ui::TableViewCellStyle::Default,
                                                                      "VantrelFileListFolderCell");
            folder->setMTableViewCellSelectedStateChangeDelegate(self());
            folder->makeUI();
        }
        // The special icon is given at the root only, so a deeper folder with the album's name
        // gets the ordinary one.
        folder->mImageView->setImageNamed(depth() == 0 && entry->mFileName == kAlbumFolder ? "icon_folder_c.png"
                                                                                            : "icon_folder.png");
        // Set on every pass, because a reused cell still carries the edit state and the tick of
        // the entry it showed before.
        folder->setState(isEditting, isFileSelected(entry));
        folder->setMFile(entry);
        folder->mNameLabel->setText(entry->mFileName);
        cell = folder;
    } else {
        // Nodes of any type but folders show as files.
        auto file = std::dynamic_pointer_cast<NetBoxFileListTableViewFileCell>(
            tv.dequeueReusableCell("VantrelFileListFileCell"));
        if (!file) {
            file = NetBoxFileListTableViewFileCell::initWithStyle(ui::TableViewCellStyle::Default,
                                                                  "VantrelFileListFileCell");
            file->setMTableViewCellSelectedStateChangeDelegate(self());
            file->makeUI();
        }
        file->setState(isEditting, isFileSelected(entry));
        file->setMFile(entry);
        file->mNameLabel->setText(entry->mFileName);
        file->mFilesizeLabel->setText(kv_common::formatFileSizeToString(entry->mFileSize).value_or(""));
        file->downloadThumbImage();
        cell = file;
    }
    // The last entry casts the list's shadow: with three entries and a back row that is row 3. The
    // shadow starts at y = 66, the height of the row, and so falls on the row below.
    if (path.row == n - 1 + back) {
        if (!cell->mShadowView) {
            cell->mShadowView = ui::ImageView::create(ui::Rect(8, 66, 304, 9.5));
            cell->mShadowView->setImageNamed("local_content_shadow.png");
            cell->mShadowView->setBackgroundColor(ui::Color::clear());
            cell->mShadowView->setUserInteractionEnabled(false);
            cell->contentView()->addSubview(cell->mShadowView);
        }
        cell->mShadowView->setHidden(false);
        cell->mSeparateLine->setHidden(true);
    } else {
        // A reused cell may have been the last entry before, so its shadow has to be hidden and
        // its line shown again.
        if (cell->mShadowView) cell->mShadowView->setHidden(true);
        cell->mSeparateLine->setHidden(false);
    }
    return cell;
}

std::optional<ui::IndexPath> NetBoxShowListViewController::willSelectRow(ui::TableView&, ui::IndexPath path) {
    return path;
}

void NetBoxShowListViewController::didSelectRow(ui::TableView& tv, ui::IndexPath path) {
    tv.deselectRow(path);
    // While editing, or while a listing runs, a tap opens nothing. Taps on the last row also end
    // without effect, since neither branch below covers it.
    if (isEditting || isBusy()) return;
    hideErrMessage();
    const int n = static_cast<int>(mCurFileList->mFileList.size());
    const int back = depth() > 0 ? 1 : 0;
    auto cell = tv.cellForRow(path);
    std::weak_ptr<NetBoxShowListViewController> weak = self();
    if (back && path.row == 0) {
        auto backCell = std::dynamic_pointer_cast<NetBoxFileListTableViewBackCell>(cell);
        if (backCell) backCell->mBackgroundView->setBackgroundColor(highlightColor());
        // The delay leaves the highlight visible before the page changes. Passing this as owner
        // lets the destructor cancel the call, and the weak pointer covers a page that is gone;
        // the cell itself is held until then.
        core::RunLoop::main().postDelayed(kOpenDelay, this, [weak, cell] {
            if (auto s = weak.lock()) s->backCellCilck(cell);
        });
        return;
    }
    if (path.row >= back && path.row < back + n) {
        auto entryCell = std::dynamic_pointer_cast<NetBoxFileListTableViewCell>(cell);
        if (!entryCell) return;
        entryCell->mSelectView->setBackgroundColor(highlightColor());
        core::RunLoop::main().postDelayed(kOpenDelay, this, [weak, entryCell] {
            if (auto s = weak.lock()) s->cellCilck(entryCell);
        });
    }
}

void NetBoxShowListViewController::backCellCilck(const std::shared_ptr<ui::TableViewCell>& cell) {
    if (auto backCell = std::dynamic_pointer_cast<NetBoxFileListTableViewBackCell>(cell))
        backCell->mBackgroundView->setBackgroundColor(ui::Color::whiteColor());
    // No isBusy() test is needed here as it is for entering a folder: gotoPrevView cancels a
    // running request and stops the indicators itself.
    gotoPrevView();
}

// Tries the ways to open an entry in a fixed order: folder, web favourite, built-in viewer, copy
// already on the device, download. Each branch that applies returns, so a format with a viewer is
// not downloaded here for another application.
void NetBoxShowListViewController::cellCilck(const std::shared_ptr<NetBoxFileListTableViewCell>& cell) {
    if (cell->mSelectView) cell->mSelectView->setBackgroundColor(ui::Color::whiteColor());
    auto entry = cell->mFile;
    if (!entry) return;
    if (entry->mType == 2) {
        // The row opens 0.15 s after its tap: a second tap, or a page that began to load
        // meanwhile, may have made the page busy. The folder goes on the path only with its list.
        if (isEditting || isBusy()) return;
        mCurFilePath.push_back(entry);
        gotoSubFolder();
        return;
    }
    const std::string userId = CKSystem::getUserId().value_or("");
    const std::string cloudPath = cloudPathOf(*entry);
    auto files = cloud::CkFileManager::manager();
    if (inFavouritesFolder()) {
        // A favourite is a small file holding an address, so it needs its local copy. If that is
        // missing or cannot be decoded, a download is started and the alert asks the user to try
        // later; the next tap looks for the copy again.
        if (files->isUserFilePathExist(userId, cloudPath)) {
            auto local = files->getUserFilePath(userId, cloudPath);
            if (local && decodeUrl(*local) == 0) return;
        }
        cloud::CkTaskManager::startDownloadTaskByUrl(entry->mDownloadUrl, cloudPath, userId, self());
        KVAlertView::initWithTitle(std::nullopt, "获取网址信息失败,请稍后再试", {}, "确定", std::nullopt)->show();
        return;
    }
    // An installed factory replaces FileConsumer completely: when it returns null, FileConsumer is
    // not asked, and the entry goes on to the local copy or the download.
    auto& factory = viewerFactory();
    if (auto viewer = factory ? factory(entry, mCurFileList->mFileList)
                              : std::shared_ptr<ui::ViewController>(
                                    FileConsumer::fileConsumerWithFileItem(entry, mCurFileList->mFileList))) {
        if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(viewer, true);
        return;
    }
    if (files->isUserFilePathExist(userId, cloudPath)) {
        if (auto local = files->getUserFilePath(userId, cloudPath)) {
            openLocalFileWithOtherApp(*local);
            return;
        }
    }
    auto panel = DownloadView::initWithUrl(entry->mDownloadUrl, cloudPath);
    // The panel reports back through DownloadCallBackWithStatus, which opens the file or shows the
    // failure.
    panel->setMDelegate(self());
    view()->addSubview(panel);
}

void NetBoxShowListViewController::DownloadCallBackWithStatus(int status, const std::optional<std::string>& path) {
    // Success needs both status 1 and a usable path; every other combination ends in the alert.
    if (status == 1 && path && !path->empty()) {
        openLocalFileWithOtherApp(*path);
        return;
    }
    KVAlertView::initWithTitle(std::nullopt, "下载失败,请重试", {}, "确定", std::nullopt)->show();
}

void NetBoxShowListViewController::openLocalFileWithOtherApp(const std::string& path) {
    if (path.empty()) return;
    // Held in a member because the controller has to outlive this call while its menu is on
    // screen. The next file replaces it.
    mUIDocumentInteractionController = ui::DocumentInteractionController::interactionControllerWithURL("file://" + path);
    mUIDocumentInteractionController->setDelegate(self());
    auto window = KQUIManager::applicationWindow();
    // A false result means no menu could be shown, and the sheet tells the user that no
    // application opens the file.
    if (!mUIDocumentInteractionController->presentOpenInMenuFromRect(ui::Rect(), window.get(), true)) {
        auto sheet = ui::ActionSheet::create("没有程序可以打开此文件", {}, "确定");
        sheet->showInView(window.get());
    }
}

// Drops one folder and its list together: from two folders and three lists to one and two. The
// parent's list is shown as it was left, with its rows and page number, and without a new request.
// The root's list is never popped.
void NetBoxShowListViewController::gotoPrevView() {
    if (mRequestId != 0) {
        cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(mRequestId));
        mRequestId = 0;
    }
    stopAllActivity();
    hideErrMessage();
    if (!mCurFilePath.empty()) mCurFilePath.pop_back();
    else KV_LOG("gotoPrevView: no folder to leave");
    if (mAllFileSet.size() > 1) {
        mAllFileSet.pop_back();
        mCurFileList = mAllFileSet.back();
    } else {
        KV_LOG("gotoPrevView: no list to go back to");
    }
    // The selection refers to entries of the folder just left, so it is emptied although edit mode
    // goes on.
    if (isEditting) {
        mEdittingAllSelectedList.clear();
        mEdittingFileSelectedList.clear();
        updateEdittingView();
    }
    // Unmatched entries matter only inside the favourites folder; kept any longer, they could be
    // paired with favourites on the next visit.
    if (!inFavouritesFolder()) {
        mTempArrayForSaveFolder.clear();
        hasSaveFolderList = false;
    }
    showFileList();
}

void NetBoxShowListViewController::clearForLogout() {
    if (mRequestId != 0) cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(mRequestId));
    mRequestId = 0;
    stopAllActivity();
    hideErrMessage();
    if (mTitleView) mTitleView->setHidden(true);
    // Goes through the handler of the edit button, so buttons and rows change just as they do on a
    // tap.
    if (isEditting && mEditWorkBtn) changeTableViewState(*mEditWorkBtn);
    mCurFilePath.clear();
    mAllFileSet.clear();
    mTempArrayForSaveFolder.clear();
    mCurFileList = FileListItem::init();
    // With no rows and nothing remaining, isMoreCellNeedShow is false: the table stays blank and
    // no row can trigger a fetch until someone logs in.
    mCurFileList->isRemain = false;
    mAllFileSet.push_back(mCurFileList);
    showFileList();
}

void NetBoxShowListViewController::gotoHomeView() {
    if (mRequestId != 0) {
        cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(mRequestId));
        mRequestId = 0;
        stopAllActivity();
    }
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

// ---- Web favourites ----

void NetBoxShowListViewController::mergeSaveFolderList() {
    // Pairs favourites with waiting entries by name without extension: "news.url" takes its
    // picture from "news.png". The entry's own thumbnail address is preferred and its download
    // address used otherwise; if several entries match, the last one wins.
    if (!mTempArrayForSaveFolder.empty()) {
        std::vector<bool> marked(mTempArrayForSaveFolder.size(), false);
        for (auto& favourite : mCurFileList->mFileList) {
            if (favourite->mFileName.empty()) continue;
            const std::string key = withoutExtension(favourite->mFileName);
            for (size_t i = 0; i < mTempArrayForSaveFolder.size(); ++i) {
                auto& entry = mTempArrayForSaveFolder[i];
                if (entry->mFileName.empty() || withoutExtension(entry->mFileName) != key) continue;
                favourite->mThumbUrl = entry->mThumbUrl.empty() ? entry->mDownloadUrl : entry->mThumbUrl;
                // Marked, not removed at once, so one entry can still serve another favourite with
                // the same base name and the indices stay valid during the loop.
                marked[i] = true;
            }
        }
        std::vector<CkFilePtr> left;
        for (size_t i = 0; i < mTempArrayForSaveFolder.size(); ++i)
            if (!marked[i]) left.push_back(mTempArrayForSaveFolder[i]);
        // What found no partner stays for the following pages.
        mTempArrayForSaveFolder = std::move(left);
    }
    const std::string userId = CKSystem::getUserId().value_or("");
    auto files = cloud::CkFileManager::manager();
    // Fetches the favourites' files ahead of time, so that a later tap can read the address from
    // the local copy. Entries already stored or without a download address are skipped.
    for (auto& entry : mCurFileList->mFileList) {
        if (entry->mDownloadUrl.empty()) continue;
        const std::string cloudPath = cloudPathOf(*entry);
        if (files->isUserFilePathExist(userId, cloudPath)) continue;
        cloud::CkTaskManager::startDownloadTaskByUrl(entry->mDownloadUrl, cloudPath, userId, self());
    }
}

// Returns 0 once the address has been passed on for opening and -1 in every other case, which
// cellCilck answers with a new download.
int NetBoxShowListViewController::decodeUrl(const std::string& localPath) {
    static bool busy = false;
    if (busy) return -1;
    busy = true;
    // Resets the flag on every way out, including the early returns; without it one unreadable
    // file would block all later favourites.
    struct Clear {
        ~Clear() { busy = false; }
    } clear;
    auto bytes = core::files::readFile(localPath);
    if (!bytes) return -1;
    const std::string text(bytes->begin(), bytes->end());
    auto at = text.find("URL=");
    if (at == std::string::npos) return -1;
    std::string rest = text.substr(at + 4);
    if (rest.empty()) return -1;
    // Without a line feed find gives npos and substr takes the whole rest. A carriage return from
    // Windows line ends is cut off next, so that it does not become part of the address.
    std::string line = rest.substr(0, rest.find('\n'));
    if (auto cr = line.find('\r'); cr != std::string::npos) line.resize(cr);
    // Only web addresses leave the application.
    const std::string scheme = lower(line.substr(0, line.find(':')));
    // The colon is tested separately because a line reading just "http" would otherwise pass as
    // its own scheme. The scheme was put in lower case, so "HTTP:" is accepted too.
    if (line.find(':') == std::string::npos || (scheme != "http" && scheme != "https")) return -1;
    ui::Application::shared().openURL(line);
    return 0;
}

// Nothing waits for this result: cellCilck and mergeSaveFolderList look for the stored file each
// time.
void NetBoxShowListViewController::onDownloadCompleted(uint32_t taskId, int32_t errCode) {
    KV_LOG("favourite download %u ended: %d", taskId, errCode);
}

// ---- Other pages, the title view, the side menu ----

void NetBoxShowListViewController::pushWithPageTransition(const std::shared_ptr<ui::ViewController>& page) {
    KQUIManager::pushFromTop(page, 0.4);
}

void NetBoxShowListViewController::uploadTap() {
    auto page = ui::makeController<NetBoxUploadViewController>();
    page->setMFolderPath(getFilePath().value_or("/"));
    pushWithPageTransition(page);
}

void NetBoxShowListViewController::makeDirTap() {
    auto page = ui::makeController<NetBoxMakeDirViewController>();
    // The new folder is to be made in the folder on show; when that succeeds,
    // MakeDirSucceedCallBack lists the same folder again.
    page->mFilePath = getFilePath();
    page->mDelegate = std::static_pointer_cast<MakeDirDelegate>(self());
    pushWithPageTransition(page);
}

void NetBoxShowListViewController::uploadListTap() {
    auto page = UploadTaskView::init();
    page->startPresentation();
    pushWithPageTransition(page);
}

void NetBoxShowListViewController::titleTap() {
    // Built on the first tap and then only hidden and shown, so its figures are brought up to date
    // on each opening.
    if (!mTitleView) {
        mTitleView = NetBoxShowListTitleView::initWithFrame(ui::Rect(0, 0, 320, 460));
        mTitleView->makeUI();
        mTitleView->setMDelegate(std::static_pointer_cast<NetBoxShowListTitleViewDelegate>(self()));
        mTitleView->setClipsToBounds(true);
        view()->addSubview(mTitleView);
    }
    // 4.71 radians is about three quarters of a turn (270 degrees); titleViewDidHidden turns the
    // icon back to 0.
    mTitleIconImage->setTransform(ui::AffineTransform::rotation(4.71));
    mTitleView->setHidden(false);
    // The download and device panels may have been added to the root view since, and would
    // otherwise lie above it.
    view()->bringSubviewToFront(mTitleView);
    mTitleView->updateVantrelInfo();
}

void NetBoxShowListViewController::titleViewDidHidden() {
    if (mTitleIconImage) mTitleIconImage->setTransform(ui::AffineTransform::rotation(0));
}

void NetBoxShowListViewController::transferTap() {
    if (!mTransferSendDevListViewPlugController) {
        mTransferSendDevListViewPlugController = SendTargetPickers::makeDevicePanel();
        mTransferSendDevListViewPlugController->toSendFileList.mFileType = 0;
        mTransferSendDevListViewPlugController->delegate =
            std::static_pointer_cast<TransferSendDevListViewPlugDelegate>(self());
        // The panel waits just right of the screen, in the second half of the 640 wide root view.
        mTransferSendDevListViewPlugController->view()->setFrame(ui::Rect(320, 0, 320, 460));
        view()->addSubview(mTransferSendDevListViewPlugController->view());
    }
    double targetX = 0;
    // The root view's x tells whether the panel is open, so one button serves both ways. Opening
    // moves the view to -273: the panel's left edge comes to 320 - 273 = 47, and a strip of 47
    // points of the list stays visible.
    if (view()->frame().origin.x != 0) {
        mTransferSendDevListViewPlugController->OutsideviewWillDisappear();
    } else {
        mTransferSendDevListViewPlugController->OutsideviewWillAppear();
        targetX = -273;
    }
    auto v = view();
    const ui::Rect target(targetX, 0, 640, 460);
    ui::Animation::animate(0.25, [v, target] { v->setFrame(target); }, nullptr, 0, ui::AnimationCurve::EaseInOut);
}

// The side menu belongs to the root container.
void NetBoxShowListViewController::menuBtnTap() {
    if (auto root = KVRootContainer::shared()) root->menuAction(true);
}

void NetBoxShowListViewController::swipeRight() {
    // Both swipes make the same call as the menu button; the isTabbarShowing test gives each its
    // direction, so a right swipe does nothing while the menu is showing and a left swipe nothing
    // while it is not.
    if (auto root = KVRootContainer::shared(); root && !root->isTabbarShowing()) root->menuAction(true);
}

void NetBoxShowListViewController::swipeLeft() {
    if (auto root = KVRootContainer::shared(); root && root->isTabbarShowing()) root->menuAction(true);
}

void NetBoxShowListViewController::onApplicationWillResignActive() {
    if (mRequestId == 0) return;
    cloud::CkFeedBox::instance().cancel(static_cast<uint32_t>(mRequestId));
    mRequestId = 0;
    stopAllActivity();
    // The cancelled page was never received: if page 3 was under way the number returns to 2, and
    // the next request asks for 3 again. The early return above keeps the number unchanged when
    // nothing was running.
    if (mCurFileList) mCurFileList->mCurPageNumber -= 1;
}

void NetBoxShowListViewController::refreshViewDidCallBack() { refreshCurList(); }

void NetBoxShowListViewController::MakeDirSucceedCallBack() { refreshCurList(); }

void NetBoxShowListViewController::scrollViewWillBeginDragging(ui::ScrollView& sv) {
    if (mRefreshView) mRefreshView->scrollViewWillBeginDragging(sv);
}
void NetBoxShowListViewController::scrollViewDidScroll(ui::ScrollView& sv) {
    if (mRefreshView) mRefreshView->scrollViewDidScroll(sv);
}
void NetBoxShowListViewController::scrollViewDidEndDragging(ui::ScrollView& sv, bool willDecelerate) {
    if (mRefreshView) mRefreshView->scrollViewDidEndDragging(sv, willDecelerate);
}
