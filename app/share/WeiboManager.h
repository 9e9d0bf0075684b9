#pragma once
// WeiboManager: the microblog credentials of the application and the access tokens of each
// cloud user. The credentials, the service addresses and the registered redirect addresses
// are settings (core::Settings, "microblog.*"); the keys and secrets are empty by default, and
// the entry points refuse to start a flow without them.
//
// Tokens live in the private credential store (KVCredentialStore, 0600) under
// "<prefix>_<user id>", only while a cloud user is logged in: without a user nothing is stored
// and nothing is found. A token that an earlier installation left in the user defaults under
// the same key is still read, and moved into the private store on that read. The Sina token's
// expiry is an ordinary user-defaults value (seconds since 1970). No token is ever logged.
// Main thread only.
#include <cstdint>
#include <optional>
#include <string>

class WeiboManager {
public:
    static std::string getQQWeiboAppKey();
    static std::string getQQWeiboAppSecret();
    static std::string getSinaWeiboAppKey();
    static std::string getSinaWeiboAppSecret();

    // Service addresses (no trailing "/").
    static std::string qqWeiboHost();
    static std::string sinaWeiboHost();
    // The addresses the services send the user back to after the authorisation page.
    static std::string qqWeiboCallback();
    static std::string sinaWeiboRedirectUri();
    // The download page named in the prefilled text of the compose page.
    static std::string downloadPageAddress();
    // The web view may show the pages of both services.
    static void allowServiceHosts();

    // Each answers whether it was stored (false without a logged-in user).
    static bool setQQWeiboAccessToken(const std::string& token);
    static bool setQQWeiboAccessTokenSecret(const std::string& secret);
    static std::optional<std::string> getQQWeiboAccessToken();
    static std::optional<std::string> getQQWeiboAccessTokenSecret();
    static bool setSinaWeiboAccessToken(const std::string& token, int32_t expiresInSeconds);
    // The token while its expiry lies ahead; nullopt when no expiry is stored or it has come.
    static std::optional<std::string> getSinaWeiboAccessToken();

    // Whether url is the registered address (scheme, host, port and path alike; query ignored).
    static bool isAtAddress(const std::string& url, const std::string& registered);
    // A random state for one authorisation flow.
    static std::string newState();

    // "<prefix>_<user id>", or nullopt while nobody is logged in.
    static std::optional<std::string> keyFor(const std::string& prefix);
    // Writes the private store to disk.
    static void flush();
};
