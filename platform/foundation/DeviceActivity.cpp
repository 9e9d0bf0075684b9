/*
 * Keeps one JSON object that maps each kind to an array of entries, all behind a single mutex.
 * Readers get copies, so they can use a result while other threads go on recording.
 */
#include "platform/foundation/DeviceActivity.h"

namespace core {

DeviceActivity& DeviceActivity::shared() {
    static DeviceActivity activity;
    return activity;
}

void DeviceActivity::record(const std::string& kind, Value entry) {
    if (!entry.is_object()) entry = Value{{"value", std::move(entry)}};
    std::lock_guard<std::mutex> lock(mMutex);
    // Replaces any "seq" the reporter supplied. Numbering and appending under one lock keeps each
    // list in rising order.
    entry["seq"] = mNextSeq++;
    Value& list = mKinds[kind];
    if (!list.is_array()) list = Value::array();
    list.push_back(std::move(entry));
}

Value DeviceActivity::entries(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mKinds.find(kind);
    return it == mKinds.end() ? Value::array() : *it;
}

size_t DeviceActivity::count(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mKinds.find(kind);
    return it == mKinds.end() ? 0 : it->size();
}

Value DeviceActivity::snapshot() const {
    std::lock_guard<std::mutex> lock(mMutex);
    Value out = mKinds;
    // Missing kinds are added to the copy, so the stored object stays as it was.
    for (const char* k : {kSounds, kVibrations, kOpenIn, kOpenedURLs, kMessages})
        if (!out.contains(k)) out[k] = Value::array();
    return out;
}

void DeviceActivity::reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    // The sequence counter is not reset, so numbers given before and after never repeat.
    mKinds = Value::object();
}

}  // namespace core
