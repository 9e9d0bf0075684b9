/*
 * Keeps a mutex-guarded list of observers and delivers each post from a snapshot of it. The lock
 * is released before handlers run, so a handler may add, remove or post without deadlock. Snapshot
 * entries share their handler and alive flag with the list, which lets a removal reach a delivery
 * already under way.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace core {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const std::string& name, Handler handler,
                                                               const void* owner) {
    std::lock_guard<std::mutex> lock(mMutex);
    ObserverId id = mNextId++;
    mEntries.push_back(Entry{id, name, owner, std::make_shared<Handler>(std::move(handler)),
                             std::make_shared<std::atomic<bool>>(true)});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::erase_if(mEntries, [&](const Entry& e) {
        if (e.id != id) return false;
        *e.alive = false;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* owner) {
    // Null marks observers added without an owner; matching on it would drop them all.
    if (!owner) return;
    std::lock_guard<std::mutex> lock(mMutex);
    std::erase_if(mEntries, [&](const Entry& e) {
        if (e.owner != owner) return false;
        *e.alive = false;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    if (!owner) return;
    std::lock_guard<std::mutex> lock(mMutex);
    std::erase_if(mEntries, [&](const Entry& e) {
        if (e.owner != owner || e.name != name) return false;
        *e.alive = false;
        return true;
    });
}

void NotificationCenter::post(const std::string& name, std::any object, Value userInfo) {
    // An observer added during delivery is not in this copy and first hears the next post.
    std::vector<Entry> targets;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& e : mEntries)
            if (e.name == name) targets.push_back(e);
    }
    Notification n{name, std::move(object), std::move(userInfo)};
    for (const auto& e : targets)
        if (e.alive->load()) (*e.handler)(n);
}

void NotificationCenter::removeAllForTesting() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& e : mEntries) *e.alive = false;
    mEntries.clear();
}

}  // namespace core
