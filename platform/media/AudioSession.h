#pragma once
// media::AudioSession: the stand-in for the phone's audio session: the category, activation,
// whether an input is there, the hardware sample rate and input channel count, and the events
// the phone sends (interruption begin and end, route changes with their reason, input coming
// and going). On Linux nothing outside sends them: a test or the headless host fires them with
// beginInterruption(), endInterruption(), routeChange() and setInputAvailable().
//
// Guarantees: listeners run on the run loop given to initialize() (the main loop by default),
// in the order they were added; an event fired on that loop's thread is delivered before the
// call returns, one fired elsewhere is posted. At an interruption's begin the interruption
// listener is told first, and then every player and input queue still playing is paused (its
// queue still counts as running, as on the phone), so a listener sees what was playing.
// Statuses are the phone's four-character codes; kOk is 0.
// The one thing a caller can get wrong: initialize() succeeds once per process; a second call
// answers kAlreadyInitialized and keeps the first listener (resetForTesting() starts over).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

namespace media {

inline constexpr uint32_t fourCharCode(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}
// "'init'" style text of a status (the number itself when it is not four printable characters).
std::string statusText(int32_t status);

enum class AudioSessionCategory : uint32_t {
    AmbientSound = fourCharCode("ambi"),
    SoloAmbientSound = fourCharCode("solo"),
    MediaPlayback = fourCharCode("medi"),
    RecordAudio = fourCharCode("reca"),
    PlayAndRecord = fourCharCode("plar"),
};

enum class AudioSessionProperty : uint32_t {
    AudioCategory = fourCharCode("acat"),
    AudioRouteChange = fourCharCode("roch"),
    AudioInputAvailable = fourCharCode("aiav"),
    CurrentHardwareSampleRate = fourCharCode("chsr"),
    CurrentHardwareInputNumberChannels = fourCharCode("chic"),
};

enum AudioRouteChangeReason : int32_t {
    RouteChangeUnknown = 0,
    RouteChangeNewDeviceAvailable = 1,
    RouteChangeOldDeviceUnavailable = 2,
    RouteChangeCategoryChange = 3,
    RouteChangeOverride = 4,
    RouteChangeWakeFromSleep = 6,
    RouteChangeNoSuitableRouteForCategory = 7,
};
// Key of a route change's reason in the data given to property listeners.
inline constexpr const char* kRouteChangeReasonKey = "OutputDeviceDidChange_Reason";

enum InterruptionState : int { kEndInterruption = 0, kBeginInterruption = 1 };

// What an interruption pauses: players and input queues register themselves.
class Interruptible {
public:
    virtual ~Interruptible() = default;
    virtual void beginInterruption() = 0;
    virtual void endInterruption() {}
};

class AudioSession {
public:
    enum Status : int32_t {
        kOk = 0,
        kNotInitialized = static_cast<int32_t>(fourCharCode("!ini")),
        kAlreadyInitialized = static_cast<int32_t>(fourCharCode("init")),
        kBadProperty = static_cast<int32_t>(fourCharCode("pty?")),
        kUnsupportedProperty = static_cast<int32_t>(fourCharCode("pty?")),
        kIncompatibleCategory = static_cast<int32_t>(fourCharCode("!cat")),
        kNoHardware = static_cast<int32_t>(fourCharCode("nohw")),
    };
    using InterruptionListener = std::function<void(int state)>;
    // data: for a route change {"OutputDeviceDidChange_Reason": n}; for input availability
    // {"available": 0 or 1}.
    using PropertyListener = std::function<void(AudioSessionProperty property, const core::Value& data)>;

    static AudioSession& shared();

    int32_t initialize(InterruptionListener listener, std::shared_ptr<core::RunLoop> loop = nullptr);
    bool isInitialized() const;
    int32_t setCategory(AudioSessionCategory category);
    AudioSessionCategory category() const;
    int32_t setActive(bool active);
    bool isActive() const;
    // Only route changes and input availability have listeners. owner groups them for removal.
    int32_t addPropertyListener(AudioSessionProperty property, PropertyListener listener, const void* owner = nullptr);
    void removePropertyListeners(const void* owner);
    int32_t inputAvailable(bool* available) const;
    // Settings "media.input_sample_rate" (44100) and "media.input_channels" (1).
    int32_t hardwareSampleRate(double* rate) const;
    int32_t hardwareInputChannels(uint32_t* channels) const;

    // Events from outside.
    void beginInterruption();
    void endInterruption();
    void routeChange(int32_t reason);
    void setInputAvailable(bool available);
    bool isInterrupted() const;

    // Players and queues register here (held weakly).
    void addInterruptible(const std::weak_ptr<Interruptible>& item);

    void resetForTesting();

private:
    AudioSession() = default;
    struct Listener {
        AudioSessionProperty property;
        PropertyListener fn;
        const void* owner;
    };
    void deliver(std::function<void()> fn);
    void firePropertyListeners(AudioSessionProperty property, const core::Value& data);
    std::vector<std::shared_ptr<Interruptible>> liveInterruptibles();

    mutable std::mutex mMutex;
    bool mInitialized = false;
    bool mActive = false;
    bool mInterrupted = false;
    int mInputAvailable = -1;  // -1: from the setting
    AudioSessionCategory mCategory = AudioSessionCategory::SoloAmbientSound;
    InterruptionListener mInterruptionListener;
    std::shared_ptr<core::RunLoop> mLoop;
    std::vector<Listener> mListeners;
    std::vector<std::weak_ptr<Interruptible>> mInterruptibles;
};

}  // namespace media
