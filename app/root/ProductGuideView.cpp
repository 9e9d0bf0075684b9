/*
 * Builds a pager of three pictures above a login and a registration button, and keeps the dots in
 * step with it. A scroll report goes through pageForOffset to setBtnState, while a tap on a dot
 * sets the dots and then moves the scroll view. The menu and login buttons pass control to the
 * root container and the main navigation controller, and do nothing when these don't exist.
 */
#include "app/root/ProductGuideView.h"

#include "app/base/KQUIManager.h"
#include "app/root/KVRootPages.h"
#include "app/root/KVViewController.h"
#include "platform/host/ScreenDirectory.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

void ProductGuideView::addViewBackground() { view()->setBackgroundColor(ui::Color::white(237.0 / 255, 1)); }

void ProductGuideView::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = std::static_pointer_cast<ProductGuideView>(shared_from_this());

    auto menu = ui::Button::create(ui::Rect(12, 3, 38, 38));
    menu->setBackgroundImageNamed("main_menu_normal.png", ui::Normal);
    menu->setBackgroundImageNamed("main_menu_hover.png", ui::Highlighted);
    menu->addTarget(self, &ProductGuideView::menuBtnTap, ui::TouchUpInside);
    titleLayerView->addSubview(menu);

    mScrollView = ui::ScrollView::create(ui::Rect(0, 0, 320, 340));
    // Three pages of 320 points. Paging stops at multiples of the view's width, which
    // pageForOffset and changePage count on.
    mScrollView->setContentSize(ui::Size{960, 340});
    mScrollView->pagingEnabled = true;
    mScrollView->showsHorizontalScrollIndicator = false;
    mScrollView->showsVerticalScrollIndicator = false;
    mScrollView->setDelegate(self);
    const char* pictures[] = {"login_guide1.png", "login_guide2.png", "login_guide3.png"};
    for (int i = 0; i < 3; ++i) {
        // A margin of 19 points on either side of the 282 fills one page; the third frame starts
        // at 19 + 640 = 659.
        auto frame = ui::ImageView::create(ui::Rect(19 + 320.0 * i, 10, 282, 329));
        frame->setImageNamed("guide_image_bg.png");
        auto picture = ui::ImageView::create(ui::Rect(2, 0.5, 278, 327));
        picture->setImageNamed(pictures[i]);
        picture->setCornerRadius(3);
        picture->setClipsToBounds(true);
        frame->addSubview(picture);
        mScrollView->addSubview(frame);
    }

    mPageControl = ui::View::create(ui::Rect(130, 343, 60, 20));
    mPageControl->setBackgroundColor(ui::Color::clear());
    std::shared_ptr<ui::Button>* dots[] = {&mPointBtn1, &mPointBtn2, &mPointBtn3};
    for (int i = 0; i < 3; ++i) {
        auto dot = ui::Button::create(ui::Rect(0, 0, 7, 7));
        dot->setCenter(ui::Point{10.0 + 20.0 * i, 10});
        dot->setBackgroundColor(ui::Color::clear());
        dot->setImageNamed("guide_point.png", ui::Normal);
        dot->setImageNamed("guide_point_h.png", ui::Selected);
        // Tags run from 1 to 3; changePage takes one off to get the page index.
        dot->setTag(i + 1);
        dot->addTarget(self, &ProductGuideView::changePage, ui::TouchUpInside);
        mPageControl->addSubview(dot);
        *dots[i] = dot;
    }
    // Page 0 shows before any scroll report, so its dot is lit by hand, after the loop has filled
    // the members.
    mPointBtn1->setSelected(true);

    contentLayerView->addSubview(mScrollView);
    contentLayerView->addSubview(mPageControl);
    auto bar = ui::ImageView::create(ui::Rect(8, 364, 304, 46));
    bar->setImageNamed("guide_btn_bg.png");
    bar->setUserInteractionEnabled(false);
    contentLayerView->addSubview(bar);

    // Capturing by reference holds because the lambda is called just below and not stored. Widths
    // of 149 at x 11 and 161 leave a one-point gap between the buttons.
    auto button = [&](double x, const std::string& title, void (ProductGuideView::*action)()) {
        auto b = ui::Button::create(ui::Rect(x, 366, 149, 40));
        b->setBackgroundColor(ui::Color::clear());
        b->titleLabel()->setFont(ui::Font::system(14));
        b->setTitleColor(ui::Color::white(95.0 / 255, 1), ui::Normal);
        b->setBackgroundImageNamed("guide_btn.png", ui::Normal);
        b->setBackgroundImageNamed("guide_btn_h.png", ui::Highlighted);
        b->setTitle(title, ui::Normal);
        b->addTarget(self, action, ui::TouchUpInside);
        contentLayerView->addSubview(b);
    };
    button(11, "登录", &ProductGuideView::loginBtnTap);
    button(161, "注册Quorel帐号", &ProductGuideView::registBtnTap);
}

void ProductGuideView::menuBtnTap() {
    if (auto root = KVViewController::shared()) root->menuAction(true);
}

void ProductGuideView::loginBtnTap() {
    auto login = KQUIManager::newLoginController();
    // KVRootPages is the fallback maker; if it gives nothing either, no screen is pushed.
    if (!login) login = KVRootPages::makeLoginScreen();
    auto nav = KQUIManager::mainNavigationController();
    if (login && nav) nav->pushViewController(login, true);
}

void ProductGuideView::registBtnTap() {
    // The registration screen registers itself by name; it pushes itself onto the main stack.
    host::openScreen("NetBoxRegisterViewController");
}

// Pops just when this controller is itself the top of the stack. Inside the root container's
// content area it isn't, and an unconditional pop would remove some other screen.
void ProductGuideView::exit() {
    auto nav = KQUIManager::mainNavigationController();
    if (nav && nav->topViewController().get() == this) nav->popViewControllerAnimated(true);
}

void ProductGuideView::setBtnState(int32_t index) {
    mPointBtn1->setSelected(index == 0);
    mPointBtn2->setSelected(index == 1);
    mPointBtn3->setSelected(index == 2);
}

// Adding half a page rounds to the nearest one: offset 159 gives 319 / 320 = 0, offset 160 gives
// 1. Positions past the ends are clamped: -500 becomes -340, which would divide to -1, and 900
// becomes 1060, page 3, cut to 2.
int32_t ProductGuideView::pageForOffset(double offsetX) {
    const double shifted = offsetX + 160;
    if (shifted < 0) return 0;
    int32_t page = static_cast<int32_t>(shifted) / 320;
    return page > 2 ? 2 : page;
}

void ProductGuideView::scrollViewDidScroll(ui::ScrollView& sv) { setBtnState(pageForOffset(sv.contentOffset().x)); }

// The tag of the tapped dot picks the page: tag 3 lights the dot of index 2 and scrolls to 960 -
// 320 = 640.
void ProductGuideView::changePage(ui::Control& dot) {
    const int t = dot.tag();
    setBtnState(t - 1);
    mScrollView->setContentOffset(ui::Point{320.0 * t - 320, 0}, true);
}
