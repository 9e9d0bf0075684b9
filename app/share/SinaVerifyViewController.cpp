/*
 * Takes the user from Sina's authorisation page to a stored access token. viewDidLoad draws a
 * fresh state and loads the authorisation address; webViewShouldStartLoad lets other pages through
 * and takes the code out of the redirect address. The code goes into a POST, whose answer comes
 * back through the request delegate methods and, on success, ends in the compose page. mState ties
 * the redirect to this page, and mRequest tells the page-load callbacks whether an exchange still
 * needs the activity indicator.
 */
#include "app/share/SinaVerifyViewController.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "app/base/KQUIManager.h"
#include "app/share/WeiboManager.h"
#include "app/share/WeiboOAuth1Client.h"
#include "app/share/WeiboWriteController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

std::shared_ptr<SinaVerifyViewController> SinaVerifyViewController::init() {
    // The page needs a shared_ptr owner, because viewDidLoad and the token exchange call
    // shared_from_this on it.
    return std::make_shared<SinaVerifyViewController>();
}

SinaVerifyViewController::~SinaVerifyViewController() {
    if (mRequest) mRequest->stop();
}

void SinaVerifyViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    setTitleLayerTitle("微博授权");
    auto self = std::static_pointer_cast<SinaVerifyViewController>(shared_from_this());
    auto back = ui::Button::buttonWithType(ui::ButtonType::Custom);
    back->setFrame(ui::Rect(6, (titleLayerViewSize.height - 37) / 2, 50, 37));
    back->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    back->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    back->addTarget(self, &SinaVerifyViewController::onBackBtnClick, ui::TouchUpInside);
    titleLayerView->addSubview(back);

    ui::Rect frame = contentLayerView->bounds();
    // Moves the top edge up by 2 while the bottom stays: y 0 with height 400 becomes y -2 with
    // height 402, both ending at 400.
    frame.origin.y -= 2;
    frame.size.height += 2;
    mWebView = ui::WebView::create(frame);
    mWebView->setDelegate(self);
    contentLayerView->addSubview(mWebView);

    mIndicatorView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::Gray);
    mIndicatorView->setCenter(ui::Point{160, 200});
    contentLayerView->addSubview(mIndicatorView);
    mIndicatorView->startAnimating();

    // Both calls come before the load: the address carries the state that the redirect is compared
    // with, and the hosts have to be allowed for the web view to show their pages.
    mState = WeiboManager::newState();
    WeiboManager::allowServiceHosts();
    mWebView->loadRequest(WeiboOAuth2Request::serializeURL(WeiboManager::sinaWeiboHost() + "/oauth2/authorize",
                                                           {{"client_id", WeiboManager::getSinaWeiboAppKey()},
                                                            {"response_type", "code"},
                                                            {"redirect_uri", WeiboManager::sinaWeiboRedirectUri()},
                                                            {"display", "mobile"},
                                                            {"state", mState}},
                                                           "GET"));
}

bool SinaVerifyViewController::webViewShouldStartLoad(ui::WebView&, const std::string& url, ui::WebNavigationType) {
    if (!WeiboManager::isAtAddress(url, WeiboManager::sinaWeiboRedirectUri())) return true;
    // The redirect address is acted on, never loaded; an error answer is a refusal.
    size_t q = url.find('?');
    // Cuts out the text between the question mark and any fragment: "?code=ab&state=cd#top" gives
    // "code=ab&state=cd". Without a fragment the count is a huge number, which substr limits to
    // the end of the address.
    auto fields = WeiboOAuth1Client::parseQueryString(q == std::string::npos ? "" : url.substr(q + 1, url.find('#', q) - q - 1));
    const std::string code = fields["code"];
    // A missing field reads as an empty string through operator[], so a redirect without a state
    // is refused as well: mState was filled before the page was loaded.
    if (code.empty() || fields.count("error") || fields.count("error_code") || fields["state"] != mState) {
        KV_LOG("authorisation refused or not for this page");
        if (mIndicatorView) mIndicatorView->stopAnimating();
        return false;
    }
    requestAccessTokenWithAuthorizeCode(code);
    return false;
}

void SinaVerifyViewController::requestAccessTokenWithAuthorizeCode(const std::string& code) {
    // OAuth 2.0 expects the same redirect_uri here as in the authorisation request, so both take
    // it from WeiboManager.
    WeiboOAuth2Request::Params params = {{"client_id", WeiboManager::getSinaWeiboAppKey()},
                                         {"client_secret", WeiboManager::getSinaWeiboAppSecret()},
                                         {"grant_type", "authorization_code"},
                                         {"redirect_uri", WeiboManager::sinaWeiboRedirectUri()},
                                         {"code", code}};
    if (mRequest) mRequest->stop();
    mRequest = WeiboOAuth2Request::requestWithURL(WeiboManager::sinaWeiboHost() + "/oauth2/access_token", "POST", params,
                                                  std::static_pointer_cast<SinaVerifyViewController>(shared_from_this()));
    mRequest->start();
    if (mIndicatorView) mIndicatorView->startAnimating();
}

void SinaVerifyViewController::requestDidFinishLoading(WeiboOAuth2Request&, const core::Value& result) {
    // Holds the page until the method returns, since the pop below may release its last other
    // owner.
    auto keep = shared_from_this();
    if (mIndicatorView) mIndicatorView->stopAnimating();
    if (!result.is_object()) return;
    const core::Value token = result.value("access_token", core::Value());
    const core::Value uid = result.value("uid", core::Value());
    if (!token.is_string() || token.get<std::string>().empty() || uid.is_null()) return;
    int32_t expiresIn = 0;
    if (auto e = result.find("expires_in"); e != result.end()) {
        if (e->is_number_integer()) {
            const int64_t v = e->get<int64_t>();
            // Clamped before the cast: 5000000000 becomes 2147483647 instead of some wrapped
            // value.
            expiresIn = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        } else if (e->is_string()) {
            expiresIn = static_cast<int32_t>(std::strtol(e->get<std::string>().c_str(), nullptr, 10));
        }
    }
    // Without an expires_in the lifetime is 0, so getSinaWeiboAccessToken treats the token as
    // expired at once and the next visit asks for authorisation again.
    WeiboManager::setSinaWeiboAccessToken(token.get<std::string>(), expiresIn);
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) return;
    auto compose = WeiboWriteController::initWithWeiboType(1);
    // Pops only when this page is on top, as the call would otherwise take away another page.
    if (nav->topViewController() == keep) nav->popViewControllerAnimated(false);
    nav->pushViewController(compose, true);
}

void SinaVerifyViewController::requestDidFailWithError(WeiboOAuth2Request&, int error) {
    KV_LOG("token exchange failed: %d", error);
    if (mIndicatorView) mIndicatorView->stopAnimating();
}

void SinaVerifyViewController::webViewDidStartLoad(ui::WebView&) {
    if (mIndicatorView) mIndicatorView->startAnimating();
}
void SinaVerifyViewController::webViewDidFinishLoad(ui::WebView&) {
    // A load that ends while the exchange runs leaves the indicator going; the request delegate
    // methods stop it then.
    if (mIndicatorView && !(mRequest && mRequest->isRunning())) mIndicatorView->stopAnimating();
}
void SinaVerifyViewController::webViewDidFailLoad(ui::WebView&, int, const std::string&) {
    if (mIndicatorView && !(mRequest && mRequest->isRunning())) mIndicatorView->stopAnimating();
}

void SinaVerifyViewController::onBackBtnClick() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}
