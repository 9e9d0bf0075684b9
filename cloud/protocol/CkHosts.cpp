/*
 * Reads the service base addresses from the settings and decides whether a URL belongs to them.
 * Both tests reduce the URL and the configured bases to an Origin through originOf and compare
 * scheme, host and port, so letter case in scheme or host and a spelled-out default port make no
 * difference. A URL that originOf cannot take apart belongs to no service. The settings are asked
 * on every call, and this code keeps no copy of them.
 */
#include "cloud/protocol/CkHosts.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Settings.h"

namespace cloud {
namespace {

// Strips trailing slashes so that a path starting with "/" can be appended directly; webAddress
// reads its setting without this, so its closing slash stays.
std::string setting(const char* key, const std::string& fallback) {
    std::string v = core::Settings::instance().get(key, fallback);
    while (v.size() > 1 && v.back() == '/') v.pop_back();
    return v;
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, which a plain char may hold,
    // so each one is taken as unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::string CkHosts::portalHost() { return setting("cloud.portal_host", kDefaultBase); }
std::string CkHosts::memberHost() { return setting("cloud.member_host", kDefaultBase); }
std::string CkHosts::verifyImageHost() { return setting("cloud.verify_image_host", kDefaultBase); }
std::string CkHosts::registerHost() { return setting("cloud.register_host", kDefaultBase); }
std::string CkHosts::memberInfoHost() { return setting("cloud.member_info_host", kDefaultBase); }
std::string CkHosts::feedbackHost() { return setting("cloud.feedback_host", kDefaultBase); }
std::string CkHosts::portraitHost() { return setting("cloud.portrait_host", kDefaultBase); }
std::string CkHosts::webAddress() {
    return core::Settings::instance().get("cloud.web_address", std::string(kDefaultBase) + "/");
}

std::optional<CkHosts::Origin> CkHosts::originOf(const std::string& url) {
    size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return std::nullopt;
    Origin o;
    o.scheme = lower(url.substr(0, sep));
    size_t start = sep + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.find('@') != std::string::npos) return std::nullopt;  // user info: never ours
    std::string host = authority;
    std::string port;
    // An IPv6 literal in brackets holds colons itself, so the port may only be looked for after
    // the "]".
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            port = authority.substr(close + 2);
        }
    } else {
        size_t colon = authority.rfind(':');
        if (colon != std::string::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
    }
    if (host.empty()) return std::nullopt;
    o.host = lower(host);
    if (port.empty()) {
        if (o.scheme == "http") o.port = 80;
        else if (o.scheme == "https") o.port = 443;
        else return std::nullopt;
    } else {
        // The limit of five digits keeps std::stoi from overflowing, and the digit check keeps it
        // from throwing or accepting a sign.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        o.port = std::stoi(port);
    }
    return o;
}

bool CkHosts::isCloudUrl(const std::string& url) {
    auto o = originOf(url);
    if (!o) return false;
    for (const std::string& base : {portalHost(), memberHost(), verifyImageHost(), registerHost(), memberInfoHost(),
                                    feedbackHost(), portraitHost()}) {
        auto b = originOf(base);
        // One match among the seven bases is enough; a base that does not parse is passed over and
        // matches nothing.
        if (b && *b == *o) return true;
    }
    return false;
}

bool CkHosts::isPortalUrl(const std::string& url) {
    auto o = originOf(url);
    auto b = originOf(portalHost());
    if (!o || !b || !(*o == *b)) return false;
    // The member, verify-image, registration and member-information services may share the
    // portal's host (they do by default); their paths tell them apart.
    size_t sep = url.find("://");
    size_t slash = url.find_first_of("/?#", sep + 3);
    std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    // These are plain prefixes: "/image" also covers "/image?x=1" and "/images/a", while "/check"
    // without its closing slash still counts as the portal.
    for (const char* member : {"/check/", "/sec2login/", "/unregister/", "/image", "/register", "/aboutUser/"})
        if (path.rfind(member, 0) == 0) return false;
    return true;
}

}  // namespace cloud
