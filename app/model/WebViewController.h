#pragma once
// WebViewController: shows one local document in a web view, with a back and a reload button.
// When the web view cannot show the file the page says so and asks whether to open it with
// another application; the hand-over is its delegate's (held weakly). While that question is
// up the back button does nothing. Whoever shows the page starts the load with begin().
#include <memory>
#include <string>

#include "app/base/KVAlertView.h"
#include "app/base/TwoLayerViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/WebView.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

class WebViewControllerCallBackDelegate {
public:
    virtual ~WebViewControllerCallBackDelegate() = default;
    virtual void WebViewControllerCallBackToOpenFileWithOtherApp() {}
};

class WebViewController : public TwoLayerViewController, public ui::WebViewDelegate, public KVAlertViewDelegate {
public:
    static std::shared_ptr<WebViewController> initWithPath(const std::string& path);
    ~WebViewController() override;
    std::string className() const override { return "WebViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    void begin();
    void stop();
    void exit();
    void reshow(ui::Control& button);
    void changeBottonState(const std::shared_ptr<ui::Button>& button);
    void openLocalFile();
    void changeInterfaceOrientation();
    bool shouldAutorotateToInterfaceOrientation(int) override { return false; }

    void webViewDidFinishLoad(ui::WebView& wv) override {}
    void webViewDidFailLoad(ui::WebView& wv, int errorCode, const std::string& description) override;
    void kvAlertViewClickedButtonAtIndex(KVAlertView& alertView, int32_t buttonIndex) override;

    std::shared_ptr<ui::WebView> mWebView;
    std::string mUrl;
    std::weak_ptr<WebViewControllerCallBackDelegate> mDelegate;
    bool isCanExit = true;
    std::shared_ptr<ui::Label> mLabel;

private:
    std::shared_ptr<WebViewController> selfPtr() {
        return std::static_pointer_cast<WebViewController>(shared_from_this());
    }
};
