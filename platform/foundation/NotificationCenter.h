#pragma once
// Named notifications, delivered synchronously on the posting thread, in the order the
// observers were added. Observers may be added and removed from any thread, also from inside a
// delivery; an observer removed during a post is not called afterwards. Observers that touch
// the screen move to the main loop themselves.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace core {

struct Notification {
    std::string name;
    std::any object;
    Value userInfo;
};

class NotificationCenter {
public:
    using ObserverId = uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // owner groups observers so that removeObserver(owner) drops them all (may be null).
    ObserverId addObserver(const std::string& name, Handler handler, const void* owner = nullptr);
    void removeObserver(ObserverId id);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const std::string& name);

    void post(const std::string& name, std::any object = {}, Value userInfo = nullptr);

    void removeAllForTesting();

private:
    struct Entry {
        ObserverId id;
        std::string name;
        const void* owner;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    std::mutex mMutex;
    std::vector<Entry> mEntries;
    ObserverId mNextId = 1;
};

}  // namespace core
