#pragma once
// The hosts of the outside services the cloud client talks to. Each is a setting (see
// core::Settings; environment KALVERNO_CLOUD_...) whose default points at kalverno-cloud on
// loopback port 8960. Values are base addresses: scheme, host and port, without a trailing "/".
//
//   key                        default                     used for
//   cloud.portal_host          http://127.0.0.1:8960       portal endpoints (disk, auto-sync, transfer, ...)
//   cloud.member_host          http://127.0.0.1:8960       member login "/check/", "/sec2login/", "/unregister/"
//   cloud.verify_image_host    http://127.0.0.1:8960       verify pictures "<base>/image?..."
//   cloud.register_host        http://127.0.0.1:8960       registration "<base>/register?"
//   cloud.member_info_host     http://127.0.0.1:8960       member information "<base>/aboutUser/getBasicInfo?"
//   cloud.feedback_host        http://127.0.0.1:8960       feedback service
//   cloud.portrait_host        http://127.0.0.1:8960       portrait images
//   cloud.web_address          http://127.0.0.1:8960/      the "Referer" of every request
//
// isCloudUrl() tells whether a URL goes to one of these hosts (same scheme, host and port): the
// session cookies go nowhere else.
#include <optional>
#include <string>

namespace cloud {

class CkHosts {
public:
    static constexpr const char* kDefaultBase = "http://127.0.0.1:8960";

    static std::string portalHost();
    static std::string memberHost();
    static std::string verifyImageHost();
    static std::string registerHost();
    static std::string memberInfoHost();
    static std::string feedbackHost();
    static std::string portraitHost();
    static std::string webAddress();

    static bool isCloudUrl(const std::string& url);
    // A URL of the portal itself (its host, and not a path of the member services that may
    // share that host).
    static bool isPortalUrl(const std::string& url);

    struct Origin {
        std::string scheme;
        std::string host;
        int port = 0;
        bool operator==(const Origin&) const = default;
    };
    // Scheme (lower case), host (lower case) and port (the scheme's default when absent) of a URL.
    static std::optional<Origin> originOf(const std::string& url);
};

}  // namespace cloud
