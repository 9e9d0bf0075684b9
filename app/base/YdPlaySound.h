#pragma once
// YdPlaySound: one system sound (or the vibration) ready to play: made once from a sound of the
// toolkit ("Tock" of type "aiff") or of the application's own resources, played as often as
// wanted, released when the player goes. A sound that cannot be found stays silent (soundID 0);
// one that cannot be made is logged ("Failed to create sound ") and stays silent too.
// Main thread.
#include <cstdint>
#include <memory>
#include <string>

class YdPlaySound {
public:
    static std::shared_ptr<YdPlaySound> initForPlayingVibrate();
    static std::shared_ptr<YdPlaySound> initForPlayingSystemSoundEffectWith(const std::string& resourceName,
                                                                            const std::string& type);
    // A file name with its extension, among the application's own sounds.
    static std::shared_ptr<YdPlaySound> initForPlayingSoundEffectWith(const std::string& fileName);
    ~YdPlaySound();
    void play();
    uint32_t soundID = 0;

private:
    void makeFrom(const std::string& path);
};
