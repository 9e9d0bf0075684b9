/*
 * Drives a page that loads one local document and, when the load fails, lets the user hand it
 * over. The path kept by initWithPath is first used in begin(), which needs the web view that
 * viewDidLoad makes, so the view must be loaded before begin() is called. A failure travels from
 * webViewDidFailLoad through the alert to kvAlertViewClickedButtonAtIndex and, on confirm, to
 * openLocalFile. Those steps share isCanExit, which exit() obeys.
 */
#include "app/model/WebViewController.h"

#include "app/base/KQUIManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {
// The web view hands the file to a media plug-in: not a failure of the page.
constexpr int kPlugInHandledLoad = 204;
}  // namespace

std::shared_ptr<WebViewController> WebViewController::initWithPath(const std::string& path) {
    auto c = ui::makeController<WebViewController>();
    c->mUrl = path;
    return c;
}

// Delayed calls are posted under this object's address, so they are withdrawn before that address
// becomes invalid. The web view is shared and may outlive the page, hence the delegate is cleared
// too.
WebViewController::~WebViewController() {
    KV_LOG("%s dealloc", "WebViewController");
    core::RunLoop::main().cancel(this);
    if (mWebView) mWebView->delegate.reset();
}

void WebViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = selfPtr();
    auto back = ui::Button::create({6, (44 - 31) / 2.0, 61, 31});
    back->setBackgroundImageNamed("bt_normal_back.png", ui::Normal);
    back->setBackgroundImageNamed("bt_press_back.png", ui::Highlighted);
    back->setTitle(" 返回", ui::Normal);
    back->titleLabel()->setFont(ui::Font::system(14));
    back->addTarget(self, &WebViewController::exit, ui::TouchUpInside);
    titleLayerView->addSubview(back);

    auto reload = ui::Button::create({253, 6.5, 61, 31});
    reload->setBackgroundImageNamed("bt_normal_bg.png", ui::Normal);
    reload->setBackgroundImageNamed("bt_press_bg.png", ui::Highlighted);
    reload->setTitle("重载", ui::Normal);
    reload->titleLabel()->setFont(ui::Font::system(14));
    reload->addTarget(self, &WebViewController::reshow, ui::TouchUpInside);
    titleLayerView->addSubview(reload);

    mWebView = ui::WebView::create({0, 44, 320, 416});
    mWebView->setBackgroundColor(ui::Color::clear());
    mWebView->setDelegate(self);
    view()->addSubview(mWebView);

    const ui::Rect b = view()->bounds();
    // With a view of 320 by 460 the label lands at x 0, y 217.5. Being added after the web view,
    // it lies on top of it.
    mLabel = ui::Label::create({(b.size.width - 320) / 2, (b.size.height - 25) / 2, 320, 25});
    mLabel->setBackgroundColor(ui::Color::clear());
    mLabel->setTextAlignment(ui::TextAlignment::Center);
    view()->addSubview(mLabel);
    isCanExit = true;
}

void WebViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mWebView.reset();
    mLabel.reset();
}

void WebViewController::begin() {
    if (!mUrl.empty() && mWebView) mWebView->loadRequest("file://" + mUrl);
}

void WebViewController::stop() {
    if (mWebView) mWebView->stopLoading();
}

// The page pops only while it is on top of the stack, so a second tap during the animation cannot
// remove the screen beneath it.
void WebViewController::exit() {
    if (!isCanExit) return;
    stop();
    if (mWebView) mWebView->delegate.reset();
    auto nav = KQUIManager::mainNavigationController();
    if (nav && nav->topViewController() == shared_from_this()) nav->popViewControllerAnimated(true);
}

void WebViewController::reshow(ui::Control& button) {
    auto b = std::static_pointer_cast<ui::Button>(button.shared_from_this());
    b->setEnabled(false);
    std::weak_ptr<WebViewController> weak = selfPtr();
    std::weak_ptr<ui::Button> wb = b;
    // The button rests for half a second, so quick taps do not pile up reloads. Both pointers are
    // weak, so the wait keeps neither page nor button alive.
    core::RunLoop::main().postDelayed(0.5, this, [weak, wb] {
        auto c = weak.lock();
        auto btn = wb.lock();
        if (c && btn) c->changeBottonState(btn);
    });
    // Removes the message of an earlier failure, which would otherwise lie over the reloaded
    // document.
    if (mLabel) mLabel->setText("");
    if (mWebView) mWebView->reload();
}

void WebViewController::changeBottonState(const std::shared_ptr<ui::Button>& button) { button->setEnabled(true); }

void WebViewController::webViewDidFailLoad(ui::WebView&, int errorCode, const std::string& description) {
    // A load we stopped ourselves (leaving, reloading) is no failure to ask about either.
    if (errorCode == kPlugInHandledLoad || errorCode == ui::WebView::kErrorCancelled) return;
    // From here the page cannot be left until the alert is answered. Each answer must therefore
    // set the flag again: cancel at once, confirm by way of openLocalFile.
    isCanExit = false;
    if (mLabel) mLabel->setText("打开文件失败");
    KV_LOG("%s didFailLoadWithError, error:%s", "WebViewController", description.c_str());
    auto alert = KVAlertView::initWithTitle(std::nullopt, "打开文件失败,是否用第三方程序打开?", selfPtr(), "取消", "确定");
    alert->show();
}

void WebViewController::kvAlertViewClickedButtonAtIndex(KVAlertView&, int32_t buttonIndex) {
    if (buttonIndex == KVAlertView::kConfirmIndex) {
        std::weak_ptr<WebViewController> weak = selfPtr();
        core::RunLoop::main().postDelayed(0.3, this, [weak] {
            if (auto c = weak.lock()) c->openLocalFile();
        });
    } else {
        isCanExit = true;
    }
}

void WebViewController::openLocalFile() {
    if (auto d = mDelegate.lock()) d->WebViewControllerCallBackToOpenFileWithOtherApp();
    // Leavable again also without a delegate to hand the file to.
    isCanExit = true;
}

// The transform is set, not added to the present one, so repeated calls leave the view at the same
// quarter turn.
void WebViewController::changeInterfaceOrientation() {
    view()->setTransform(ui::AffineTransform::rotation(M_PI / 2));
}
