#pragma once
// media::SystemVolume: the device's one output volume, 0.0 to 1.0, which the music viewer reads
// and sets as the application music player's volume. Every change posts
// "AVSystemController_SystemVolumeDidChangeNotification" (no object; user info {"volume": v})
// on the calling thread, whether the application or the outside (the headless host's
// command, a test standing for the volume buttons) changed it; setting the value it already
// has posts nothing. The audio output scales every voice by it.
// Starts at the setting "media.system_volume" (default 0.5). Safe from any thread.
namespace media {

inline constexpr const char* kSystemVolumeDidChangeNotification = "AVSystemController_SystemVolumeDidChangeNotification";

class SystemVolume {
public:
    static double volume();
    // Clamped to 0..1.
    static void setVolume(double volume);
    static void resetForTesting();
};

}  // namespace media
