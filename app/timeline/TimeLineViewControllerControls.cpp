// The timeline's controls: title bar, action buttons, bottom bar and edit mode, and the slide to
// the LAN device panel.
#include <algorithm>
#include <cstdlib>

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "app/base/KVRootContainer.h"
#include "app/model/SendTargetPickers.h"
#include "app/timeline/AudioRecorderViewController.h"
#include "app/timeline/TimeLinePages.h"
#include "app/timeline/TimeLineViewController.h"
#include "cloud/protocol/CkFeedBox.h"
#include "lan/LwSpider.h"
#include "lan/processor/LwShakeFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

// At rest the three action buttons hide behind the logo button, which spans x 109 to 211 and is 48
// high: 136.5 + 47 / 2 = 160, the logo's centre, and 47 points of height fit under its 48.
const ui::Rect kActionRest{136.5, 0, 47, 47};
// Places of the memo, recorder and camera buttons once slid out, in the order of the array in
// showTabLayer(). The outer two lie 77 points to either side of the rest position (136.5 - 77 =
// 59.5, 136.5 + 77 = 213.5).
const ui::Point kActionOut[] = {{59.5, 45}, {136.5, 55}, {213.5, 45}};

// The number drawn on the send or delete button. It takes no touches itself, so a tap on the
// digits still reaches the button beneath.
std::shared_ptr<ui::Label> makeCountLabel() {
    auto label = ui::Label::create(ui::Rect(0, 0, 150, 39));
    label->setTextColor(ui::Color::rgb255(255, 255, 255));
    label->setFont(gfx::Font::boldSystem(16));
    label->setTextAlignment(gfx::TextAlignment::Right);
    label->setBackgroundColor(ui::Color::clear());
    label->setUserInteractionEnabled(false);
    return label;
}

// Does nothing for a null screen or when there is no main navigation controller, so callers can
// pass a factory's result straight in.
void push(const std::shared_ptr<ui::ViewController>& screen) {
    if (!screen) return;
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(screen, true);
}

// Reads the leading decimal digits: "1024" gives 1024, while empty or non-numeric text gives 0,
// which onSendBtnClick() takes as "size not known" and leaves the file out.
uint64_t sizeOf(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }

}  // namespace

// The text also serves as state: onTitleLayerTap() compares the label with kLoggedOutTitle to
// decide whether a tap opens the login page.
std::string TimeLineViewController::titleText() const {
    return CKSystem::isLoged() ? kLoggedInTitle : kLoggedOutTitle;
}

void TimeLineViewController::updateTitle() { setTitleLayerTitle(titleText()); }

// Sets both labels whichever pane is attached, so the count is right when the other pane is shown.
// The labels are null until configBottomLayer() has run.
void TimeLineViewController::updateCountLabels() {
    const std::string count = std::to_string(mSelectedArray.size());
    if (mSendNumLabel) mSendNumLabel->setText(count);
    if (mDeleteNumLabel) mDeleteNumLabel->setText(count);
}

// Needs titleLayerView to exist and the controller to be owned by a shared_ptr, as the targets are
// registered through shared_from_this(); it therefore cannot be called from the constructor.
void TimeLineViewController::configTitleLayer() {
    auto me = std::static_pointer_cast<TimeLineViewController>(shared_from_this());
    updateTitle();
    if (titleLayerTitleLabel) {
        titleLayerTitleLabel->setUserInteractionEnabled(true);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(me, &TimeLineViewController::onTitleLayerTap);
        titleLayerTitleLabel->addGestureRecognizer(tap);
    }
    auto menu = ui::Button::create(ui::Rect(12, 3, 38, 38));
    menu->setBackgroundImageNamed("main_menu_normal.png", ui::Normal);
    menu->setBackgroundImageNamed("main_menu_hover.png", ui::Highlighted);
    menu->addTarget(me, &TimeLineViewController::onMenuBtnClick, ui::TouchUpInside);
    titleLayerView->addSubview(menu);

    mRightUpBtn = ui::Button::create(ui::Rect(258, 1, 56, 42));
    mRightUpBtn->setBackgroundImageNamed("person_normal.png", ui::Normal);
    mRightUpBtn->setBackgroundImageNamed("person_hover.png", ui::Highlighted);
    mRightUpBtn->addTarget(me, &TimeLineViewController::onTransferBtnClick, ui::TouchUpInside);
    titleLayerView->addSubview(mRightUpBtn);

    // Added to view() and not to the title layer, because showTabLayer() puts the action buttons
    // into view() and then raises the logo above them; that ordering works only among siblings.
    mShowTabLayerBtn = ui::Button::create(ui::Rect(109, 0, 102, 48));
    mShowTabLayerBtn->setImageNamed("logo_normal.png", ui::Normal);
    mShowTabLayerBtn->setImageNamed("logo_hover.png", ui::Highlighted);
    mShowTabLayerBtn->addTarget(me, &TimeLineViewController::onShowBtnClick, ui::TouchUpInside);
    view()->addSubview(mShowTabLayerBtn);
}

// Builds the bar out of sight and the two edit panes unattached. The height of contentLayerView is
// read here to place the views, so that layer must have its final size before this call.
void TimeLineViewController::configBottomLayer() {
    auto me = std::static_pointer_cast<TimeLineViewController>(shared_from_this());
    const double H = contentLayerView->frame().size.height;

    // A clear strip over the last 30 points of the content. The bar itself rests below the visible
    // area, so this strip is what catches the upward swipe that brings it in.
    mBottomTouchView = ui::View::create(ui::Rect(0, H - 30, 320, 30));
    mBottomTouchView->setBackgroundColor(ui::Color::clear());
    auto up = std::make_shared<ui::SwipeGestureRecognizer>();
    up->direction = ui::SwipeUp;
    up->addTarget(me, &TimeLineViewController::onBottomViewSwip);
    mBottomTouchView->addGestureRecognizer(up);
    contentLayerView->addSubview(mBottomTouchView);

    // Starts at y = H, just under the content. It is added after the touch strip and so lies above
    // it: once slid in, it covers the strip, and a downward swipe lands on the bar's own
    // recognizer.
    mBottomView = ui::View::create(ui::Rect(0, H, 320, 47));
    mBottomView->setBackgroundColor(ui::Color::clear());
    auto bar = ui::ImageView::create(mBottomView->bounds());
    bar->setImageNamed("fp_bottom_bg.png");
    mBottomView->addSubview(bar);
    auto down = std::make_shared<ui::SwipeGestureRecognizer>();
    down->direction = ui::SwipeDown;
    down->addTarget(me, &TimeLineViewController::onBottomViewSwip);
    mBottomView->addGestureRecognizer(down);
    contentLayerView->addSubview(mBottomView);

    auto sendMenu = ui::Button::create(ui::Rect(65, 8.5, 30, 30));
    sendMenu->setImageNamed("fp_bottom_transfer_btn.png", ui::Normal);
    sendMenu->setImageNamed("fp_bottom_transfer_btn_hover.png", ui::Highlighted);
    sendMenu->addTarget(me, &TimeLineViewController::onSendMenuBtnClick, ui::TouchUpInside);
    mBottomView->addSubview(sendMenu);
    auto deleteMenu = ui::Button::create(ui::Rect(225, 8.5, 30, 30));
    deleteMenu->setImageNamed("fp_bottom_delete_btn.png", ui::Normal);
    deleteMenu->setImageNamed("fp_bottom_delete_btn_hover.png", ui::Highlighted);
    deleteMenu->addTarget(me, &TimeLineViewController::onDeleteMenuBtnClick, ui::TouchUpInside);
    mBottomView->addSubview(deleteMenu);

    // Kept detached until enterEditMode() puts it on the bar. Its button then covers both menu
    // buttons: they take y 8.5 to 38.5, the button y 4 to 43 across nearly the whole width.
    mSendView = ui::View::create(ui::Rect(0, 0, 320, 47));
    mSendView->setBackgroundColor(ui::Color::clear());
    auto send = ui::Button::create(ui::Rect(3.5, 4, 313, 39));
    send->setImageNamed("fp_transfer_normal.png", ui::Normal);
    send->setImageNamed("fp_transfer_hover.png", ui::Highlighted);
    send->addTarget(me, &TimeLineViewController::onSendBtnClick, ui::TouchUpInside);
    mSendNumLabel = makeCountLabel();
    send->addSubview(mSendNumLabel);
    mSendView->addSubview(send);

    // The counterpart of the send pane for deleting, placed at the same spot; the two must not be
    // on the bar together.
    mDeleteView = ui::View::create(ui::Rect(0, 0, 320, 44));
    mDeleteView->setBackgroundColor(ui::Color::clear());
    auto del = ui::Button::create(ui::Rect(3.5, 4, 313, 39));
    del->setImageNamed("fp_delete_normal.png", ui::Normal);
    del->setImageNamed("fp_delete_hover.png", ui::Highlighted);
    del->addTarget(me, &TimeLineViewController::onDeleteBtnClick, ui::TouchUpInside);
    mDeleteNumLabel = makeCountLabel();
    del->addSubview(mDeleteNumLabel);
    mDeleteView->addSubview(del);
}

// ---- action buttons ----

void TimeLineViewController::showTabLayer() {
    // The buttons are made on the first call. mTabLayerView stays empty and marks that they exist;
    // resetting it alone would make a second set on the next call.
    if (!mTabLayerView) {
        auto me = std::static_pointer_cast<TimeLineViewController>(shared_from_this());
        mTabLayerView = ui::View::create(ui::Rect());
        // Pairs the member that will hold a button with its pictures and handler, so one loop
        // builds the three alike.
        const struct {
            std::shared_ptr<ui::Button>* field;
            const char* normal;
            const char* hover;
            void (TimeLineViewController::*action)();
        } buttons[] = {
            {&mWriteMemoBtn, "write_memo_normal.png", "write_memo_hover.png", &TimeLineViewController::onNoteBtnClick},
            {&mAudioRecordBtn, "audio_record_normal.png", "audio_record_hover.png", &TimeLineViewController::onRecordBtnClick},
            {&mTakePhotoBtn, "take_photo_normal.png", "take_photo_hover.png", &TimeLineViewController::onTakePhotoBtnClick},
        };
        for (const auto& b : buttons) {
            auto button = ui::Button::create(kActionRest);
            button->setImageNamed(b.normal, ui::Normal);
            button->setImageNamed(b.hover, ui::Highlighted);
            button->addTarget(me, b.action, ui::TouchUpInside);
            view()->addSubview(button);
            *b.field = button;
        }
        // Subviews added later lie on top, so without this the resting buttons would cover the
        // logo and take its taps.
        view()->bringSubviewToFront(mShowTabLayerBtn);
    }
    // Set before the slide starts, so a tap on the logo while the buttons still move already
    // counts as a request to hide them.
    mIsTabLayerShow = true;
    ui::Animation::animate(kSlideSeconds, [this] {
        // The order must match kActionOut, as index i picks both the button and its place.
        const std::shared_ptr<ui::Button> buttons[] = {mWriteMemoBtn, mAudioRecordBtn, mTakePhotoBtn};
        for (size_t i = 0; i < 3; ++i) buttons[i]->setFrame(ui::Rect(kActionOut[i].x, kActionOut[i].y, 47, 47));
    });
}

// Called from many handlers, often before the buttons were ever made. The three are built
// together, so testing one of them is enough.
void TimeLineViewController::hideTabLayer() {
    mIsTabLayerShow = false;
    if (!mWriteMemoBtn) return;
    ui::Animation::animate(kSlideSeconds, [this] {
        for (const auto& b : {mWriteMemoBtn, mAudioRecordBtn, mTakePhotoBtn}) b->setFrame(kActionRest);
    });
}

void TimeLineViewController::onShowBtnClick() {
    if (mIsTabLayerShow) hideTabLayer();
    else showTabLayer();
}

void TimeLineViewController::onNoteBtnClick() { push(TimeLinePages::notesEditor()); }

void TimeLineViewController::onRecordBtnClick() {
    // Made on first use and kept, so later taps push the same recorder screen again.
    if (!mAudioRecorder) mAudioRecorder = AudioRecorderViewController::create();
    push(mAudioRecorder);
}

// Checks in order: a camera must be present, then the user must be logged in, then the upload page
// is pushed. needOpenCamera notes that the camera was wanted while logged out; it is cleared here
// once a page is obtained.
void TimeLineViewController::onTakePhotoBtnClick() {
    if (!media::ImagePickerController::isSourceTypeAvailable(media::ImagePickerSourceType::Camera)) {
        KVAlertView::initWithTitle(std::nullopt, "该设备不能拍照！", {}, "确定", std::nullopt)->show();
        return;
    }
    if (!CKSystem::isLoged()) {
        needOpenCamera = true;
        auto alert = KVAlertView::initWithTitle("登录后才能拍照上传", "您还没有登录,是否登录",
                                                std::static_pointer_cast<KVAlertViewDelegate>(self()), "取消", "登录");
        // Both alerts that name this controller as delegate answer through
        // kvAlertViewClickedButtonAtIndex(), which tells them apart by tag alone.
        alert->setTag(kCameraLoginAlertTag);
        alert->show();
        return;
    }
    if (auto page = TimeLinePages::takePhotoUpload()) {
        needOpenCamera = false;
        push(page);
    }
}

// Reacts to the text shown, not to the login state: in edit mode the title is a prompt to choose
// items, so a tap does nothing even when logged out.
void TimeLineViewController::onTitleLayerTap() {
    if (titleLayerTitleLabel && titleLayerTitleLabel->text() == kLoggedOutTitle) push(KQUIManager::newLoginController());
}

// Any button but the confirming one changes nothing. The deletion works on the selection as it
// stands at this moment, not as it was when the alert was opened.
void TimeLineViewController::kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) {
    if (buttonIndex != KVAlertView::kConfirmIndex) return;
    if (alertView.tag() == kCameraLoginAlertTag) push(KQUIManager::newLoginController());
    else if (alertView.tag() == kDeleteConfirmAlertTag) deleteSelection();
}

// ---- screen status and the device panel ----

void TimeLineViewController::setUIToNormal() {
    hideTabLayer();
    slideBottomBar(false);
}

// Slides the 640-point view 270 points to the left. The device panel's half, starting at x 320,
// then appears from 320 - 270 = 50 on, and a 50-point strip of the timeline stays visible. Refused
// in edit mode, where the right title button means "exit" and could not bring the view back.
void TimeLineViewController::swipeToRight() {
    if (mIsEditMode) return;
    if (view()->frame().origin.x == 0) {
        ui::Animation::animate(kSlideSeconds, [this] { view()->setFrame(ui::Rect(kPanelOffset, 0, 640, 460)); });
    }
    if (mDevListController) mDevListController->OutsideviewWillAppear();
    mTimelineStatus = 2;
}

// Moves the view only; the caller has to set mTimelineStatus, as TransferSendDevListViewPlugPop()
// does.
void TimeLineViewController::swipeToNormal() {
    if (view()->frame().origin.x != 0) {
        ui::Animation::animate(kSlideSeconds, [this] { view()->setFrame(ui::Rect(0, 0, 640, 460)); });
    }
}

void TimeLineViewController::TransferSendDevListViewPlugPop() {
    mTimelineStatus = 1;
    swipeToNormal();
}

void TimeLineViewController::onSwip(ui::GestureRecognizer& recognizer) {
    auto* swipe = dynamic_cast<ui::SwipeGestureRecognizer*>(&recognizer);
    // Swipes count in the normal status only, so neither the side menu nor the device panel can be
    // opened on top of the other from here.
    if (!swipe || mTimelineStatus != 1) return;
    if (swipe->direction == ui::SwipeLeft) {
        swipeToRight();
        return;
    }
    setUIToNormal();
    mTimelineStatus = 0;
    if (auto root = KVRootContainer::shared()) root->menuAction(true);
}

void TimeLineViewController::onMenuBtnClick() {
    // Must come first: the last statement turns any status but 1 into 1, which would mark the
    // screen normal while the device panel is still slid in.
    if (mTimelineStatus == 2) return;
    setUIToNormal();
    if (auto root = KVRootContainer::shared()) root->menuAction(true);
    mTimelineStatus = mTimelineStatus == 1 ? 0 : 1;
}

// One button with two roles: in edit mode it leaves that mode and re-merges the lists; otherwise
// it toggles between status 1 and 2. With the side menu open (status 0) the view stays where it
// is.
void TimeLineViewController::onTransferBtnClick() {
    setUIToNormal();
    if (mIsEditMode) {
        leaveEditMode(true);
        return;
    }
    if (mTimelineStatus == 1) {
        ui::Animation::animate(kSlideSeconds, [this] { view()->setFrame(ui::Rect(kPanelOffset, 0, 640, 460)); });
        mTimelineStatus = 2;
    } else if (mTimelineStatus == 2) {
        ui::Animation::animate(kSlideSeconds, [this] { view()->setFrame(ui::Rect(0, 0, 640, 460)); });
        mTimelineStatus = 1;
    }
    if (mDevListController) mDevListController->OutsideviewWillAppear();
}

void TimeLineViewController::onRefreshBtnClick() {
    setUIToNormal();
    if (auto root = KVRootContainer::shared()) root->setViewControllerIndex(1, true);
}

void TimeLineViewController::onCancelBtnClick() {
    mIsEditMode = false;
    mSelectedArray.clear();
    refreshTableView();
    slideBottomBar(false);
    if (mSendView) mSendView->removeFromSuperview();
    if (mDeleteView) mDeleteView->removeFromSuperview();
}

// ---- bottom bar and edit mode ----

void TimeLineViewController::slideBottomBar(bool show) {
    if (!mBottomView) return;
    const double H = contentLayerView->frame().size.height;
    ui::Animation::animate(kSlideSeconds, [this, show, H] { mBottomView->setFrame(ui::Rect(0, show ? H - 47 : H, 320, 47)); });
}

// Serves two recognizers: the upward one on the touch strip and the downward one on the bar.
void TimeLineViewController::onBottomViewSwip(ui::GestureRecognizer& recognizer) {
    hideTabLayer();
    auto* swipe = dynamic_cast<ui::SwipeGestureRecognizer*>(&recognizer);
    if (!swipe) return;
    if (swipe->direction == ui::SwipeUp) slideBottomBar(true);
    else if (swipe->direction == ui::SwipeDown) slideBottomBar(false);
}

void TimeLineViewController::onSendMenuBtnClick() { enterEditMode(true); }

void TimeLineViewController::onDeleteMenuBtnClick() { enterEditMode(false); }

// Reached from the menu buttons on the bar, so the bar is already in view and is not slid in here.
// The title and right button must exist, as configTitleLayer() makes them. leaveEditMode() undoes
// what is changed here.
void TimeLineViewController::enterEditMode(bool forSending) {
    hideTabLayer();
    // The three action buttons are null until showTabLayer() has run once, hence the test.
    for (const auto& b : {mWriteMemoBtn, mAudioRecordBtn, mTakePhotoBtn, mShowTabLayerBtn}) {
        if (b) b->setHidden(true);
    }
    setTitleLayerTitle(forSending ? "请选择要发送的项目" : "请选择要删除的项目");
    mIsEditMode = true;
    // Cleared before updateCountLabels(), so the pane opens with a count of 0.
    mSelectedArray.clear();
    refreshTableView();
    mRightUpBtn->setImageNamed("fp_exit_normal.png", ui::Normal);
    mRightUpBtn->setImageNamed("fp_exit_hover.png", ui::Highlighted);
    updateCountLabels();
    // The panes share one place on the bar, so the unwanted one is taken off before the wanted one
    // is added.
    auto pane = forSending ? mSendView : mDeleteView;
    auto other = forSending ? mDeleteView : mSendView;
    if (other) other->removeFromSuperview();
    if (pane && mBottomView) mBottomView->addSubview(pane);
}

// Empties the selection, so callers must have finished with it: onSendBtnClick() fills its request
// first, and deleteSelection() works from its own copies.
void TimeLineViewController::leaveEditMode(bool fullReload) {
    updateTitle();
    for (const auto& b : {mWriteMemoBtn, mAudioRecordBtn, mTakePhotoBtn, mShowTabLayerBtn}) {
        if (b) b->setHidden(false);
    }
    mIsEditMode = false;
    mSelectedArray.clear();
    if (fullReload) refreshTableView();
    else if (mTableView) mTableView->reloadData();
    mRightUpBtn->setImageNamed("person_normal.png", ui::Normal);
    mRightUpBtn->setImageNamed("person_hover.png", ui::Highlighted);
    slideBottomBar(false);
    if (mSendView) mSendView->removeFromSuperview();
    if (mDeleteView) mDeleteView->removeFromSuperview();
}

// Outside edit mode a tap just puts the controls away; in edit mode it toggles the record in the
// selection.
void TimeLineViewController::onCellTapNotification(const std::any& object) {
    if (!mIsEditMode) {
        setUIToNormal();
        return;
    }
    hideTabLayer();
    TimelineRecord record;
    // any_cast needs the exact stored type: the sender must pass a shared_ptr to the base
    // BatchRecord, as a pointer to a derived batch matches neither branch and the tap is dropped.
    if (const auto* batch = std::any_cast<std::shared_ptr<cloud::BatchRecord>>(&object)) record.batch = *batch;
    else if (const auto* spider = std::any_cast<SpiderRecordPtr>(&object)) record.spider = *spider;
    if (!record.batch && !record.spider) return;
    // Memos and web favourites cannot be selected.
    if (std::dynamic_pointer_cast<cloud::MemoBatchRecord>(record.batch) ||
        std::dynamic_pointer_cast<cloud::WebfavoBatchRecord>(record.batch))
        return;
    // Compares by object, not by batch id or token. This is why followSelection() has to move the
    // selection onto the new objects after a reload; otherwise a second tap would add the entry
    // again.
    auto it = std::find(mSelectedArray.begin(), mSelectedArray.end(), record);
    if (it == mSelectedArray.end()) mSelectedArray.push_back(record);
    else mSelectedArray.erase(it);
    updateCountLabels();
}

void TimeLineViewController::onSendBtnClick() {
    if (mSelectedArray.empty()) {
        KVAlertView::initWithTitle(std::nullopt, kNothingSelectedMessage, {}, "确定", std::nullopt)->show();
        return;
    }
    auto request = std::make_shared<SendFilesDictionary>();
    // Accepts a cloud file only with a name, a share URL and a size above 0. A record with the
    // size text "" is passed over without a message.
    auto offer = [&](const std::string& path, const std::string& shareUrl, const std::string& size) {
        auto file = std::make_shared<LwShakeFile>();
        file->mCategoryName = core::files::lastPathComponent(path);
        file->mUrl = shareUrl;
        file->mFileSize = sizeOf(size);
        if (!file->mCategoryName.empty() && !file->mUrl.empty() && file->mFileSize != 0)
            request->boxFileList.push_back(file);
    };
    // LAN records have a null batch, for which both casts give null, so they fall through to the
    // last branch. That one sends local paths, the cloud branches send share URLs.
    for (const auto& record : mSelectedArray) {
        if (auto audio = std::dynamic_pointer_cast<cloud::AudioBatchRecord>(record.batch)) {
            offer(audio->mPath, audio->mShareUrl, audio->mSize);
        } else if (auto netdisk = std::dynamic_pointer_cast<cloud::NetdiskBatchRecord>(record.batch)) {
            if (!netdisk->mFileRecordArray.empty() && netdisk->mFileRecordArray.front()) {
                const auto& first = *netdisk->mFileRecordArray.front();
                offer(first.mPath, first.mShareUrl, first.mSize);
            }
        } else if (record.spider && record.spider->mTaskInfo) {
            for (const auto& f : record.spider->mTaskInfo->files()) request->localFileList.push_back(f->mLocalPath);
        }
    }
    // The request must be complete by now, since leaveEditMode() clears mSelectedArray right
    // after.
    SendTargetPickers::pushPicker(KQUIManager::mainNavigationController(), request);
    leaveEditMode(false);
}

// Only asks. The deletion starts in deleteSelection() when the alert with this tag is confirmed.
void TimeLineViewController::onDeleteBtnClick() {
    if (mSelectedArray.empty()) {
        KVAlertView::initWithTitle(std::nullopt, kNothingSelectedMessage, {}, "确定", std::nullopt)->show();
        return;
    }
    auto alert = KVAlertView::initWithTitle("删除提示", "确定要删除这" + std::to_string(mSelectedArray.size()) + "项吗？",
                                            std::static_pointer_cast<KVAlertViewDelegate>(self()), "取消", "确定");
    alert->setTag(kDeleteConfirmAlertTag);
    alert->show();
}

// Takes the records out of the LAN store, the two source lists, the merged list and the selection.
// Clearing the source lists keeps a later merge from bringing the rows back. The table is not
// redrawn; the caller must do that, or its rows no longer agree with mSortedArray.
void TimeLineViewController::removeRecords(std::vector<TimelineRecord> records) {
    // A copy: the list given may be one of those it removes from. Records are matched by what
    // they stand for, as a reload since they were chosen makes new objects of the same entries.
    for (const auto& r : records) {
        auto same = [&r](const TimelineRecord& other) { return r.sameEntry(other); };
        if (r.spider) {
            // Without task info there is no token to remove by; such a record is then matched by
            // object in the lists below.
            if (r.spider->mTaskInfo) LwSpider::defaultSpider().removeByToken(r.spider->mTaskInfo->mToken, nullptr);
            // The bare pointer is wrapped into a TimelineRecord so that sameEntry() can compare
            // it; the batches below are wrapped the same way.
            std::erase_if(mSpiderRecordArray, [&same](const SpiderRecordPtr& s) { return same({nullptr, s}); });
        }
        if (r.batch && mTimeline) {
            std::erase_if(mTimeline->mBatchArray,
                          [&same](const std::shared_ptr<cloud::BatchRecord>& b) { return same({b, nullptr}); });
        }
        std::erase_if(mSortedArray, same);
        std::erase_if(mSelectedArray, same);
    }
}

void TimeLineViewController::deleteSelection() {
    // One cloud delete at a time: a second would overwrite mPendingDelete and the id by which the
    // first answer is recognised.
    if (mSelectedArray.empty() || mDeleteRequestId != 0) return;
    std::vector<std::string> batchIds;
    std::vector<TimelineRecord> lan;
    for (const auto& r : mSelectedArray) {
        if (r.batch) batchIds.push_back(r.batch->mBatchId);
        else if (r.spider) lan.push_back(r);
    }
    // With LAN tasks alone there is no answer to wait for, so they go at once.
    if (batchIds.empty()) {
        removeRecords(lan);
        leaveEditMode(false);
        return;
    }
    // The LAN tasks go only once the cloud has answered, so one answer tells what was deleted.
    // What was confirmed is kept: rows chosen while the request is out are not part of it.
    mPendingDelete = mSelectedArray;
    showActivity();
    mDeleteRequestId = cloud::CkFeedBox::instance().deleteRecord(batchIds, {}, self());
    // An id of 0 or less means no request went out. The failure path is then run by hand: with
    // mDeleteRequestId reset to 0, the task id 0 passes the check in deleteRecordRet(), and -1
    // makes it act as on a failed delete.
    if (mDeleteRequestId <= 0) {
        mDeleteRequestId = 0;
        deleteRecordRet(std::nullopt, -1, {}, 0);
    }
}

void TimeLineViewController::deleteRecordRet(const cloud::BatchRecordList&, int32_t errCode, const std::any&,
                                             int32_t taskId) {
    // The listener may be told of other requests; an id that is not the pending one must not touch
    // the kept set.
    if (taskId != mDeleteRequestId) return;
    mDeleteRequestId = 0;
    hideActivity();
    std::vector<TimelineRecord> confirmed;
    // Empties mPendingDelete on success and failure alike, so nothing of this delete leaks into
    // the next one.
    confirmed.swap(mPendingDelete);
    if (errCode != 0) {
        // The LAN rows of the confirmed set go all the same; its cloud batches stay.
        std::erase_if(confirmed, [](const TimelineRecord& r) { return r.isCloud(); });
        // Also drops these rows from the selection, so the count has to be refreshed afterwards:
        // with two batches and one LAN task chosen, the label goes from 3 to 2.
        removeRecords(confirmed);
        // The cloud batches stay selected, in edit mode, for another try.
        updateCountLabels();
        if (mTableView) mTableView->reloadData();
        KVAlertView::initWithTitle("删除提示", kDeleteFailedMessage, {}, "确定", std::nullopt)->show();
        return;
    }
    removeRecords(confirmed);
    // A plain redraw is enough, as removeRecords() has already taken the rows out of mSortedArray.
    leaveEditMode(false);
}
