/*
 * Runs the user's part of an OAuth 1 authorisation in a web view. The page is created with a
 * request token, loads the authorisation address for it and watches each navigation for the
 * callback address. A callback that passes the checks starts the exchange for an access token, and
 * exchangeDone stores the result and replaces this page with the compose page. mExchange is set
 * while the exchange runs, which keeps the activity indicator turning and holds back a second
 * exchange.
 */
#include "app/share/QQVerifyViewController.h"

#include "app/base/KQUIManager.h"
#include "app/share/WeiboManager.h"
#include "app/share/WeiboOAuth1Client.h"
#include "app/share/WeiboWriteController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

std::shared_ptr<QQVerifyViewController> QQVerifyViewController::initWithVerifyUrl(const std::string& url,
                                                                                   const std::string& requestTokenKey,
                                                                                   const std::string& requestTokenSecret) {
    auto vc = std::make_shared<QQVerifyViewController>();
    vc->mUrl = url;
    vc->mRequestTokenKey = requestTokenKey;
    vc->mRequestTokenSecret = requestTokenSecret;
    return vc;
}

void QQVerifyViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    setTitleLayerTitle("微博授权");
    auto back = ui::Button::buttonWithType(ui::ButtonType::Custom);
    back->setFrame(ui::Rect(6, (titleLayerViewSize.height - 37) / 2, 50, 37));
    back->setBackgroundImageNamed("setting_back_normal.png", ui::Normal);
    back->setBackgroundImageNamed("setting_back_hover.png", ui::Highlighted);
    back->addTarget(std::static_pointer_cast<QQVerifyViewController>(shared_from_this()),
                    &QQVerifyViewController::onBackBtnClick, ui::TouchUpInside);
    titleLayerView->addSubview(back);

    // Moves the top edge up by 2 and adds 2 to the height, so the bottom edge stays where it was.
    ui::Rect frame = contentLayerView->bounds();
    frame.origin.y -= 2;
    frame.size.height += 2;
    mWebView = ui::WebView::create(frame);
    mWebView->setDelegate(std::static_pointer_cast<QQVerifyViewController>(shared_from_this()));
    contentLayerView->addSubview(mWebView);

    // Added after the web view so that it is drawn above it.
    mIndicatorView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::Gray);
    mIndicatorView->setCenter(ui::Point{160, 200});
    contentLayerView->addSubview(mIndicatorView);
    mIndicatorView->startAnimating();

    // Comes before the first request, which goes to one of the service's hosts.
    WeiboManager::allowServiceHosts();
    // The encoded token key is appended directly, so mUrl has to end where the value belongs, for
    // example in "oauth_token=".
    mWebView->loadRequest(mUrl + WeiboOAuth1Client::percentEncode(mRequestTokenKey));
}

void QQVerifyViewController::viewDidUnload() {
    // The web view callbacks test this pointer, so those that come after the unload pass it by.
    mIndicatorView.reset();
    TwoLayerViewController::viewDidUnload();
}

// Returns the first matching value, still percent-encoded. In "oauth_token=abc&oauth_verifier=123"
// the first piece ends at 15, the search goes on at 16 and "oauth_verifier" gives "123". A piece
// such as "a=b=c" is skipped, and "a=" gives an empty text rather than no value.
std::optional<std::string> QQVerifyViewController::valueForKey(const std::string& key, const std::string& query) {
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(pos, end - pos);
        size_t eq = part.find('=');
        // Exactly two pieces: one "=" only.
        if (eq != std::string::npos && part.find('=', eq + 1) == std::string::npos && part.substr(0, eq) == key)
            return part.substr(eq + 1);
        pos = end + 1;
    }
    return std::nullopt;
}

// Returning true lets the web view load the address, and false stops it.
bool QQVerifyViewController::webViewShouldStartLoad(ui::WebView&, const std::string& url, ui::WebNavigationType) {
    if (!WeiboManager::isAtAddress(url, WeiboManager::qqWeiboCallback())) return true;
    // The callback address is acted on, never loaded.
    size_t q = url.find('?');
    // The query ends before a "#". In "cb?a=1#x" the count is 6 - 2 - 1 = 3, giving "a=1". Without
    // a "#" the count becomes very large and substr stops at the end of the text.
    const std::string query = q == std::string::npos ? "" : url.substr(q + 1, url.find('#', q) - q - 1);
    auto fields = WeiboOAuth1Client::parseQueryString(query);
    auto verifierText = valueForKey("oauth_verifier", query);
    // valueForKey does not decode, so the text is put through parseQueryString under a made-up key
    // "v" to get the decoded verifier.
    const std::string verifier = verifierText ? WeiboOAuth1Client::parseQueryString("v=" + *verifierText)["v"] : "";
    // An empty mState is refused before the comparison, since a missing state field also reads as
    // empty and would otherwise match. The token must be the one this page was opened for.
    if (verifier.empty() || fields.count("error") || mState.empty() || fields["state"] != mState ||
        fields["oauth_token"] != mRequestTokenKey) {
        KV_LOG("authorisation refused or not for this page");
        if (mIndicatorView) mIndicatorView->stopAnimating();
        return false;
    }
    if (mExchange) return false;  // one exchange per flow
    // The reply may arrive after the page has gone, and it is then dropped.
    std::weak_ptr<QQVerifyViewController> weak = std::static_pointer_cast<QQVerifyViewController>(shared_from_this());
    WeiboOAuth1Client::Credentials c{WeiboManager::getQQWeiboAppKey(), WeiboManager::getQQWeiboAppSecret(),
                                     mRequestTokenKey, mRequestTokenSecret};
    mExchange = WeiboOAuth1Client::accessToken(verifier, c, [weak](const std::optional<std::string>& reply) {
        if (auto self = weak.lock()) self->exchangeDone(reply);
    });
    if (mIndicatorView) mIndicatorView->startAnimating();
    return false;
}

void QQVerifyViewController::exchangeDone(const std::optional<std::string>& reply) {
    // Popping the page below may release its last other owner, so this reference keeps it alive
    // until the method ends. It also serves to compare the page with the top one.
    auto keep = shared_from_this();
    mExchange.reset();
    if (mIndicatorView) mIndicatorView->stopAnimating();
    if (reply) {
        auto fields = WeiboOAuth1Client::parseQueryString(*reply);
        mAccessToken = fields["oauth_token"];
        mAccessTokenSecret = fields["oauth_token_secret"];
        // Both halves are needed: a reply with only one of them leaves the stored pair untouched.
        if (!mAccessToken.empty() && !mAccessTokenSecret.empty()) saveDefaultKey();
    } else {
        KV_LOG("token exchange failed");
    }
    // As before a failed exchange: the compose page opens all the same and its post fails there.
    auto nav = KQUIManager::mainNavigationController();
    if (!nav) return;
    auto compose = WeiboWriteController::initWithWeiboType(0);
    // Popped only if still on top, because the user may have gone back during the exchange.
    // Leaving the compose page then does not return to this one.
    if (nav->topViewController() == keep) nav->popViewControllerAnimated(false);
    nav->pushViewController(compose, true);
}

void QQVerifyViewController::saveDefaultKey() {
    WeiboManager::setQQWeiboAccessToken(mAccessToken);
    WeiboManager::setQQWeiboAccessTokenSecret(mAccessTokenSecret);
    // Runs last so that it covers both values.
    WeiboManager::flush();
}

// Both getters read what WeiboManager holds, not this page's members, so the pair can come from an
// earlier authorisation.
std::optional<std::string> QQVerifyViewController::getTokenKey() { return WeiboManager::getQQWeiboAccessToken(); }
std::optional<std::string> QQVerifyViewController::getTokenSecret() { return WeiboManager::getQQWeiboAccessTokenSecret(); }

void QQVerifyViewController::webViewDidStartLoad(ui::WebView&) {
    if (mIndicatorView) mIndicatorView->startAnimating();
}
void QQVerifyViewController::webViewDidFinishLoad(ui::WebView&) {
    // A page that finishes loading during the exchange must not stop the indicator, which
    // exchangeDone will do.
    if (mIndicatorView && !mExchange) mIndicatorView->stopAnimating();
}
void QQVerifyViewController::webViewDidFailLoad(ui::WebView&, int, const std::string&) {
    if (mIndicatorView && !mExchange) mIndicatorView->stopAnimating();
}

void QQVerifyViewController::onBackBtnClick() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}
