/*
 * Wraps one system sound id for repeated playing. The factories either take the shared vibration
 * id or have makeFrom create an id from a file; the destructor gives back only an id that was
 * created.
 */
#include "app/base/YdPlaySound.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/media/SystemSound.h"

std::shared_ptr<YdPlaySound> YdPlaySound::initForPlayingVibrate() {
    auto p = std::make_shared<YdPlaySound>();
    p->soundID = media::SystemSound::kVibrate;
    return p;
}

// Leaves soundID at 0 when the path is empty or creation fails, so the factories still return a
// usable object, never null.
void YdPlaySound::makeFrom(const std::string& path) {
    if (path.empty()) return;
    media::SystemSoundId id = 0;
    if (media::SystemSound::create(path, &id) != media::SystemSound::kOk) {
        KV_LOG("Failed to create sound ");
        return;
    }
    soundID = id;
}

std::shared_ptr<YdPlaySound> YdPlaySound::initForPlayingSystemSoundEffectWith(const std::string& resourceName,
                                                                              const std::string& type) {
    auto p = std::make_shared<YdPlaySound>();
    p->makeFrom(media::SystemSound::toolkitSoundPath(resourceName, type));
    return p;
}

std::shared_ptr<YdPlaySound> YdPlaySound::initForPlayingSoundEffectWith(const std::string& fileName) {
    auto p = std::make_shared<YdPlaySound>();
    // The application's sounds lie beside the toolkit's, in the resources' sounds folder.
    p->makeFrom(media::SystemSound::toolkitSoundPath(core::files::deletingPathExtension(fileName),
                                                     core::files::pathExtension(fileName)));
    return p;
}

YdPlaySound::~YdPlaySound() {
    // The vibration id is a constant of the system and 0 means no sound, so neither is this
    // object's to dispose.
    if (soundID != 0 && soundID != media::SystemSound::kVibrate) media::SystemSound::dispose(soundID);
}

void YdPlaySound::play() { media::SystemSound::play(soundID); }
