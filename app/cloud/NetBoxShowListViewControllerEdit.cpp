// The net-box page's edit mode: entering and leaving it from the title bar, selecting entries,
// deleting them from the net box and handing the selected files to the send picker.
#include <algorithm>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/cloud/NetBoxShowListViewController.h"
#include "app/model/SendTargetPickers.h"
#include "cloud/protocol/CkFeedBox.h"
#include "lan/processor/LwShakeFile.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

namespace {

// Removes every element equal to the value, and changes nothing when there is none. For the shared
// pointers kept here, equal means the same object, so another entry with the same path stays.
template <class List, class T>
void eraseValue(List& list, const T& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

void setBackgrounds(ui::Button& b, const char* normal, const char* hover) {
    b.setBackgroundImageNamed(normal, ui::Normal);
    b.setBackgroundImageNamed(hover, ui::Highlighted);
}

}  // namespace

// Toggles edit mode for two buttons, and the sender decides which kind of mode starts:
// mEditWorkBtn starts delete mode, another control starts send mode. The choice is kept as the tag
// of mEditWorkBtn, 1 for delete and 0 otherwise, and showEdittingView and selectBtnTap read it
// there. The tag must therefore be set before showEdittingView is called.
void NetBoxShowListViewController::changeTableViewState(ui::Control& sender) {
    isEditting = !isEditting;
    mEditWorkBtn->setHidden(isEditting);
    mEditWorkBtn->setTag(&sender == mEditWorkBtn.get() ? static_cast<int>(isEditting) : 0);
    mTransferBtn->setTag(static_cast<int>(isEditting));
    if (isEditting) {
        showEdittingView();
        mTransferBtn->setImageNamed("button_exit_normal.png", ui::Normal);
        mTransferBtn->setImageNamed("button_exit_hover.png", ui::Highlighted);
        mEdittingAllSelectedList.clear();
        mEdittingFileSelectedList.clear();
    } else {
        mTransferBtn->setImageNamed("transfer_normal.png", ui::Normal);
        mTransferBtn->setImageNamed("transfer_hover.png", ui::Highlighted);
        // The bar's buttons outlive one edit session, so the select button goes back to its
        // select-all look and tag 0 here. Otherwise the next session would open with it offering
        // to unselect an empty selection.
        if (mEditSelectBtn) {
            setBackgrounds(*mEditSelectBtn, "local_all_select_normal.png", "local_all_select_hover.png");
            mEditSelectBtn->setTag(0);
        }
        hideEdittingView();
        mEdittingAllSelectedList.clear();
        mEdittingFileSelectedList.clear();
    }
    // Runs after the selection lists were cleared in either branch, so the counts on the buttons
    // fall back to empty titles before the rows are drawn again.
    updateEdittingView();
    showFileList();
}

// Builds the bar on first use and afterwards just shows it again. Send and delete share one frame,
// so exactly one of them may be visible, chosen by the tag of mEditWorkBtn. Both start disabled
// because nothing is selected yet; updateEdittingView enables them.
void NetBoxShowListViewController::showEdittingView() {
    auto me = self();
    if (!mEditBtnView) {
        mEditBtnView = ui::View::create(ui::Rect(0, 413, 320, 47));
        mEditBtnView->setBackgroundColor(ui::Color::gray());
        mEditBtnView->setHidden(true);
        view()->addSubview(mEditBtnView);
        mEditSendBtn = ui::Button::create(ui::Rect(4, 4, 244, 39.125));
        mEditSendBtn->setHidden(true);
        mEditSendBtn->titleLabel()->setFont(ui::Font::system(14));
        setBackgrounds(*mEditSendBtn, "local_transfer_normal.png", "local_transfer_hover.png");
        mEditSendBtn->addTarget(me, &NetBoxShowListViewController::editSend, ui::TouchUpInside);
        mEditBtnView->addSubview(mEditSendBtn);
        mEditDeleteBtn = ui::Button::create(ui::Rect(4, 4, 244, 39.125));
        mEditDeleteBtn->setHidden(true);
        mEditDeleteBtn->titleLabel()->setFont(ui::Font::system(14));
        setBackgrounds(*mEditDeleteBtn, "local_delete_normal.png", "local_delete_hover.png");
        mEditDeleteBtn->addTarget(me, &NetBoxShowListViewController::editDelete, ui::TouchUpInside);
        mEditBtnView->addSubview(mEditDeleteBtn);
        mEditSelectBtn = ui::Button::create(ui::Rect(253, 4, 63, 39.125));
        setBackgrounds(*mEditSelectBtn, "local_all_select_normal.png", "local_all_select_hover.png");
        mEditSelectBtn->addTarget(me, &NetBoxShowListViewController::selectBtnTap, ui::TouchUpInside);
        mEditBtnView->addSubview(mEditSelectBtn);
    }
    mEditBtnView->setHidden(false);
    view()->bringSubviewToFront(mEditBtnView);
    if (mNormalBtnView) mNormalBtnView->setHidden(true);
    mEditSendBtn->setEnabled(false);
    mEditDeleteBtn->setEnabled(false);
    const bool deleteMode = mEditWorkBtn->tag() == 1;
    mEditSendBtn->setHidden(deleteMode);
    mEditDeleteBtn->setHidden(!deleteMode);
    // With no listing or an empty one the button stays disabled. selectBtnTap relies on this, as
    // its select branch reads mCurFileList without testing it.
    mEditSelectBtn->setEnabled(mCurFileList && !mCurFileList->mFileList.empty());
}

void NetBoxShowListViewController::hideEdittingView() {
    if (mEditBtnView) mEditBtnView->setHidden(true);
    if (mNormalBtnView) mNormalBtnView->setHidden(false);
    mEdittingAllSelectedList.clear();
    mEdittingFileSelectedList.clear();
}

// Shows the selection sizes on the buttons and disables a button whose count is zero. With two
// files and one folder selected, delete shows 3 and send shows 2. Returns early while the bar has
// not been built.
void NetBoxShowListViewController::updateEdittingView() {
    if (!mEditDeleteBtn || !mEditSendBtn) return;
    const size_t all = mEdittingAllSelectedList.size();
    const size_t files = mEdittingFileSelectedList.size();
    mEditDeleteBtn->setEnabled(all > 0);
    mEditDeleteBtn->setTitle(all > 0 ? std::to_string(all) + "      " : std::string(), ui::Normal);
    mEditSendBtn->setEnabled(files > 0);
    mEditSendBtn->setTitle(files > 0 ? std::to_string(files) + "     " : std::string(), ui::Normal);
}

// The button's tag holds its state: 100 means the next tap clears the selection, another value
// means it selects. Selecting starts from empty lists, so entries ticked one by one before are not
// added twice.
void NetBoxShowListViewController::selectBtnTap(ui::Control&) {
    if (mEditSelectBtn->tag() == 100) {
        if (mCurFileList && !mCurFileList->mFileList.empty()) {
            mEdittingAllSelectedList.clear();
            mEdittingFileSelectedList.clear();
        }
        setBackgrounds(*mEditSelectBtn, "local_all_select_normal.png", "local_all_select_hover.png");
        mEditSelectBtn->setTag(0);
    } else {
        mEdittingAllSelectedList.clear();
        mEdittingFileSelectedList.clear();
        const bool deleteMode = mEditWorkBtn->tag() == 1;
        for (auto& entry : mCurFileList->mFileList) {
            // Entries of mType 1 are the sendable files and go into both lists. Others, such as
            // folders, are taken only in delete mode, so select-all in send mode leaves them out.
            // The file list thus stays a subset of the full list, which editSend depends on.
            if (entry->mType == 1) {
                mEdittingAllSelectedList.push_back(entry);
                mEdittingFileSelectedList.push_back(entry);
            } else if (deleteMode) {
                mEdittingAllSelectedList.push_back(entry);
            }
        }
        setBackgrounds(*mEditSelectBtn, "local_all_unselect_normal.png", "local_all_unselect_hover.png");
        mEditSelectBtn->setTag(100);
    }
    updateEdittingView();
    showFileList();
}

// Compares pointers, not paths, so an entry object created by a later listing does not count as
// selected even if it names the same file.
bool NetBoxShowListViewController::isFileSelected(const CkFilePtr& file) const {
    return std::find(mEdittingAllSelectedList.begin(), mEdittingAllSelectedList.end(), file) !=
           mEdittingAllSelectedList.end();
}

void NetBoxShowListViewController::TableViewCellChangeSelectState(bool selected, const CkFilePtr& file) {
    if (!isEditting || !file) return;
    if (selected) {
        // Guards against a repeated select report for one entry, which would otherwise inflate the
        // counts and send its path twice in the delete request.
        if (!isFileSelected(file)) {
            mEdittingAllSelectedList.push_back(file);
            if (file->mType == 1) mEdittingFileSelectedList.push_back(file);
        }
    } else {
        eraseValue(mEdittingAllSelectedList, file);
        eraseValue(mEdittingFileSelectedList, file);
    }
    updateEdittingView();
}

void NetBoxShowListViewController::editDelete() {
    auto alert = KVAlertView::initWithTitle(
        "删除提示", "确定要删除这" + std::to_string(mEdittingAllSelectedList.size()) + "项吗？", self(), "取消", "确定");
    alert->show();
    // Tag 1 is what leads kvAlertViewClickedButtonAtIndex to deleteFile once the user confirms.
    alert->setTag(1);
}

void NetBoxShowListViewController::editSend() {
    const size_t all = mEdittingAllSelectedList.size();
    const size_t files = mEdittingFileSelectedList.size();
    if (files == 0) return;
    // Equal sizes mean that no folder is selected, because the file list is a subset of the full
    // one. With 3 selected of which 2 are files, the user is first told that folders are left out
    // of the sending.
    if (all == files) {
        gotoSendView();
        return;
    }
    auto alert = KVAlertView::initWithTitle(std::nullopt, "文件夹将不计入发送目录内", self(), "取消", "确定");
    alert->show();
    alert->setTag(2);
}

// A confirmed alert with any tag other than 1 opens the send picker, so a further alert that uses
// this page as delegate needs its own branch here.
void NetBoxShowListViewController::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    if (buttonIndex != KVAlertView::kConfirmIndex) return;
    if (alertView.tag() == 1) deleteFile();
    else gotoSendView();
}

void NetBoxShowListViewController::deleteFile() {
    // While a load or refresh runs, the confirmed delete is dropped without a message; the
    // selection stays, so the user can try again.
    if (isLoading || (mRefreshView && mRefreshView->isLoading())) return;
    std::vector<std::string> paths;
    std::vector<int32_t> types;
    // paths and types are parallel: the type at one index belongs to the path at the same index,
    // so an entry must be added to both or to neither.
    for (auto& entry : mEdittingAllSelectedList) {
        paths.push_back(cloudPathOf(*entry));
        types.push_back(entry->mType);
    }
    if (paths.empty()) return;
    mRequestId = cloud::CkFeedBox::instance().deleteFilesWithPaths(paths, types, CKSystem::getUserId().value_or(""),
                                                                    {}, self());
    showActivity();
}

void NetBoxShowListViewController::deleteFilesWithPathsRet(int32_t retCode, int32_t successCount, int32_t failedCount,
                                                           const std::any&, int32_t taskId) {
    // Clears the tracked id only for the matching task, so a request started later keeps its own
    // id.
    if (taskId == mRequestId) mRequestId = 0;
    // The indicator goes before the list is asked for again, because list requests do nothing
    // while the page counts as busy.
    hideActivity();
    std::string message;
    if (retCode == 0) {
        deleteDirSucceed();
        cloud::CkFeedBox::instance().getAccountInfo(cloud::CkFeedBox::instance().getUserId().value_or(""), {}, nullptr);
        message = "删除成功";
    } else if (retCode == 1) {
        deleteDirSucceed();
        message = "成功删除" + std::to_string(successCount) + "个文件," + std::to_string(failedCount) + "个文件删除失败";
    } else {
        message = "删除失败";
    }
    // The result is told after the list has been asked for again.
    KVAlertView::initWithTitle("删除提示", message, {}, "确定", std::nullopt)->show();
}

// Must be called while edit mode is on, since changeTableViewState toggles and would otherwise
// enter the mode instead of leaving it.
void NetBoxShowListViewController::deleteDirSucceed() {
    refreshViewDidCallBack();
    changeTableViewState(*mEditWorkBtn);
}

// Turns the selected files into offers that carry cloud path, share address and size, then pushes
// the send picker. Folders never get here, as it reads the file list alone. The selection and edit
// mode are left as they are.
void NetBoxShowListViewController::gotoSendView() {
    std::vector<std::shared_ptr<LwShakeFile>> offers;
    for (auto& file : mEdittingFileSelectedList) {
        auto offer = std::make_shared<LwShakeFile>();
        offer->mCategoryName = file->mFileName;
        offer->mFilePath = cloudPathOf(*file);
        offer->mUrl = file->mShareUrl;
        offer->mFileSize = file->mFileSize;
        offers.push_back(offer);
    }
    auto request = std::make_shared<SendFilesDictionary>();
    request->boxFileList = offers;
    SendTargetPickers::pushPicker(KQUIManager::mainNavigationController(), request, 1);
}
