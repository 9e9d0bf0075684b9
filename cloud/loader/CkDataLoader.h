#pragma once
// A cloud request collected whole: wraps one CkUrlLoader, guards it with a 16-second timer,
// revalidates through the response cache, runs the parse hook on the reply and delivers one
// CkDataLoaderResult to its target's action, on the thread that called run().
//
// Exactly one of: delivered after completion, delivered from the cache after a 304, delivered
// with 99999 when 16 s passed without an end (a later reply is dropped), or cancelled with
// nothing delivered. After delivery or cancel the loader holds no target.
//
// The cache is used only for GET requests to the cloud portal (CkHosts::portalHost()); POST
// and XML commands, and the member and registration services, are never cached.
//
// Used once, from one thread, whose run loop must keep running. Make loaders with create().
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/cache/ICkCacheManager.h"
#include "cloud/loader/CkDataLoaderResult.h"
#include "cloud/loader/CkUrlLoader.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace cloud {

class CkDataLoader : public CkFuture, public ICkUrlLoaderListenner, public std::enable_shared_from_this<CkDataLoader> {
public:
    static constexpr int32_t kTimeoutCode = 99999;
    static constexpr double kGuardSeconds = 16.0;

    using Action = std::function<void(const std::shared_ptr<CkDataLoaderResult>&)>;

    static std::shared_ptr<CkDataLoader> create();
    CkDataLoader();
    ~CkDataLoader() override;

    void setUrl(const std::string& url);
    void setUserData(std::any userData) { mUserData = std::move(userData); }
    const std::any& getUserData() const { return mUserData; }
    void setLogin(bool isLogin) { mIsLogin = isLogin; }
    void addArgWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value);
    void addCookieWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value);
    void setHttpMethodPostWithData(const core::Bytes& data);
    void setHeaderFieldWithKey(const std::optional<std::string>& key, const std::optional<std::string>& value);
    // The target is held until delivery or cancel; the action is called with the result.
    void setTarget(std::shared_ptr<void> target, Action action);

    void run() override;
    void cancel() override;
    bool isCancelled() override;

    // The parse hook: the base class answers no result (null) and stores no error.
    virtual core::Value parse(const core::Bytes& data, std::string* error);

    // ICkUrlLoaderListenner
    void onResponse(int32_t statusCode, const CkHeaderMap& header, CkUrlLoader* loader) override;
    void onReceive(const core::Bytes& data, CkUrlLoader* loader) override;
    void onComplete(int32_t code, CkUrlLoader* loader) override;
    void onSended(int64_t, int64_t, int64_t, CkUrlLoader*) {}

    std::shared_ptr<CkUrlLoader> getUrlLoader() const { return mUrlLoader; }
    std::shared_ptr<CkDataLoaderResult> getDataLoaderResult() const { return mDataLoaderResult; }
    void setCacheManager(std::shared_ptr<ICkCacheManager> cache) { mCacheManager = std::move(cache); }
    const std::optional<std::string>& getLastModifiedTime() const { return mLastModifiedTime; }
    const std::string& getUrl() const { return mUrl; }
    bool getIsLogin() const { return mIsLogin; }

protected:
    // Whether this request may be answered from, and stored in, the response cache.
    virtual bool usesCache() const;
    // The cache step and the listener of run(), shared with the XML loader.
    void prepareRun();
    // Arms the 16 s guard and runs the URL loader.
    void startRequest();
    // Ends the request with code at once (on the next pass of the loop), as a failure.
    void failSoon(int32_t code);
    void deliver();
    void releaseUrlLoader(bool cancelIt);
    void stopGuard();
    void onGuard();
    bool isDoneOrCancelled() const { return mDone || mIsCancelled; }

    std::shared_ptr<void> mObject;
    Action mSelector;
    std::shared_ptr<ICkCacheManager> mCacheManager;
    std::shared_ptr<CkDataLoaderResult> mDataLoaderResult;
    std::shared_ptr<CkUrlLoader> mUrlLoader;
    std::optional<std::string> mLastModifiedTime;
    bool mIsLogin = false;
    std::string mUrl;
    core::Bytes mReceivedData;
    std::any mUserData;

private:
    std::shared_ptr<core::RunLoop> mLoop;
    std::shared_ptr<core::Timer> mGuardTimer;
    std::string mKeyUrl;
    bool mCacheable = false;
    bool mDone = false;
};

}  // namespace cloud
