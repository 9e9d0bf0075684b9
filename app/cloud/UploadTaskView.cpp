/*
 * Builds the upload list screen and answers its table from the upload manager's own list, so row
 * numbers are positions in that list at the moment of asking. Rows on show get progress directly
 * from their entries, while a notification makes the whole table list again. The selection is a
 * separate vector of entry pointers: row taps, the select-all button and the edit button change
 * it, the delete alert consumes it, and rows read it when they are filled. After changing it, a
 * method refreshes the delete button, and also the table when rows must be redrawn.
 */
#include "app/cloud/UploadTaskView.h"

#include <algorithm>

#include "app/base/DottedLine.h"
#include "app/base/KQUIManager.h"
#include "app/model/UploadManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

std::shared_ptr<UploadTaskView> UploadTaskView::init() {
    // Asking for the view here builds it before the caller gets the object. startPresentation
    // returns early without a table, so a screen whose view was not yet built would ignore it.
    auto v = ui::makeController<UploadTaskView>();
    v->view();
    return v;
}

// The observer was registered under this object's address, so the same address removes it.
UploadTaskView::~UploadTaskView() { core::NotificationCenter::defaultCenter().removeObserver(this); }

// Returns a reference to the manager's vector, not a snapshot. A deletion shows up in the next
// call, and positions taken before it may no longer match.
const std::vector<UploadInfoPtr>& UploadTaskView::taskList() const { return UploadManager::defautManger()->getUPloadList(); }

void UploadTaskView::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    view()->setFrame(ui::Rect(0, 0, 320, 460));
    setTitleLayerTitle("上传列表");
    auto me = std::static_pointer_cast<UploadTaskView>(shared_from_this());
    const double h = titleLayerViewSize.height;
    // Both title buttons are centred vertically in the title layer: with a height of 47, the
    // 37-point back button starts at y = 5.
    auto back = ui::Button::create(ui::Rect(6, (h - 37) / 2, 50, 37));
    back->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    back->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    back->titleLabel()->setFont(ui::Font::system(14));
    back->addTarget(me, &UploadTaskView::btnGoBack, ui::TouchUpInside);
    titleLayerView->addSubview(back);
    mRightUpBtn = ui::Button::create(ui::Rect(264, (h - 42) / 2, 56, 42));
    mRightUpBtn->setImageNamed("delete_button_normal.png", ui::Normal);
    mRightUpBtn->setImageNamed("delete_button_hover.png", ui::Highlighted);
    // The tag holds the screen's mode: 0 for plain listing, 1 for edit mode. onRightUpButtonClick
    // flips it and cellForRow reads it.
    mRightUpBtn->setTag(0);
    mRightUpBtn->addTarget(me, &UploadTaskView::onRightUpButtonClick, ui::TouchUpInside);
    titleLayerView->addSubview(mRightUpBtn);

    tableView = ui::TableView::create(ui::Rect(0, 0, 320, 416));
    tableView->setBackgroundColor(ui::Color::clear());
    tableView->separatorStyle = ui::CellSeparatorStyle::None;
    tableView->rowHeight = 66;
    tableView->setDataSource(me);
    tableView->setTableDelegate(me);
    contentLayerView->addSubview(tableView);
    mNoTaskTipLabel = ui::Label::create(ui::Rect(0, 0, 150, 30));
    mNoTaskTipLabel->setCenter(tableView->center());
    mNoTaskTipLabel->setText("暂无上传任务");
    mNoTaskTipLabel->setTextColor(ui::Color::rgba(0, 0, 0, 0.5));
    mNoTaskTipLabel->setFont(ui::Font::system(12));
    mNoTaskTipLabel->setTextAlignment(ui::TextAlignment::Center);
    mNoTaskTipLabel->setBackgroundColor(ui::Color::clear());
    mNoTaskTipLabel->setHidden(true);
    contentLayerView->addSubview(mNoTaskTipLabel);

    // The edit bar belongs to the root view, not to the content layer that holds the table, and
    // stays hidden until edit mode starts.
    mBottomView = ui::View::create(ui::Rect(0, 413, 320, 47));
    mBottomView->setBackgroundColor(ui::Color::gray());
    mBottomView->setHidden(true);
    view()->addSubview(mBottomView);
    mDelBtn = ui::Button::create(ui::Rect(4, 4, 244, 39));
    mDelBtn->setBackgroundImageNamed("local_delete_normal.png", ui::Normal);
    mDelBtn->setBackgroundImageNamed("local_delete_hover.png", ui::Highlighted);
    mDelBtn->titleLabel()->setFont(ui::Font::system(14));
    mDelBtn->addTarget(me, &UploadTaskView::btnDelete, ui::TouchUpInside);
    mBottomView->addSubview(mDelBtn);
    mSelectAllBtn = ui::Button::create(ui::Rect(253, 4, 63, 39));
    mSelectAllBtn->setBackgroundImageNamed("local_all_unselect_normal.png", ui::Normal);
    mSelectAllBtn->setBackgroundImageNamed("local_all_unselect_hover.png", ui::Highlighted);
    mSelectAllBtn->addTarget(me, &UploadTaskView::btnSelectAll, ui::TouchUpInside);
    mBottomView->addSubview(mSelectAllBtn);

    // The block holds the screen weakly, because a strong pointer kept by the notification center
    // would stop the destructor, and with it the removal of the observer, from ever running.
    std::weak_ptr<UploadTaskView> weak = me;
    core::NotificationCenter::defaultCenter().addObserver(
        kUploadTaskViewUpdateNotification,
        [weak](const core::Notification&) {
            if (auto s = weak.lock()) s->startPresentation();
        },
        this);
}

void UploadTaskView::viewDidUnload() {
    // The table is released here, and startPresentation and reloadTableView test for it, so a
    // notification that comes while the view is unloaded does not touch missing controls.
    TwoLayerViewController::viewDidUnload();
    mBottomView.reset();
    isSelectedInEditMode.clear();
    tableView.reset();
    mNoTaskTipLabel.reset();
}

void UploadTaskView::startPresentation() {
    if (!tableView) return;
    // The tip is decided from the list as it is now, and the selection is dropped before the
    // reload so that rows are not drawn as selected from an earlier state. This happens in edit
    // mode too: a notification there leaves the mode on but nothing selected.
    mNoTaskTipLabel->setHidden(!taskList().empty());
    isSelectedInEditMode.clear();
    reloadTableView();
}

void UploadTaskView::reloadTableView() {
    if (tableView) tableView->reloadData();
    updateButtonState();
}

void UploadTaskView::updateButtonState() {
    if (!mDelBtn) return;
    if (!isSelectedInEditMode.empty()) {
        mDelBtn->setEnabled(true);
        // The title is the number of selected entries followed by six spaces, so three entries
        // give "3" and the padding. With nothing selected the button is disabled and has no title.
        mDelBtn->setTitle(std::to_string(isSelectedInEditMode.size()) + "      ", ui::Normal);
    } else {
        mDelBtn->setEnabled(false);
        mDelBtn->setTitle("", ui::Normal);
    }
    // Only ever shows the tip, for a list that has just become empty through deletion. Hiding it
    // again is left to startPresentation.
    if (taskList().empty()) mNoTaskTipLabel->setHidden(false);
}

bool UploadTaskView::isSelected(const UploadInfoPtr& info) const {
    // Compares pointers, so two entries for the same local file count as different selections. The
    // search is linear and runs once for each row filled.
    return std::find(isSelectedInEditMode.begin(), isSelectedInEditMode.end(), info) != isSelectedInEditMode.end();
}

void UploadTaskView::onRightUpButtonClick() {
    // The tag still holds the old mode here, so 0 means that this tap enters edit mode.
    const bool edit = mRightUpBtn->tag() == 0;
    mRightUpBtn->setTag(edit ? 1 : 0);
    mBottomView->setHidden(!edit);
    isSelectedInEditMode = taskList();
    mRightUpBtn->setImageNamed(edit ? "button_exit_normal.png" : "delete_button_normal.png", ui::Normal);
    mRightUpBtn->setImageNamed(edit ? "button_exit_hover.png" : "delete_button_hover.png", ui::Highlighted);
    // In edit mode the table gives up the 47 points of the bottom bar: 416 - 47 = 369. Without
    // this the bar would cover the last rows.
    tableView->setFrame(ui::Rect(0, 0, 320, edit ? 369 : 416));
    reloadTableView();
}

void UploadTaskView::btnSelectAll() {
    // Tag 100 means that the next tap clears the selection; any other value means that it selects
    // the whole list. Each branch sets the tag for the following tap.
    if (mSelectAllBtn->tag() == 100) {
        mSelectAllBtn->setBackgroundImageNamed("local_all_select_normal.png", ui::Normal);
        mSelectAllBtn->setBackgroundImageNamed("local_all_select_hover.png", ui::Highlighted);
        mSelectAllBtn->setTag(0);
        isSelectedInEditMode.clear();
    } else {
        mSelectAllBtn->setBackgroundImageNamed("local_all_unselect_normal.png", ui::Normal);
        mSelectAllBtn->setBackgroundImageNamed("local_all_unselect_hover.png", ui::Highlighted);
        mSelectAllBtn->setTag(100);
        // Copies the entry pointers, so later changes to the manager's list do not alter the
        // selection.
        isSelectedInEditMode = taskList();
    }
    updateButtonState();
    reloadTableView();
}

void UploadTaskView::btnDelete() {
    auto alert = KVAlertView::initWithTitle("删除提示",
                                            "确定要删除这" + std::to_string(isSelectedInEditMode.size()) + "项吗？",
                                            std::static_pointer_cast<UploadTaskView>(shared_from_this()), "取消", "确定");
    alert->show();
}

void UploadTaskView::kvAlertViewClickedButtonAtIndex(KVAlertView&, int32_t buttonIndex) {
    if (buttonIndex != KVAlertView::kConfirmIndex) return;
    // The rows picked, and only they: another entry of the same local file (the album backup's
    // upload of a copy the upload page made too) stays.
    if (!isSelectedInEditMode.empty()) {
        UploadManager::defautManger()->deleteUploads(isSelectedInEditMode);
        // The selection is emptied before the reload, since it would otherwise keep deleted
        // entries alive and count them on the delete button.
        isSelectedInEditMode.clear();
        reloadTableView();
    }
    updateButtonState();
}

void UploadTaskView::didSelectCell(UploadListCell& cell) {
    if (!cell.mUploadInfo) return;
    auto it = std::find(isSelectedInEditMode.begin(), isSelectedInEditMode.end(), cell.mUploadInfo);
    // The row's own flag is taken as the wanted state and the selection is made to follow it.
    // Looking the entry up first keeps it from being added twice, which would make the count on
    // the delete button too high.
    if (cell.isSelected) {
        if (it == isSelectedInEditMode.end()) isSelectedInEditMode.push_back(cell.mUploadInfo);
    } else if (it != isSelectedInEditMode.end()) {
        isSelectedInEditMode.erase(it);
    }
    updateButtonState();
}

void UploadTaskView::btnGoBack() {
    KQUIManager::popToBottom(0.4);
}

void UploadTaskView::btnSent() {
    // No control of the screen sends; the send picker belongs to the transfer screens.
}

int UploadTaskView::numberOfRows(ui::TableView&, int) { return static_cast<int>(taskList().size()); }

std::shared_ptr<ui::TableViewCell> UploadTaskView::cellForRow(ui::TableView& tv, ui::IndexPath path) {
    // The cast gives null when no row is waiting for reuse, and a new one is made then.
    auto cell = std::dynamic_pointer_cast<UploadListCell>(tv.dequeueReusableCell("UploadListCell_Identifier"));
    if (!cell)
        cell = UploadListCell::initWithStyle(ui::TableViewCellStyle::Default, "UploadListCell_Identifier",
                                             std::static_pointer_cast<UploadTaskView>(shared_from_this()));
    const auto& list = taskList();
    auto info = list[static_cast<size_t>(path.row)];
    // A reused row must be detached from its former entry before it takes the new one. Otherwise
    // the old entry would go on reporting its progress to a row that now shows another upload.
    if (cell->mUploadInfo && cell->mUploadInfo != info) cell->mUploadInfo->uploadListObserver.reset();
    info->uploadListObserver = cell;
    cell->mUploadInfo = info;
    // The last argument of makeUIWithUploadInfo is true only when the row keeps its former
    // position, as in a reload in place. A new row starts with index -1, so it is false on first
    // use.
    const int previous = cell->indexNum;
    cell->indexNum = path.row;
    cell->updateThumbnail();
    cell->makeUIWithUploadInfo(info, mRightUpBtn->tag() == 1, isSelected(info), previous == path.row);
    const bool last = path.row == static_cast<int>(list.size()) - 1;
    if (last) {
        if (!cell->mShadowView) {
            // The shadow starts at y = 66, the row height, and so hangs below the last row. A
            // reused row that is no longer last must lose it, or it would be drawn over the row
            // beneath.
            cell->mShadowView = ui::ImageView::create(ui::Rect(8, 66, 304, 9.5));
            cell->mShadowView->setImageNamed("local_content_shadow.png");
            cell->contentView()->addSubview(cell->mShadowView);
        }
    } else if (cell->mShadowView) {
        cell->mShadowView->removeFromSuperview();
        cell->mShadowView.reset();
    }
    cell->mLineView->setHidden(last);
    return cell;
}
