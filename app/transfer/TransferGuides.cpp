/*
 * Builds three help screens from fixed frames laid out for a 320 by 460 area. In the hotspot
 * guide, control runs both ways between tabs and pages: a tab tap scrolls to its page, while a
 * drag past a threshold moves the tab highlight. dragPoint keeps these two paths apart, with a
 * negative x meaning that scroll events are to be ignored. The other two are plain layouts whose
 * buttons leave the screen, apart from the check box, which stores its state on each tap.
 */
#include "app/transfer/TransferGuides.h"

#include "app/base/CKSystem.h"
#include "app/base/KQUIManager.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {
// Adds the ".png" itself, so callers pass the bare picture name.
std::shared_ptr<ui::ImageView> picture(const std::string& name, ui::Rect frame) {
    auto v = ui::ImageView::create(frame);
    v->setImageNamed(name + ".png");
    return v;
}
}  // namespace

// ---- the hotspot guide ----

void TransferHotspotGuideView::backbtnPress() {
    // Also the action of the OK button at the foot of the guide. With no main navigation
    // controller the press does nothing.
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

// Pass true from a tab tap, to move the page as well, and false from a drag, where the user is
// already moving it and a second scroll would work against the finger.
void TransferHotspotGuideView::switchToSetupViewWithScroll(bool scroll) {
    setupBtn->setSelected(true);
    addBtn->setSelected(false);
    ui::Animation::begin("transfer_guide_switch_to_setup_view");
    ui::Animation::setDuration(0.2);
    // The line spans x 79 to 134, three points beyond the tab button (82 to 131) on either side.
    whiteLine->setFrame({79, 23, 55, 2});
    ui::Animation::commit();
    if (scroll) {
        // Disarms scrollViewDidScroll for the animated scroll that follows. Suppose the user had
        // dragged from page one, leaving dragPoint.x at 0, and now taps the first tab: early
        // offsets such as 300 would still be more than 200 past 0 and would select the second tab
        // again.
        dragPoint = {-1, -1};
        scrollView->scrollRectToVisible({0, 0, 320, 460}, true);
    }
}

void TransferHotspotGuideView::setupHotspotBtnClick() {
    // A tap on the tab already selected does nothing, so it starts neither the line animation nor
    // a scroll.
    if (!setupBtn->isSelected()) switchToSetupViewWithScroll(true);
}

// Mirror of switchToSetupViewWithScroll, with the same meaning of scroll. The line goes to x 186,
// again three points left of its button.
void TransferHotspotGuideView::switchToAddViewWIthScroll(bool scroll) {
    setupBtn->setSelected(false);
    addBtn->setSelected(true);
    ui::Animation::begin("transfer_guide_switch_to_add_view");
    ui::Animation::setDuration(0.2);
    whiteLine->setFrame({186, 23, 55, 2});
    ui::Animation::commit();
    if (scroll) {
        dragPoint = {-1, -1};
        // x 320 is where the second page starts, one page width into the content.
        scrollView->scrollRectToVisible({320, 0, 320, 460}, true);
    }
}

void TransferHotspotGuideView::addHotspotBtnClick() {
    if (!addBtn->isSelected()) switchToAddViewWIthScroll(true);
}

void TransferHotspotGuideView::loadView() {
    auto v = ui::View::create({0, 0, 320, 460});
    v->setAutoresizesSubviews(true);
    v->setBackgroundColor(ui::Color::fromPattern(gfx::Picture::named("tabbar_background.png")));
    setView(v);
    // In this class contentLayerView is a rectangle, not a view. It must be set before
    // viewDidLoad, which sizes the scroll view and places the OK button from it.
    contentLayerView = {0, 0, 320, 460};
}

void TransferHotspotGuideView::viewDidLoad() {
    auto self = std::static_pointer_cast<TransferHotspotGuideView>(shared_from_this());
    scrollView = ui::ScrollView::create(contentLayerView);
    scrollView->pagingEnabled = true;
    scrollView->showsHorizontalScrollIndicator = false;
    scrollView->setDelegate(self);
    // Two pages wide, 640 points, but no taller than the frame, so the content overflows only
    // sideways.
    scrollView->setContentSize({contentLayerView.size.width * 2, contentLayerView.size.height});
    scrollView->addSubview(picture("trans_guide_setup", {0, 0, 320, 460}));
    scrollView->addSubview(picture("trans_guide_add", {320, 0, 320, 460}));
    view()->addSubview(scrollView);

    // From here on, pieces are added to the root view after the scroll view, so they lie above the
    // pages and stay put while these move.
    view()->addSubview(picture("trans_guide_title_background", {0, 0, 320, 25}));
    setupBtn = ui::Button::create({82, 7, 49, 14});
    setupBtn->setBackgroundImageNamed("trans_guide_btn_setup_normal.png", ui::Normal);
    setupBtn->setBackgroundImageNamed("trans_guide_btn_setup_hover.png", ui::Highlighted);
    setupBtn->setBackgroundImageNamed("trans_guide_btn_setup_hover.png", ui::Selected);
    // Matches the starting offset of 0 and the starting place of the white line; change all three
    // together.
    setupBtn->setSelected(true);
    setupBtn->addTarget(self, &TransferHotspotGuideView::setupHotspotBtnClick, ui::TouchUpInside);
    view()->addSubview(setupBtn);
    addBtn = ui::Button::create({189, 7, 49, 14});
    addBtn->setBackgroundImageNamed("trans_guide_btn_add_normal.png", ui::Normal);
    addBtn->setBackgroundImageNamed("trans_guide_btn_add_hover.png", ui::Highlighted);
    addBtn->setBackgroundImageNamed("trans_guide_btn_add_hover.png", ui::Selected);
    addBtn->addTarget(self, &TransferHotspotGuideView::addHotspotBtnClick, ui::TouchUpInside);
    view()->addSubview(addBtn);
    whiteLine = picture("trans_guide_white_line", {79, 23, 55, 2});
    view()->addSubview(whiteLine);

    // The button's top is at 460 - 39 - 10 = 411, which leaves 10 points below it.
    auto ok = ui::Button::create({28, contentLayerView.size.height - 39 - 10, 264, 39});
    ok->setBackgroundImageNamed("trans_guide_btn_ok_normal.png", ui::Normal);
    ok->setBackgroundImageNamed("trans_guide_btn_ok_hover.png", ui::Highlighted);
    ok->addTarget(self, &TransferHotspotGuideView::backbtnPress, ui::TouchUpInside);
    view()->addSubview(ok);
}

// Storing the real offset arms scrollViewDidScroll for this drag.
void TransferHotspotGuideView::scrollViewWillBeginDragging(ui::ScrollView& sv) { dragPoint = sv.contentOffset(); }

void TransferHotspotGuideView::scrollViewDidScroll(ui::ScrollView& sv) {
    if (dragPoint.x < 0) return;
    const double x = sv.contentOffset().x;
    // The highlight moves once the page has travelled more than 200 of its 320 points from where
    // the drag began. Starting at 0 it changes beyond x 200; starting at 320 it changes back below
    // x 120. Shorter drags leave the tabs alone.
    if (x - dragPoint.x > 200) switchToAddViewWIthScroll(false);
    else if (dragPoint.x - x > 200) switchToSetupViewWithScroll(false);
}

// ---- how to transfer ----

void TransferGuideView::backbtnPress() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void TransferGuideView::viewDidLoad() {
    // The base call comes first because titleLayerView and contentLayerView, used below, are made
    // there.
    TwoLayerViewController::viewDidLoad();
    auto self = std::static_pointer_cast<TransferGuideView>(shared_from_this());
    auto back = ui::Button::create({6, 6, 61, 31});
    back->setBackgroundImageNamed("bt_normal_back.png", ui::Normal);
    back->setBackgroundImageNamed("bt_press_back.png", ui::Highlighted);
    back->setTitle(" 返回", ui::Normal);
    back->titleLabel()->setFont(ui::Font::system(14));
    back->addTarget(self, &TransferGuideView::backbtnPress, ui::TouchUpInside);
    titleLayerView->addSubview(back);
    setTitleLayerTitle("如何传输");
    // Each caption starts two points below its picture: the first picture ends at 20 + 158 = 178
    // and its text starts at 180. The line count must suit the frame height, here 40 for two lines
    // and 20 for one.
    auto caption = [&](ui::Rect frame, const std::string& text, int lines) {
        auto l = ui::Label::create(frame);
        l->setNumberOfLines(lines);
        l->setLineBreakMode(gfx::LineBreak::WordWrap);
        l->setFont(ui::Font::system(9));
        l->setTextColor(ui::Color::rgba(0.435, 0.56, 0.792, 1));
        l->setTextAlignment(ui::TextAlignment::Left);
        l->setBackgroundColor(ui::Color::clear());
        l->setText(text);
        contentLayerView->addSubview(l);
    };
    // The step pictures are buttons without a target. Giving the same image to both states keeps a
    // press from changing how they look.
    auto step1 = ui::Button::create({44, 20, 232, 158});
    step1->setImageNamed("transfer_guide1.png", ui::Normal);
    step1->setImageNamed("transfer_guide1.png", ui::Highlighted);
    contentLayerView->addSubview(step1);
    caption({44, 180, 232, 40}, kFirstCaption, 2);
    auto step2 = ui::Button::create({44, 220, 232, 158});
    step2->setImageNamed("transfer_guide2.png", ui::Normal);
    step2->setImageNamed("transfer_guide2.png", ui::Highlighted);
    contentLayerView->addSubview(step2);
    caption({44, 380, 232, 20}, "2、你也可以和安装了本客户端的好友之间互传文件。", 1);
}

// ---- the device-connection panel ----

std::shared_ptr<DeviceGuideController> DeviceGuideController::init() {
    auto v = ui::make<DeviceGuideController>();
    // The interface is built after construction because makeUI calls shared_from_this, which needs
    // a shared_ptr to own the object already. Called from the constructor it would throw.
    v->makeUI();
    return v;
}

void DeviceGuideController::makeUI() {
    auto self = std::static_pointer_cast<DeviceGuideController>(shared_from_this());
    setBackgroundColor(ui::Color::whiteColor());
    addSubview(picture("title", {0, 0, 320, 44}));
    auto title = ui::Label::create({0, 0, 320, 44});
    title->setText("设备连接");
    title->setTextColor(ui::Color::whiteColor());
    title->setFont(ui::Font::system(22));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setBackgroundColor(ui::Color::clear());
    addSubview(title);
    auto back = ui::Button::create({6, 6, 61, 31});
    back->setBackgroundImageNamed("bt_normal_back.png", ui::Normal);
    back->setBackgroundImageNamed("bt_press_back.png", ui::Highlighted);
    back->setTitle(" 返回", ui::Normal);
    back->titleLabel()->setFont(ui::Font::system(14));
    back->addTarget(self, &DeviceGuideController::backbtnPress, ui::TouchUpInside);
    addSubview(back);
    addSubview(picture("device_guide", {10, 60, 300, 233}));
    // The box starts unticked; the stored "DeviceGuideValue" isn't read here.
    auto box = ui::Button::create({200, 303, 30, 30});
    box->setImageNamed("guide_check_bg.png", ui::Normal);
    box->setImageNamed("guide_check_withselcet.png", ui::Selected);
    box->addTarget(self, &DeviceGuideController::checkboxClick, ui::TouchUpInside);
    addSubview(box);
    auto never = ui::Label::create({230, 303, 100, 30});
    never->setText("不再提示");
    never->setTextColor(ui::Color::blue());
    never->setFont(ui::Font::system(18));
    never->setBackgroundColor(ui::Color::clear());
    addSubview(never);
    auto start = ui::Button::create({5, 400, 310, 50});
    start->setImageNamed("transfer_list_btn.png", ui::Normal);
    start->addTarget(self, &DeviceGuideController::sendbtnPress, ui::TouchUpInside);
    addSubview(start);
    auto startLabel = ui::Label::create({5, 400, 310, 50});
    startLabel->setText("开始发送");
    startLabel->setTextColor(ui::Color::whiteColor());
    startLabel->setFont(ui::Font::system(20));
    startLabel->setTextAlignment(ui::TextAlignment::Center);
    startLabel->setBackgroundColor(ui::Color::clear());
    // This label covers the start button exactly and is added after it. With interaction off, it
    // leaves touches to the button beneath.
    startLabel->setUserInteractionEnabled(false);
    addSubview(startLabel);
}

void DeviceGuideController::backbtnPress() {
    // The panel doesn't remove itself here; leaving is up to the delegate. If none is set, or it
    // is already gone, nothing happens.
    if (auto d = mDelegate.lock()) d->DeviceGuideControllerSuperViewExit();
}

// Closes only the panel and doesn't tell the delegate, unlike the back button.
void DeviceGuideController::sendbtnPress() { removeFromSuperview(); }

void DeviceGuideController::checkboxClick(ui::Control& box) {
    box.setSelected(!box.isSelected());
    // The box is toggled first, so the new state is stored: the first tap writes "notEntry", the
    // second "entry". Writing on each tap keeps the choice whichever button then closes the panel.
    CKSystem::writeValue(std::string(box.isSelected() ? "notEntry" : "entry"), "DeviceGuideValue");
}
