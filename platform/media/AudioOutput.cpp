/*
 * Sums the registered voices into interleaved float samples on SDL's audio thread, and opens or
 * closes the device that asks for them. Adding, removing and mixing share one mutex, so the voice
 * map cannot change in the middle of a mix. A voice leaves the map through removeVoice(), by
 * rendering fewer frames than asked, or when the device closes. The device must be on before
 * addVoice() keeps a voice.
 */
#include "platform/media/AudioOutput.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/media/SystemVolume.h"
#include "platform/media/MediaLibraries.h"

namespace media {

struct AudioOutput::Impl {
    mutable std::mutex mutex;  // guards voices; held by the audio thread while mixing
    std::map<VoiceId, std::shared_ptr<AudioVoice>> voices;
    // Starts at 1 because 0 tells the caller that no voice was added.
    VoiceId nextId = 1;
    SDL_AudioDeviceID device = 0;
    bool loggedFailure = false;
    std::vector<float> scratch;

    static void callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<AudioOutput*>(user);
        // len counts bytes: a stereo float frame takes 8, so 8192 bytes are 1024 frames.
        self->mix(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / (sizeof(float) * kChannels));
    }
};

AudioOutput& AudioOutput::shared() {
    static AudioOutput* output = new AudioOutput();  // lives to the end: SDL's thread may call in
    return *output;
}

AudioOutput::AudioOutput() : d(std::make_unique<Impl>()) {}

AudioOutput::~AudioOutput() { setDeviceEnabled(false); }

void AudioOutput::setDeviceEnabled(bool enabled) {
    if (enabled == (d->device != 0)) return;
    if (!enabled) {
        // Closing waits for a callback in progress, and that callback needs the mutex in mix().
        // The mutex is therefore taken only after the close; holding it here could deadlock.
        KV_SDL(SDL_CloseAudioDevice)(d->device);
        d->device = 0;
        KV_SDL(SDL_QuitSubSystem)(SDL_INIT_AUDIO);
        std::lock_guard<std::mutex> lock(d->mutex);
        d->voices.clear();
        return;
    }
    if (!sdlLibrary().available()) {
        if (!d->loggedFailure) KV_LOG("no audio device, sounds are not heard: SDL2 is not installed");
        d->loggedFailure = true;
        return;
    }
    if (KV_SDL(SDL_InitSubSystem)(SDL_INIT_AUDIO) != 0) {
        if (!d->loggedFailure) KV_LOG("no audio device, sounds are not heard: %s", KV_SDL(SDL_GetError)());
        d->loggedFailure = true;
        return;
    }
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = 1024;
    want.callback = &Impl::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The final 0 allows no changes to the wanted format: SDL converts for the hardware, so mix()
    // can rely on float stereo at kRate.
    d->device = KV_SDL(SDL_OpenAudioDevice)(nullptr, 0, &want, &have, 0);
    if (d->device == 0) {
        if (!d->loggedFailure) KV_LOG("no audio device, sounds are not heard: %s", KV_SDL(SDL_GetError)());
        d->loggedFailure = true;
        KV_SDL(SDL_QuitSubSystem)(SDL_INIT_AUDIO);
        return;
    }
    // SDL opens a device paused; the callback runs only from here on.
    KV_SDL(SDL_PauseAudioDevice)(d->device, 0);
}

bool AudioOutput::deviceEnabled() const { return d->device != 0; }

AudioOutput::VoiceId AudioOutput::addVoice(std::shared_ptr<AudioVoice> voice) {
    if (!voice || d->device == 0) return 0;
    std::lock_guard<std::mutex> lock(d->mutex);
    VoiceId id = d->nextId++;
    d->voices.emplace(id, std::move(voice));
    return id;
}

void AudioOutput::removeVoice(VoiceId id) {
    if (id == 0) return;
    // Declared before the lock, so it is destroyed after the unlock and a voice's destructor does
    // not hold up the mixing.
    std::shared_ptr<AudioVoice> dropped;  // released outside the lock
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->voices.find(id);
    // A voice that ran out was already erased by mix(), so an unknown id is normal here.
    if (it == d->voices.end()) return;
    dropped = std::move(it->second);
    d->voices.erase(it);
}

size_t AudioOutput::voiceCount() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->voices.size();
}

void AudioOutput::mix(float* out, size_t frames) {
    std::fill(out, out + frames * kChannels, 0.f);
    const float master = static_cast<float>(SystemVolume::volume());
    std::lock_guard<std::mutex> lock(d->mutex);
    d->scratch.resize(frames * kChannels);
    for (auto it = d->voices.begin(); it != d->voices.end();) {
        size_t got = it->second->render(d->scratch.data(), frames);
        const float g = master * std::clamp(it->second->gain(), 0.f, 1.f);
        for (size_t i = 0; i < got * kChannels; ++i) out[i] += d->scratch[i] * g;
        // The frames a voice did deliver are already added above, so its tail is heard before it
        // is dropped.
        if (got < frames) {
            it = d->voices.erase(it);
        } else {
            ++it;
        }
    }
    // Voices add up without scaling: two at 0.75 give 1.5, which is cut to 1 here.
    for (size_t i = 0; i < frames * kChannels; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
}

}  // namespace media
