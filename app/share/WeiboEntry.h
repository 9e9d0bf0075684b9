#pragma once
// The two ways into the microblog pages, for the invite page: each opens the compose page when
// the logged-in user already holds a token, else the service's authorisation page. Without the
// application's credentials (settings, empty by default) they only show an alert. The Tencent
// entry asks for a request token first, asynchronously; the page is pushed when it arrives.
// Main thread only.
class WeiboEntry {
public:
    static void goToQQShare();
    static void goToSinaShare();
};
