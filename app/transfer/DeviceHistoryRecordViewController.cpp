/*
 * Lists past transfer tasks, opens the conversation of a tapped one, and in edit mode lets tasks
 * be ticked and deleted from the task table. tableArray holds the tasks and selectArray one tick
 * per task at the same position, so the two must grow and shrink together; delNum is the running
 * count of ticks. Screen and rows also talk through two notifications: the screen posts a mode
 * change that slides the rows sideways, and a row's tick button posts its row number, which
 * didCellTag turns into a changed tick.
 */
#include "app/transfer/DeviceHistoryRecordViewController.h"

#include "app/base/DottedLine.h"
#include "app/base/KQUIManager.h"
#include "app/transfer/TransferDevInteractionViewController.h"
#include "lan/LwPeer.h"
#include "lan/LwSpider.h"
#include "lan/db/DeviceInfoTable.h"
#include "lan/db/TaskInfoTable.h"
#include "lan/util/LwFileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

const ui::Color kHoverColor = ui::Color::rgb255(220, 70, 95);

// Whether the UTF-8 text holds a code point from U+4E01 to U+9FFE.
bool holdsIdeograph(const std::string& s) {
    // Moves one UTF-8 sequence at a time, judged by its lead byte. Only three-byte sequences are
    // decoded, since the range lies wholly within them. ASCII, stray continuation bytes and a
    // three-byte sequence cut off by the end of the text advance by one, so the loop ends on
    // malformed text too.
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            // The low 4 bits of the lead byte and 6 bits of each following byte are joined: E7 9A
            // 84 gives 0x7000 + 0x680 + 0x4 = U+7684, which is in the range.
            const uint32_t cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            if (cp >= 0x4E01 && cp <= 0x9FFE) return true;
            i += 3;
        } else if ((c & 0xE0) == 0xC0) {
            i += 2;
        } else if ((c & 0xF8) == 0xF0) {
            i += 4;
        } else {
            i += 1;
        }
    }
    return false;
}

// A null result and an empty one both come back as a null pointer, so callers need a single check.
// When several records match, the first is used.
std::shared_ptr<LwPeer> storedDevice(const std::string& peerId) {
    auto stored = DeviceInfoTable::selectItemWherePeerId(peerId);
    if (!stored || stored->empty()) return nullptr;
    return (*stored)[0];
}

}  // namespace

// ---- the row ----

DeviceHistoryCell::~DeviceHistoryCell() { core::NotificationCenter::defaultCenter().removeObserver(this); }

// Builds the row's views once. What has to slide in edit mode sits in rowContentView, so moving
// that one frame moves it all, while the white background and the dotted line stay in place.
void DeviceHistoryCell::didCreate() {
    ui::TableViewCell::didCreate();
    setFrame({0, 0, 320, 70});
    setBackgroundColor(ui::Color::clear());
    contentView()->setBackgroundColor(ui::Color::clear());
    listbackgroud = ui::View::create({6, 0, 308, 70});
    listbackgroud->setBackgroundColor(ui::Color::whiteColor());
    contentView()->addSubview(listbackgroud);
    virtualLine = DottedLine::initWithFrame({6, 69, 308, 1}, 0);
    virtualLine->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(virtualLine);

    rowContentView = ui::View::create({6, 0, 308, 69});
    rowContentView->setBackgroundColor(ui::Color::clear());
    // shared_from_this needs an existing shared owner, so this work cannot move into the
    // constructor.
    auto self = std::static_pointer_cast<DeviceHistoryCell>(shared_from_this());
    // The button lies left of rowContentView's origin. Edit mode shifts that view from 0 to 60,
    // which brings the button to x = 60 - 34.5 = 25.5 in the row.
    selectBtn = ui::Button::create({-34.5, 21.5, 27, 27});
    selectBtn->setImageNamed("edit_button_normal.png", ui::Normal);
    selectBtn->setImageNamed("edit_button_select.png", ui::Selected);
    selectBtn->setHidden(true);
    selectBtn->addTarget(self, &DeviceHistoryCell::selectAction, ui::TouchUpInside);
    rowContentView->addSubview(selectBtn);
    imagehead = ui::ImageView::create({8, 15, 40, 40});
    rowContentView->addSubview(imagehead);
    auto label = [&](ui::Rect frame, double size, ui::Color color) {
        auto l = ui::Label::create(frame);
        l->setFont(ui::Font::system(size));
        l->setTextColor(color);
        l->setTextAlignment(ui::TextAlignment::Left);
        l->setBackgroundColor(ui::Color::clear());
        rowContentView->addSubview(l);
        return l;
    };
    name = label({55, 15, 150, 18}, 18, ui::Color::rgb255(56, 56, 56));
    product = label({205, 15, 50, 18}, 18, ui::Color::gray());
    message = label({55, 30, 200, 30}, 14, ui::Color::gray());
    arrow = ui::ImageView::create({280, 25, 18, 18});
    arrow->setImageNamed("list_right.png");
    rowContentView->addSubview(arrow);
    bottomLineImg = ui::ImageView::create({4, 68, 310, 6});
    rowContentView->addSubview(bottomLineImg);
    contentView()->addSubview(rowContentView);

    // The observer holds the row weakly, so listening does not keep it alive. Rows waiting for
    // reuse hear the post as well; resetUI puts them straight when they are used again.
    std::weak_ptr<DeviceHistoryCell> weak = self;
    core::NotificationCenter::defaultCenter().addObserver(kHistoryModeChangeNotification, [weak](const core::Notification&) {
        if (auto c = weak.lock()) c->onModeChange();
    }, this);
}

// Brings a recycled row back to its position outside edit mode. The edit shift is relative, so
// without this return to x = 0 it would add up from one reuse to the next.
void DeviceHistoryCell::resetUI() {
    rowContentView->setFrame({0, 0, 320, 69});
    selectBtn->setFrame({-34.5, 21.5, 27, 27});
    isEdit = false;
    selectBtn->setHidden(true);
}

// Places the product right after the name and shortens the name when both do not fit, so both
// texts must be set first. Widths 100 and 50 put the product at 55 + 100 + 3 = 158. Widths 150 and
// 60 reach 180, so the name is cut to 175 - 60 = 115 and the product starts at 55 + 115 = 170.
void DeviceHistoryCell::adjustUILabel() {
    const double a = name->sizeThatFits({1000, 18}).width;
    const double b = product->sizeThatFits({1000, 18}).width;
    ui::Rect n = name->frame(), p = product->frame();
    n.size.width = a;
    p.size.width = b;
    if (a + b < 180) {
        p.origin.x = n.origin.x + a + 3;
    } else {
        n.size.width = 175 - b;
        p.origin.x = n.origin.x + 175 - b;
    }
    name->setFrame(n);
    product->setFrame(p);
}

// Sets the tick without posting a notification, so the screen can show its own state in the row
// without didCellTag counting it again.
void DeviceHistoryCell::setCellSelect(bool selected) {
    selectBtn->setSelected(selected);
    isSelected = selected;
}

void DeviceHistoryCell::enterEditingWithAnimation(bool animated) {
    // The shift is relative to the current frame, so each entry must be undone by one exit or by
    // resetUI; a second entry in a row would move the content to 120.
    auto move = [this] {
        ui::Rect r = rowContentView->frame();
        r.origin.x += 60;
        rowContentView->setFrame(r);
    };
    selectBtn->setHidden(false);
    if (animated) ui::Animation::animate(0.25, move);
    else move();
    // Set at once and not at the end of the animation, so a mode change arriving during the slide
    // already sees the new state.
    isEdit = true;
}

void DeviceHistoryCell::exitEditingWithAnimation(bool animated) {
    auto move = [this] {
        ui::Rect r = rowContentView->frame();
        r.origin.x -= 60;
        rowContentView->setFrame(r);
    };
    isEdit = false;
    if (animated) {
        // The tick goes back on only after the slide has ended, in line with exitPress, which
        // refills selectArray with ticks. The button is held weakly because the row may be gone by
        // then.
        std::weak_ptr<ui::Button> btn = selectBtn;
        ui::Animation::animate(0.25, move, [btn](bool) {
            if (auto b = btn.lock()) b->setSelected(true);
        });
    } else {
        move();
        selectBtn->setSelected(true);
    }
}

// The notification does not say which mode is meant: the row flips its own isEdit, which therefore
// has to agree with the screen's isEditMode beforehand. cellForRow brings the two in line for rows
// that appear during edit mode.
void DeviceHistoryCell::onModeChange() {
    if (isEdit) exitEditingWithAnimation(true);
    else enterEditingWithAnimation(true);
}

void DeviceHistoryCell::reSetProduct(ui::Rect frame) { product->setFrame(frame); }

// The button changes its own look first, then the screen is told the row number as text and
// changes the matching entry of selectArray. This relies on tagValue being the row's current
// position, as set in cellForRow.
void DeviceHistoryCell::selectAction() {
    selectBtn->setSelected(!selectBtn->isSelected());
    isSelected = selectBtn->isSelected();
    core::NotificationCenter::defaultCenter().post(kHistoryCellTapNotification, {},
                                                   core::Value{{"TagValue", std::to_string(tagValue)}});
}

// ---- the screen ----

DeviceHistoryRecordViewController::~DeviceHistoryRecordViewController() {
    // Observers and delayed calls were registered under this pointer, so they are dropped before
    // the object's address becomes invalid.
    core::NotificationCenter::defaultCenter().removeObserver(this);
    core::RunLoop::main().cancel(this);
}

// One ideograph anywhere in the name is enough for the Chinese form: "手机" gives "手机的", "Phone"
// gives "Phone's".
std::string DeviceHistoryRecordViewController::possessive(const std::string& deviceName) {
    return holdsIdeograph(deviceName) ? deviceName + "的" : deviceName + "'s";
}

// Types 5 and 6 share one text, and a type outside 1 to 6 gives an empty message. Type 1 with 3
// files reads "您向他发送了3个文件".
std::string DeviceHistoryRecordViewController::messageFor(int32_t taskType, size_t fileCount) {
    const std::string n = std::to_string(fileCount);
    switch (taskType) {
        case 1: return "您向他发送了" + n + "个文件";
        case 2: return "他向您发送了" + n + "个文件";
        case 3: return "他的网盘分享了" + n + "个文件";
        case 4: return "您的网盘分享了" + n + "个文件";
        case 5:
        case 6: return "他的网盘中转了" + n + "个文件";
        default: return "";
    }
}

// Counts the ticks afresh from selectArray, where delNum is adjusted step by step by the tap
// handlers.
int32_t DeviceHistoryRecordViewController::checkedCount() const {
    int32_t n = 0;
    for (const auto& b : selectArray) n += b->mStatus ? 1 : 0;
    return n;
}

void DeviceHistoryRecordViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = selfPtr();
    std::weak_ptr<DeviceHistoryRecordViewController> weak = self;
    core::NotificationCenter::defaultCenter().addObserver(kHistoryCellTapNotification, [weak](const core::Notification& n) {
        auto c = weak.lock();
        if (!c || !n.userInfo.is_object()) return;
        const std::string tag = n.userInfo.value("TagValue", "");
        // An empty tag is dropped because atoi would turn it into 0 and so change the first row.
        if (!tag.empty()) c->didCellTag(std::atoi(tag.c_str()));
    }, this);
    tableArray = LwSpider::defaultSpider().getTaskList();
    selectArray.clear();
    // Each task gets an object of its own, as one shared between entries would tie their ticks
    // together. All start ticked, so delNum starts at the full count and the first press of the
    // select button clears them.
    for (size_t i = 0; i < tableArray.size(); ++i) selectArray.push_back(classBool::initWith(true));
    delNum = int32_t(tableArray.size());
    setTitleLayerTitle("对话");

    const double titleH = titleLayerViewSize.height, contentH = contentLayerViewSize.height;
    mEditbtn = ui::Button::create({264, (titleH - 42) / 2, 56, 42});
    mEditbtn->setBackgroundImageNamed("delete_button_normal.png", ui::Normal);
    mEditbtn->setBackgroundImageNamed("delete_button_fover.png", ui::Highlighted);
    mEditbtn->showsTouchWhenHighlighted = true;
    mEditbtn->addTarget(self, &DeviceHistoryRecordViewController::editPress, ui::TouchUpInside);
    titleLayerView->addSubview(mEditbtn);
    // Takes the same frame as mEditbtn; editPress and exitPress show one and hide the other.
    mExitBtn = ui::Button::create({264, (titleH - 42) / 2, 56, 42});
    mExitBtn->setBackgroundImageNamed("fp_exit_normal.png", ui::Normal);
    mExitBtn->setBackgroundImageNamed("fp_exit_hover.png", ui::Highlighted);
    mExitBtn->showsTouchWhenHighlighted = true;
    mExitBtn->setHidden(true);
    mExitBtn->addTarget(self, &DeviceHistoryRecordViewController::exitPress, ui::TouchUpInside);
    titleLayerView->addSubview(mExitBtn);

    mTableView = ui::TableView::create({0, 0, 320, 361});
    mTableView->setBackgroundColor(ui::Color::clear());
    mTableView->separatorStyle = ui::CellSeparatorStyle::None;
    mTableView->setAutoresizingMask(ui::FlexibleHeight);
    mTableView->rowHeight = 70;
    mTableView->setTableDelegate(self);
    mTableView->setDataSource(self);
    contentLayerView->addSubview(mTableView);

    mbottomView = ui::View::create({0, contentH - 47, 320, 47});
    mbottomView->setBackgroundColor(ui::Color::gray());
    // The bottom bar has two states: closeBtn fills it outside edit mode, while delBtn, from x 4
    // to 248, and selectBtn, from 253 to 316, share it in edit mode.
    closeBtn = ui::Button::create({4, 4, 313, 39});
    closeBtn->setBackgroundImageNamed("local_close_normal.png", ui::Normal);
    closeBtn->setBackgroundImageNamed("local_close_hover.png", ui::Highlighted);
    closeBtn->addTarget(self, &DeviceHistoryRecordViewController::closeButtonClick, ui::TouchUpInside);
    mbottomView->addSubview(closeBtn);
    delBtn = ui::Button::create({4, 4, 244, 39});
    delBtn->setBackgroundImageNamed("local_delete_normal.png", ui::Normal);
    delBtn->setBackgroundImageNamed("local_delete_hover.png", ui::Highlighted);
    delBtn->titleLabel()->setFont(ui::Font::system(14));
    delBtn->setTitle("0      ", ui::Normal);
    delBtn->addTarget(self, &DeviceHistoryRecordViewController::deleteBtnClick, ui::TouchUpInside);
    delNumLabel = ui::Label::create({80, 10, 40, 20});
    delNumLabel->setBackgroundColor(ui::Color::clear());
    delNumLabel->setTextColor(ui::Color::rgb255(228, 228, 228));
    delNumLabel->setTextAlignment(ui::TextAlignment::Right);
    delNumLabel->setText(std::to_string(delNum));
    delBtn->addSubview(delNumLabel);
    delBtn->setHidden(true);
    mbottomView->addSubview(delBtn);
    selectBtn = ui::Button::create({253, 4, 63, 39});
    selectBtn->setBackgroundImageNamed("local_all_unselect_normal.png", ui::Normal);
    selectBtn->setBackgroundImageNamed("local_all_unselect_normal.png", ui::Highlighted);
    selectBtn->addTarget(self, &DeviceHistoryRecordViewController::selectButtonClick, ui::TouchUpInside);
    selectBtn->setHidden(true);
    mbottomView->addSubview(selectBtn);
    contentLayerView->addSubview(mbottomView);
}

std::shared_ptr<ui::TableViewCell> DeviceHistoryRecordViewController::cellForRow(ui::TableView& tv, ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<DeviceHistoryCell>(tv.dequeueReusableCell(DeviceHistoryCell::kReuseIdentifier));
    if (!cell) cell = DeviceHistoryCell::create();
    cell->resetUI();
    // A row past the end returns before tableArray is read. The cast to an unsigned type turns a
    // negative row into a huge number, so that is caught too.
    if (size_t(path.row) >= tableArray.size()) return cell;
    const auto& task = tableArray[size_t(path.row)];
    const std::string peerId = task->mToken.getPeerId();
    auto record = storedDevice(peerId);
    // A task whose device was never stored shows the message alone, never an earlier row's device.
    cell->name->setText(record ? possessive(record->getDeviceName()) : "");
    std::string kind;
    if (record) {
        switch (record->getProductType()) {
            case 24: kind = "PC"; break;
            case 25: kind = "iPhone"; break;
            case 26: kind = "Android"; break;
            case 28: kind = "Cloud"; break;
            default: kind = cell->product->text(); break;
        }
    }
    cell->product->setText(kind);
    // Measures the texts of both labels, so it has to follow the two setText calls.
    cell->adjustUILabel();
    // A recycled row may have been the last one before and still carry the shadow, which its tag
    // of 100 finds.
    if (auto shadow = cell->contentView()->viewWithTag(100)) shadow->removeFromSuperview();
    cell->virtualLine->setHidden(false);
    cell->message->setText(messageFor(task->mType, task->mFileInfoList.size()));
    LwFileManager fm;
    // The avatar needs both a device record and a stored picture. Otherwise the default is set
    // explicitly, which also replaces the picture of the task this row showed before.
    if (record && fm.isAvatarExist(peerId)) cell->imagehead->setImage(gfx::Picture::fromFile(fm.getAvatarPath(peerId)));
    else cell->imagehead->setImageNamed("default_user_patrait.png");
    cell->tagValue = path.row;
    // resetUI has cleared isEdit above, so a row that scrolls in during edit mode is shifted
    // exactly once, and without animation to match the rows already in place.
    if (isEditMode && !cell->isEdit) cell->enterEditingWithAnimation(false);
    // The tick is taken from selectArray, because a recycled button still shows the state of its
    // former task.
    cell->setCellSelect(size_t(path.row) < selectArray.size() && selectArray[size_t(path.row)]->mStatus);
    cell->selectionStyle = ui::CellSelectionStyle::None;
    // The last row ends in a shadow in place of the dotted line; both start at y = 69.
    if (size_t(path.row) + 1 == tableArray.size()) {
        shadowView = ui::ImageView::create({8, 69, 304, 9.5});
        shadowView->setImageNamed("local_content_shadow.png");
        shadowView->setTag(100);
        shadowView->setBackgroundColor(ui::Color::clear());
        cell->contentView()->addSubview(shadowView);
        cell->virtualLine->setHidden(true);
    }
    return cell;
}

// Colours the row while it is being chosen. The way back to white is in performSelectCell outside
// edit mode and in the delayed call of didSelectRow within it.
std::optional<ui::IndexPath> DeviceHistoryRecordViewController::willSelectRow(ui::TableView& tv, ui::IndexPath path) {
    if (auto cell = std::dynamic_pointer_cast<DeviceHistoryCell>(tv.cellForRow(path))) cell->listbackgroud->setBackgroundColor(kHoverColor);
    return path;
}

void DeviceHistoryRecordViewController::didSelectRow(ui::TableView& tv, ui::IndexPath path) {
    tv.deselectRow(path, false);
    const int32_t row = path.row;
    std::weak_ptr<DeviceHistoryRecordViewController> weak = selfPtr();
    if (!isEditMode) {
        // Posting lets this table callback return before another screen is pushed. The screen is
        // held weakly, so nothing happens if it has gone by then.
        core::RunLoop::main().postDelayed(0.01, this, [weak, row] {
            if (auto c = weak.lock()) c->performSelectCell(row);
        });
        return;
    }
    if (size_t(row) >= selectArray.size()) return;
    auto& flag = selectArray[size_t(row)]->mStatus;
    flag = !flag;
    auto cell = std::dynamic_pointer_cast<DeviceHistoryCell>(tv.cellForRow(path));
    if (cell) cell->setCellSelect(flag);
    // The row is null when it is not on screen; the weak pointer is then empty and the delayed
    // call does nothing.
    std::weak_ptr<DeviceHistoryCell> weakCell = cell;
    core::RunLoop::main().postDelayed(0.1, this, [weakCell] {
        if (auto c = weakCell.lock()) c->listbackgroud->setBackgroundColor(ui::Color::whiteColor());
    });
    // The flag has already been flipped here, so a set flag means one more tick. didCellTag counts
    // before flipping and therefore uses the opposite signs.
    delNum += flag ? 1 : -1;
    updateDelLabel();
    updateSelectButton();
}

// Removes the highlight before the range check, so the row turns white even when its number no
// longer fits tableArray. Then the conversation is opened with a peer built from the task and,
// where there is one, the stored device name.
void DeviceHistoryRecordViewController::performSelectCell(int32_t row) {
    if (mTableView) {
        if (auto cell = std::dynamic_pointer_cast<DeviceHistoryCell>(mTableView->cellForRow({0, row})))
            cell->listbackgroud->setBackgroundColor(ui::Color::whiteColor());
    }
    if (size_t(row) >= tableArray.size()) return;
    const std::string peerId = tableArray[size_t(row)]->mToken.getPeerId();
    auto peer = LwPeer::create();
    peer->mDeviceType = 1;
    // The task names its peer even when no device record was stored for it.
    peer->mPeerId = peerId;
    if (auto record = storedDevice(peerId)) peer->mDeviceName = record->getDeviceName();
    auto conversation = TransferDevInteractionViewController::initWithDevice(peer);
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(conversation, true);
}

// Handles a tap on the tick button, where didSelectRow handles one on the rest of the row.
// selectAction has already changed the button, so only the count and selectArray follow here.
void DeviceHistoryRecordViewController::didCellTag(int32_t row) {
    if (row < 0 || size_t(row) >= selectArray.size()) return;
    auto& flag = selectArray[size_t(row)]->mStatus;
    // The flag still holds the old state, so a set one lowers the count: with 5 tasks all ticked,
    // clearing one gives 4.
    delNum += flag ? -1 : 1;
    updateDelLabel();
    updateSelectButton();
    flag = !flag;
}

void DeviceHistoryRecordViewController::updateDelLabel() { delNumLabel->setText(std::to_string(delNum)); }

// The pictures change only at the two ends. With 5 tasks, a count from 1 to 4 keeps the picture
// last set. For an empty list both tests hold and the first wins.
void DeviceHistoryRecordViewController::updateSelectButton() {
    if (delNum == int32_t(tableArray.size())) {
        selectBtn->setBackgroundImageNamed("local_all_unselect_normal.png", ui::Normal);
        selectBtn->setBackgroundImageNamed("local_all_unselect_hover.png", ui::Highlighted);
    } else if (delNum == 0) {
        selectBtn->setBackgroundImageNamed("local_all_select_normal.png", ui::Normal);
        selectBtn->setBackgroundImageNamed("local_all_select_hover.png", ui::Highlighted);
    }
}

void DeviceHistoryRecordViewController::editPress() {
    mEditbtn->setHidden(true);
    closeBtn->setHidden(true);
    mExitBtn->setHidden(false);
    delBtn->setHidden(false);
    selectBtn->setHidden(false);
    // Set before the post, so that a row made by cellForRow from here on takes the same mode as
    // the rows moved by the notification.
    isEditMode = true;
    updateDelLabel();
    core::NotificationCenter::defaultCenter().post(kHistoryModeChangeNotification);
}

void DeviceHistoryRecordViewController::exitPress() {
    mEditbtn->setHidden(false);
    closeBtn->setHidden(false);
    mExitBtn->setHidden(true);
    delBtn->setHidden(true);
    selectBtn->setHidden(true);
    isEditMode = false;
    delNum = 0;
    delNumLabel->setText("0");
    // The size has to be read before the clear. Leaving edit mode discards the user's choice: each
    // remaining task gets a new tick, so after 2 of 5 were deleted delNum becomes 3.
    const size_t n = selectArray.size();
    selectArray.clear();
    for (size_t i = 0; i < n; ++i) selectArray.push_back(classBool::initWith(true));
    delNum = int32_t(n);
    core::NotificationCenter::defaultCenter().post(kHistoryModeChangeNotification);
}

void DeviceHistoryRecordViewController::selectButtonClick() {
    // Ticks are cleared only when all are set; a partial choice such as 3 of 5 is completed to 5
    // first. An empty list takes the clearing branch, as 0 equals 0.
    if (checkedCount() == int32_t(tableArray.size())) {
        selectBtn->setBackgroundImageNamed("local_all_select_normal.png", ui::Normal);
        selectBtn->setBackgroundImageNamed("local_all_select_hover.png", ui::Highlighted);
        delNum = 0;
        for (auto& b : selectArray) b->mStatus = false;
    } else {
        selectBtn->setBackgroundImageNamed("local_all_unselect_normal.png", ui::Normal);
        selectBtn->setBackgroundImageNamed("local_all_unselect_hover.png", ui::Highlighted);
        delNum = int32_t(tableArray.size());
        for (auto& b : selectArray) b->mStatus = true;
    }
    updateDelLabel();
    // The reload makes cellForRow copy the new ticks into the visible rows.
    mTableView->reloadData();
}

// Deletes nothing itself: the question is sent with this screen as delegate, and the answer comes
// back in kvAlertViewClickedButtonAtIndex, which knows it by the tag. The notice for an empty
// choice has no delegate.
void DeviceHistoryRecordViewController::deleteBtnClick() {
    const int32_t n = checkedCount();
    if (n > 0) {
        auto alert = KVAlertView::initWithTitle("删除提示", "确定要删除这" + std::to_string(n) + "项吗？", selfPtr(), "取消", "确定");
        alert->setTag(kDeleteAlertTag);
        alert->show();
    } else {
        KVAlertView::initWithTitle("", "您还没选择文件", {}, "知道了", std::nullopt)->show();
    }
}

void DeviceHistoryRecordViewController::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    if (alertView.tag() != kDeleteAlertTag || buttonIndex != KVAlertView::kConfirmIndex) return;
    // The index moves on only past an unticked task, because an erase brings the next task to the
    // same position. With ticks on, on, off, position 0 is erased twice and then skipped.
    for (size_t i = 0; i < selectArray.size();) {
        if (!selectArray[i]->mStatus) {
            ++i;
            continue;
        }
        // The token is read from tableArray, so the stored task has to be deleted before the entry
        // is erased. Both arrays then lose the same position, which keeps ticks and tasks aligned.
        TaskInfoTable::deleteItemWhereTaskId(tableArray[i]->mToken.getInnerToken());
        selectArray.erase(selectArray.begin() + long(i));
        tableArray.erase(tableArray.begin() + long(i));
    }
    // Only unticked tasks are left, so the count is 0; edit mode itself stays on.
    delNum = 0;
    updateDelLabel();
    mTableView->reloadData();
}

void DeviceHistoryRecordViewController::closeButtonClick() {
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) return;
    // The tag on the page's view chooses the way out: with this value popToBottom does the closing
    // and the slide below is skipped.
    if (view()->tag() == kOpenedFromPanelTag) {
        KQUIManager::popToBottom(0.4);
        return;
    }
    // Opened from elsewhere: the page slides down out of the window, then leaves the stack.
    std::weak_ptr<ui::NavigationController> weakNav = nav;
    // The finishing callback holds the page and the navigation controller weakly, so the animation
    // does not prolong their lives; the view itself is held until the slide has run.
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    auto v = view();
    ui::Animation::animate(0.2, [v] { v->setFrame(ui::Rect(0, 320, 320, 460)); }, [weakNav, weakSelf](bool) {
        auto n = weakNav.lock();
        auto me = weakSelf.lock();
        // Another page may have come on top during the 0.2 s, and a pop would then remove that
        // one. The pop is not animated because the slide has already been shown.
        if (n && me && n->topViewController() == me) n->popViewControllerAnimated(false);
    });
}
