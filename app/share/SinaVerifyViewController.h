#pragma once
// SinaVerifyViewController: the Sina authorisation page (OAuth 2.0 authorization code). The web
// view shows the service's page for the registered application and redirect address with a
// random state of this page; when the service sends the user back to that address, the page
// reads the code there (never anywhere else), checks the state, and exchanges the code for a
// token asynchronously (a new exchange stops the previous one). With a token and a user id the
// token is stored for the logged-in user and the page replaces itself with the compose page;
// a refusal, a failed exchange or an answer without them leaves the page as it is.
// Main thread only.
#include <memory>
#include <string>

#include "app/base/TwoLayerViewController.h"
#include "app/share/WeiboOAuth2Request.h"
#include "platform/ui/WebView.h"

namespace ui {
class ActivityIndicatorView;
class Button;
}  // namespace ui

class SinaVerifyViewController : public TwoLayerViewController,
                                 public ui::WebViewDelegate,
                                 public WeiboOAuth2RequestDelegate {
public:
    static std::shared_ptr<SinaVerifyViewController> init();
    ~SinaVerifyViewController() override;
    std::string className() const override { return "SinaVerifyViewController"; }

    void viewDidLoad() override;
    bool webViewShouldStartLoad(ui::WebView& wv, const std::string& url, ui::WebNavigationType type) override;
    void webViewDidStartLoad(ui::WebView& wv) override;
    void webViewDidFinishLoad(ui::WebView& wv) override;
    void webViewDidFailLoad(ui::WebView& wv, int errorCode, const std::string& description) override;
    void requestAccessTokenWithAuthorizeCode(const std::string& code);
    void requestDidFinishLoading(WeiboOAuth2Request& request, const core::Value& result) override;
    void requestDidFailWithError(WeiboOAuth2Request& request, int error) override;
    void onBackBtnClick();
    void onShareBtnClick() {}

    std::shared_ptr<ui::WebView> mWebView;
    std::shared_ptr<ui::Button> mShareBtn;  // nothing creates it
    std::shared_ptr<WeiboOAuth2Request> mRequest;
    std::shared_ptr<ui::ActivityIndicatorView> mIndicatorView;
    std::string mState;
};
