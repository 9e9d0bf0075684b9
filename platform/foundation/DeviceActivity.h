#pragma once
// core::DeviceActivity: what the application asked the device to do that leaves nothing on the
// screen — sounds played, vibrations, files offered to other applications, addresses opened,
// text messages composed. Each request is one entry of a kind; the headless host's "status"
// lists them, so a test can see that a screen played its sound or opened its link.
//
// The layers that do the asking (ui::Application, the media players, the open-in menu, the
// message composer) report here; nothing reads these entries to decide anything. Entries are
// JSON objects chosen by the reporter ({"name":"msg.caf"}, {"url":"..."}); each gets a "seq"
// number, process-wide and rising, so the order between kinds can be told. Safe from any thread.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/foundation/Value.h"

namespace core {

class DeviceActivity {
public:
    // The kinds the platform reports.
    static constexpr const char* kSounds = "sounds";
    static constexpr const char* kVibrations = "vibrations";
    static constexpr const char* kOpenIn = "openIn";
    static constexpr const char* kOpenedURLs = "openedURLs";
    static constexpr const char* kMessages = "messages";

    static DeviceActivity& shared();

    // Appends an entry of a kind (a non-object entry is wrapped as {"value": entry}).
    void record(const std::string& kind, Value entry = Value::object());
    // The entries of one kind, oldest first (an empty list for a kind never reported).
    Value entries(const std::string& kind) const;
    size_t count(const std::string& kind) const;
    // Every kind, the platform's ones always present: {"sounds":[...], ...}.
    Value snapshot() const;
    // Forgets every entry (tests).
    void reset();

private:
    mutable std::mutex mMutex;
    Value mKinds = Value::object();
    uint64_t mNextSeq = 1;
};

}  // namespace core
