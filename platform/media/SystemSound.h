#pragma once
// media::SystemSound: short sounds the system plays without a player (the phone's system sound
// services): a sound made once from a file, played by its id as often as wanted, and the
// vibration, which is the reserved id kVibrate.
//
// Guarantees: create() decodes the whole file at once (at most 30 s of sound) so play() returns
// at once and never fails; play() of 0 or of an unknown id does nothing, so a sound whose
// resource is missing is silent. Linux phones do not vibrate: a vibration is recorded, nothing
// is felt; it is kept in history() here, and ui::Application::vibrate() counts it and records it
// with the device (core::DeviceActivity) on the main thread, once per request.
// Every play is recorded (history()), with or without an audio device, so the headless host
// and tests can tell what was heard. Safe from any thread.
// The one thing a caller can get wrong: a resource that is missing gives no error at play
// time; check create()'s status when the sound matters.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"

namespace media {

using SystemSoundId = uint32_t;

class SystemSound {
public:
    static constexpr SystemSoundId kVibrate = 4095;
    static constexpr double kMaxSeconds = 30.0;

    enum Status : int { kOk = 0, kFileNotFound = -43, kUnsupportedFile = -50, kTooLong = -51 };

    // The toolkit's own sound "name.type" ("Tock", "aiff"), or empty when it is not there.
    // Looked up in the setting "media.sounds_dir" (env KALVERNO_MEDIA_SOUNDS_DIR), else the
    // first "resources/sounds" found walking up from the program's folder, else from the
    // working folder.
    static std::string toolkitSoundPath(const std::string& name, const std::string& type);

    // Makes a sound of the file at path; *id stays 0 unless the status is kOk.
    static int create(const std::string& path, SystemSoundId* id);
    static void play(SystemSoundId id);
    static void dispose(SystemSoundId id);

    struct Played {
        bool vibration = false;
        std::string name;  // the sound file's name ("Tock.aiff"); empty for a vibration
        core::TimePoint at{};
    };
    // The last 100 plays, oldest first.
    static std::vector<Played> history();
    static void clearHistory();
    // Forgets every sound and the history (tests).
    static void resetForTesting();
};

}  // namespace media
