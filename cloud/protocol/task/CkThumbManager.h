#pragma once
// Cloud thumbnails and portraits for the screens. Every request gets its own token; requests
// for the same sized URL share one download into the mirror's thumbnail folder, at most eight
// downloads at a time, each with a 10-second time-out. When a download ends, every waiting
// token's listener hears the code, in request order. Cancelling a token stops the download
// only when no other token waits for it; a cancelled token hears nothing.
// Tokens hold their listeners weakly: the requester keeps its listener alive for as long as it
// wants to hear, and one that has gone is skipped.
//
// Call it on the main thread; the callbacks come back there. A listener may request or cancel
// again from its callback. The loader does not look at the cache: callers check
// CkFileManager::isThumbFileExist first (a thumbnail already there fails to move into place).
#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/protocol/CkFileManager.h"
#include "cloud/protocol/task/CkToken.h"
#include "cloud/scheduler/CkRunnerManager.h"

namespace cloud {

class CkThumbManager : public CkRunnerManager {
public:
    static constexpr int32_t kPortraitType = 101;

    CkThumbManager();

    static std::shared_ptr<CkThumbManager> defaultManager();
    // Drops the singleton, stopping its downloads (tests).
    static void resetForTesting();

    // The new token; null (and nothing started) for an empty URL or a type outside 100 to 107.
    std::shared_ptr<CkToken> loadIcon(const std::string& url, int32_t thumbType, std::any userData,
                                      std::shared_ptr<ICkIconListenner> listener);
    void cancelLoadIcon(const std::shared_ptr<CkToken>& token);
    // The cached portrait's path, or nullopt when it has been requested (or the name is empty).
    std::optional<std::string> portraitImageWithUserName(const std::string& userName, std::any userData,
                                                         std::shared_ptr<ICkIconListenner> listener);

    void onChanged(uint32_t status, uint32_t originalStatus, const std::shared_ptr<ICkRunner>& runner) override;

    // Sized URLs with a download waiting or running (tests).
    size_t pendingUrlCount();

private:
    std::recursive_mutex mDictionaryLock;
    std::map<std::string, std::vector<std::shared_ptr<CkToken>>> mDictionary;
    std::shared_ptr<CkFileManager> mFileManager;
};

}  // namespace cloud
