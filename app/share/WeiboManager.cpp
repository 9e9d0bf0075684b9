/*
 * Reads the application's credentials and the service addresses from the settings and keeps the
 * access tokens per logged-in user. Tokens pass through store and load, which take their key from
 * keyFor, so with nobody logged in a write answers false and a read finds nothing. The Sina token
 * also has an expiry in the user defaults, which its getter checks before it looks for the token.
 * The address helpers let the authorisation pages name and recognise the redirect address.
 */
#include "app/share/WeiboManager.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "app/base/CKSystem.h"
#include "app/base/KVCredentialStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/WebView.h"

namespace {

constexpr const char* kQQTokenKey = "kQQTokenKey";
constexpr const char* kQQTokenSecret = "kQQTokenSecret";
constexpr const char* kSinaTokenKey = "kSinaTokenKey";
constexpr const char* kSinaTokenExpireTimeKey = "kSinaTokenExpireTimeKey";
// The stand-in for both services that the run command starts beside the cloud service.
constexpr const char* kDefaultHost = "http://127.0.0.1:8961";

std::string setting(const char* key, const std::string& fallback = {}) {
    return core::Settings::instance().get(key, fallback);
}

std::string withoutTrailingSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

bool store(const std::string& prefix, const std::string& value) {
    auto key = WeiboManager::keyFor(prefix);
    if (!key) return false;
    KVCredentialStore::standard().setString(*key, value);
    return true;
}

std::optional<std::string> load(const std::string& prefix) {
    auto key = WeiboManager::keyFor(prefix);
    if (!key) return std::nullopt;
    // An empty stored value counts as absent, and the search goes on in the user defaults.
    if (auto v = KVCredentialStore::standard().stringForKey(*key); v && !v->empty()) return v;
    // Left in the user defaults by an earlier installation: moved into the private store.
    auto& defaults = core::UserDefaults::standard();
    auto legacy = defaults.stringForKey(*key);
    if (!legacy || legacy->empty()) return std::nullopt;
    // The copy is synchronized before the old entry is removed, so an interruption between the
    // steps leaves the token in at least one place.
    KVCredentialStore::standard().setString(*key, *legacy);
    KVCredentialStore::standard().synchronize();
    defaults.removeObjectForKey(*key);
    defaults.synchronize();
    return legacy;
}

double nowSeconds() {
    return std::chrono::duration<double>(core::Clock::wallTime().time_since_epoch()).count();
}

// host[:port] of an http(s) address.
std::string hostOf(const std::string& url) {
    size_t start = url.find("://");
    if (start == std::string::npos) return {};
    start += 3;
    size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::string WeiboManager::getQQWeiboAppKey() { return setting("microblog.tencent_key"); }
std::string WeiboManager::getQQWeiboAppSecret() { return setting("microblog.tencent_secret"); }
std::string WeiboManager::getSinaWeiboAppKey() { return setting("microblog.sina_key"); }
std::string WeiboManager::getSinaWeiboAppSecret() { return setting("microblog.sina_secret"); }

std::string WeiboManager::qqWeiboHost() { return withoutTrailingSlash(setting("microblog.tencent_host", kDefaultHost)); }
std::string WeiboManager::sinaWeiboHost() { return withoutTrailingSlash(setting("microblog.sina_host", kDefaultHost)); }
std::string WeiboManager::qqWeiboCallback() {
    // The fallback is built from the configured host, so changing the host setting moves the
    // callback along with it.
    return setting("microblog.tencent_callback", qqWeiboHost() + "/cgi-bin/default.html");
}
std::string WeiboManager::sinaWeiboRedirectUri() {
    return setting("microblog.sina_redirect_uri", sinaWeiboHost() + "/oauth2/default.html");
}
std::string WeiboManager::downloadPageAddress() {
    return setting("microblog.download_page", "http://www.kalverno.net/detail_zr_pc.html");
}

void WeiboManager::allowServiceHosts() {
    for (const std::string& url : {qqWeiboHost(), sinaWeiboHost()})
        if (auto h = hostOf(url); !h.empty() && !ui::WebView::isHostAllowed(url + "/")) ui::WebView::allowHost(h);
}

bool WeiboManager::isAtAddress(const std::string& url, const std::string& registered) {
    const std::string a = url.substr(0, url.find_first_of("?#"));
    const std::string b = registered.substr(0, registered.find_first_of("?#"));
    return !b.empty() && a == b;
}

// 16 random bytes give 32 hex digits, which need no escaping in a query.
std::string WeiboManager::newState() { return core::Crypto::hexLower(core::Crypto::randomBytes(16)); }

std::optional<std::string> WeiboManager::keyFor(const std::string& prefix) {
    auto user = CKSystem::getUserId();
    if (!user || user->empty()) return std::nullopt;
    return prefix + "_" + *user;
}

// The two Tencent setters leave the disk write to flush, so one call can cover both halves of the
// pair.
bool WeiboManager::setQQWeiboAccessToken(const std::string& token) { return store(kQQTokenKey, token); }
bool WeiboManager::setQQWeiboAccessTokenSecret(const std::string& secret) { return store(kQQTokenSecret, secret); }
std::optional<std::string> WeiboManager::getQQWeiboAccessToken() { return load(kQQTokenKey); }
std::optional<std::string> WeiboManager::getQQWeiboAccessTokenSecret() { return load(kQQTokenSecret); }

bool WeiboManager::setSinaWeiboAccessToken(const std::string& token, int32_t expiresInSeconds) {
    auto expiryKey = keyFor(kSinaTokenExpireTimeKey);
    if (!expiryKey || !store(kSinaTokenKey, token)) return false;
    // Whole seconds, cut down: a token is never taken for valid past its expiry.
    const long long expiry = static_cast<long long>(std::floor(nowSeconds())) + expiresInSeconds;
    // At 1000.9 seconds a lifetime of 3600 is stored as "4600", a little early rather than late.
    core::UserDefaults::standard().setString(*expiryKey, std::to_string(expiry));
    core::UserDefaults::standard().synchronize();
    flush();
    return true;
}

std::optional<std::string> WeiboManager::getSinaWeiboAccessToken() {
    auto expiryKey = keyFor(kSinaTokenExpireTimeKey);
    if (!expiryKey) return std::nullopt;
    auto text = core::UserDefaults::standard().stringForKey(*expiryKey);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    const double expiry = std::strtod(text->c_str(), &end);
    // Refuses text that does not begin with a number, and also "inf" and "nan", which strtod
    // accepts; an infinite expiry would never run out.
    if (end == text->c_str() || !std::isfinite(expiry)) return std::nullopt;
    // An expiry equal to the present moment already counts as past.
    if (!(expiry > nowSeconds())) return std::nullopt;
    return load(kSinaTokenKey);
}

void WeiboManager::flush() { KVCredentialStore::standard().synchronize(); }
