#pragma once
// QQVerifyViewController: the Tencent authorisation page. A web view shows the service's page
// for the request token; when the service sends the user back to the registered callback
// address, the page reads the verifier there (never anywhere else), checks the flow's state
// and the request token it was made for, exchanges the verifier for the access token pair
// asynchronously, stores the pair for the logged-in user and replaces itself with the compose
// page. A refusal at the service (no verifier, an error, a foreign state) exchanges nothing and
// leaves the page as it is; the back button leaves. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "app/base/TwoLayerViewController.h"
#include "platform/ui/WebView.h"

namespace core {
class UrlConnection;
}
namespace ui {
class ActivityIndicatorView;
class Button;
}  // namespace ui

class QQVerifyViewController : public TwoLayerViewController, public ui::WebViewDelegate {
public:
    // url: the authorisation address ending in "oauth_token="; key and secret: the request token.
    static std::shared_ptr<QQVerifyViewController> initWithVerifyUrl(const std::string& url, const std::string& requestTokenKey,
                                                                     const std::string& requestTokenSecret);
    std::string className() const override { return "QQVerifyViewController"; }

    void viewDidLoad() override;
    void viewDidUnload() override;
    bool webViewShouldStartLoad(ui::WebView& wv, const std::string& url, ui::WebNavigationType type) override;
    void webViewDidStartLoad(ui::WebView& wv) override;
    void webViewDidFinishLoad(ui::WebView& wv) override;
    void webViewDidFailLoad(ui::WebView& wv, int errorCode, const std::string& description) override;

    // The value of key in a query: parts split at "&", each at "="; the first part that splits
    // into exactly two pieces with that key. As sent (not decoded).
    static std::optional<std::string> valueForKey(const std::string& key, const std::string& query);
    void saveDefaultKey();
    void onBackBtnClick();
    void onShareBtnClick() {}
    // The stored Tencent token pair of the logged-in user.
    static std::optional<std::string> getTokenKey();
    static std::optional<std::string> getTokenSecret();

    std::string mUrl;
    std::string mRequestTokenKey;
    std::string mRequestTokenSecret;
    // The random state of this flow, carried in the callback address given with the request token.
    std::string mState;
    std::shared_ptr<ui::WebView> mWebView;
    std::shared_ptr<ui::Button> mShareBtn;  // nothing creates it
    std::shared_ptr<ui::ActivityIndicatorView> mIndicatorView;

private:
    void exchangeDone(const std::optional<std::string>& reply);
    std::shared_ptr<core::UrlConnection> mExchange;
    std::string mAccessToken, mAccessTokenSecret;
};
