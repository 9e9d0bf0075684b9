#pragma once
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace cloud {

// The response cache as the data loaders see it: bodies keyed by request URL and login flag.
class ICkCacheManager {
public:
    virtual ~ICkCacheManager() = default;
    virtual bool isExistCache(const std::string& url, bool isLogin) = 0;
    virtual std::optional<core::Bytes> getCacheByUrl(const std::string& url, bool isLogin) = 0;
    virtual bool writeCacheForUrl(const std::string& url, const std::optional<std::string>& date,
                                  const core::Bytes& data, bool isLogin) = 0;
    virtual std::optional<std::string> getDateTimeByUrl(const std::string& url, bool isLogin) = 0;
    virtual bool saveDateTimeForUrl(const std::string& url, const std::string& date, bool isLogin) = 0;
};

}  // namespace cloud
