/*
 * Chooses between the compose page and an authorisation page for each of the two services. Both
 * ways check the application's credentials first and the stored token second. Sina's page can be
 * pushed at once, while Tencent's needs a request token, so goToQQShare leaves the rest to a
 * completion that runs when the call has ended. The connection held meanwhile keeps a second tap
 * from starting another request.
 */
#include "app/share/WeiboEntry.h"

#include "app/base/KQUIManager.h"
#include "app/base/KVAlertView.h"
#include "app/share/QQVerifyViewController.h"
#include "app/share/SinaVerifyViewController.h"
#include "app/share/WeiboManager.h"
#include "app/share/WeiboOAuth1Client.h"
#include "app/share/WeiboWriteController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"

namespace {
void notConfigured() {
    KVAlertView::initWithTitle(std::string("提示"), std::string("微博分享未配置"), {}, std::string("确定"), std::nullopt)->show();
}
void push(const std::shared_ptr<ui::ViewController>& vc) {
    if (auto nav = KQUIManager::mainNavigationController()) nav->pushViewController(vc, true);
}
// The request-token call in flight (one at a time).
std::shared_ptr<core::UrlConnection>& pendingRequestToken() {
    // Allocated once and never deleted, so no destructor runs on it at program exit.
    static auto* pending = new std::shared_ptr<core::UrlConnection>();
    return *pending;
}
}  // namespace

void WeiboEntry::goToQQShare() {
    KV_LOG("goToQQShare");
    if (WeiboManager::getQQWeiboAppKey().empty() || WeiboManager::getQQWeiboAppSecret().empty()) return notConfigured();
    // Signing needs both the token and its secret, so one alone leads to a new authorisation.
    if (WeiboManager::getQQWeiboAccessToken() && WeiboManager::getQQWeiboAccessTokenSecret()) {
        push(WeiboWriteController::initWithWeiboType(0));
        KV_LOG("finish");
        return;
    }
    if (pendingRequestToken()) return;
    const std::string state = WeiboManager::newState();
    const std::string callback = WeiboManager::qqWeiboCallback();
    const std::string callbackWithState =
        callback + (callback.find('?') == std::string::npos ? "?" : "&") + "state=" + state;
    WeiboOAuth1Client::Credentials c{WeiboManager::getQQWeiboAppKey(), WeiboManager::getQQWeiboAppSecret(), "", ""};
    pendingRequestToken() = WeiboOAuth1Client::requestToken(callbackWithState, c, [state](const std::optional<std::string>& reply) {
        // Cleared before anything else, so that after a failed call the next tap can try again.
        pendingRequestToken().reset();
        auto fields = reply ? WeiboOAuth1Client::parseQueryString(*reply) : std::map<std::string, std::string>{};
        if (fields["oauth_token"].empty() || fields["oauth_token_secret"].empty()) {
            KV_LOG("no request token");
            KVAlertView::initWithTitle(std::string("提示"), std::string("无法连接微博,请稍后重试"), {}, std::string("确定"),
                                       std::nullopt)
                ->show();
            return;
        }
        auto page = QQVerifyViewController::initWithVerifyUrl(WeiboManager::qqWeiboHost() + "/cgi-bin/authorize?oauth_token=",
                                                              fields["oauth_token"], fields["oauth_token_secret"]);
        // Set before the push, so the page holds the state from the start.
        page->mState = state;
        push(page);
        KV_LOG("finish");
    });
}

void WeiboEntry::goToSinaShare() {
    KV_LOG("goToSinaShare");
    if (WeiboManager::getSinaWeiboAppKey().empty() || WeiboManager::getSinaWeiboAppSecret().empty()) return notConfigured();
    // An expired token counts as none here and leads to a new authorisation.
    if (WeiboManager::getSinaWeiboAccessToken())
        push(WeiboWriteController::initWithWeiboType(1));
    else
        push(SinaVerifyViewController::init());
    KV_LOG("finish");
}
