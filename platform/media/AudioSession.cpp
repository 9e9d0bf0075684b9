/*
 * Keeps the session's state under one mutex and passes outside events to listeners on the chosen
 * run loop. An event goes through deliver(), which runs it at once on that loop's thread or posts
 * it there. The handlers copy what they need under the mutex and call out after releasing it,
 * because listeners may call back into the session and the mutex is not recursive. initialize()
 * has to come first for the category, activation, property listeners and hardware queries, which
 * otherwise answer kNotInitialized.
 */
#include "platform/media/AudioSession.h"

#include <cctype>
#include <cstdlib>

#include "platform/foundation/Settings.h"

namespace media {

std::string statusText(int32_t status) {
    const uint32_t u = static_cast<uint32_t>(status);
    // Splits the status from the highest byte down, the order in which fourCharCode() packs it.
    // kNotInitialized thus reads '!ini', while -50 has unprintable bytes and comes out as "-50".
    char c[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    bool printable = true;
    for (char ch : c) printable = printable && std::isprint(static_cast<unsigned char>(ch));
    if (printable && status != 0) return "'" + std::string(c, 4) + "'";
    return std::to_string(status);
}

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

int32_t AudioSession::initialize(InterruptionListener listener, std::shared_ptr<core::RunLoop> loop) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mInitialized) return kAlreadyInitialized;
    mInitialized = true;
    mInterruptionListener = std::move(listener);
    mLoop = loop ? std::move(loop) : core::RunLoop::mainShared();
    return kOk;
}

bool AudioSession::isInitialized() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mInitialized;
}

int32_t AudioSession::setCategory(AudioSessionCategory category) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mInitialized) return kNotInitialized;
    // An enum can hold a number cast from elsewhere, so only the listed values are stored; another
    // leaves the current category as it was.
    switch (category) {
        case AudioSessionCategory::AmbientSound:
        case AudioSessionCategory::SoloAmbientSound:
        case AudioSessionCategory::MediaPlayback:
        case AudioSessionCategory::RecordAudio:
        case AudioSessionCategory::PlayAndRecord:
            mCategory = category;
            return kOk;
    }
    return kIncompatibleCategory;
}

AudioSessionCategory AudioSession::category() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCategory;
}

int32_t AudioSession::setActive(bool active) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mInitialized) return kNotInitialized;
    mActive = active;
    return kOk;
}

bool AudioSession::isActive() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mActive;
}

int32_t AudioSession::addPropertyListener(AudioSessionProperty property, PropertyListener listener, const void* owner) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mInitialized) return kNotInitialized;
    if (property != AudioSessionProperty::AudioRouteChange && property != AudioSessionProperty::AudioInputAvailable) {
        return kUnsupportedProperty;
    }
    mListeners.push_back({property, std::move(listener), owner});
    return kOk;
}

void AudioSession::removePropertyListeners(const void* owner) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Removes every listener with this owner; nullptr matches those added without one.
    std::erase_if(mListeners, [owner](const Listener& l) { return l.owner == owner; });
}

int32_t AudioSession::inputAvailable(bool* available) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mInitialized) return kNotInitialized;
    // A value set by setInputAvailable() wins over the setting. With -1 the setting decides, and
    // anything but "0" means an input is there.
    if (available) {
        *available = mInputAvailable >= 0 ? mInputAvailable == 1
                                          : core::Settings::instance().get("media.input_available", "1") != "0";
    }
    return kOk;
}

int32_t AudioSession::hardwareSampleRate(double* rate) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mInitialized) return kNotInitialized;
    int r = core::Settings::instance().getInt("media.input_sample_rate", 44100);
    // A rate outside 8000 to 192000 falls back to 44100, so a setting of 4000 reads as 44100.
    if (r < 8000 || r > 192000) r = 44100;
    if (rate) *rate = r;
    return kOk;
}

int32_t AudioSession::hardwareInputChannels(uint32_t* channels) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mInitialized) return kNotInitialized;
    int c = core::Settings::instance().getInt("media.input_channels", 1);
    // Only 2 gives stereo; other values, such as 0 or 6, count as mono.
    if (channels) *channels = static_cast<uint32_t>(c == 2 ? 2 : 1);
    return kOk;
}

void AudioSession::deliver(std::function<void()> fn) {
    std::shared_ptr<core::RunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Before initialize() there is no loop yet, so events go to the main one. The pointer is
        // copied so that the loop stays alive after the unlock, even if resetForTesting() drops
        // it.
        loop = mLoop ? mLoop : core::RunLoop::mainShared();
    }
    if (loop->isCurrent()) {
        fn();
    } else {
        loop->post(std::move(fn));
    }
}

// Locks mMutex itself, so call it without holding it. The strong references returned keep each
// item alive while the caller goes through them, and entries whose object is gone are dropped on
// the way.
std::vector<std::shared_ptr<Interruptible>> AudioSession::liveInterruptibles() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::shared_ptr<Interruptible>> live;
    std::erase_if(mInterruptibles, [&](const std::weak_ptr<Interruptible>& w) {
        auto p = w.lock();
        if (!p) return true;
        live.push_back(std::move(p));
        return false;
    });
    return live;
}

void AudioSession::beginInterruption() {
    deliver([this] {
        InterruptionListener listener;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Checked inside the delivered function, not at the call: two begins posted from
            // another thread run one after the other, and the second finds the flag set and does
            // nothing.
            if (mInterrupted) return;
            mInterrupted = true;
            mActive = false;
            listener = mInterruptionListener;
        }
        if (listener) listener(kBeginInterruption);
        // Comes after the listener, which can therefore still see what was playing.
        for (auto& item : liveInterruptibles()) item->beginInterruption();
    });
}

void AudioSession::endInterruption() {
    deliver([this] {
        InterruptionListener listener;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mInterrupted) return;
            mInterrupted = false;
            listener = mInterruptionListener;
        }
        // The reverse of the begin: items first, then the listener. mActive stays false until
        // someone calls setActive(true).
        for (auto& item : liveInterruptibles()) item->endInterruption();
        if (listener) listener(kEndInterruption);
    });
}

bool AudioSession::isInterrupted() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mInterrupted;
}

void AudioSession::firePropertyListeners(AudioSessionProperty property, const core::Value& data) {
    std::vector<PropertyListener> targets;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& l : mListeners) {
            if (l.property == property) targets.push_back(l.fn);
        }
    }
    // Works on the copy, so a listener may add or remove listeners here; such changes count from
    // the next event on.
    for (auto& fn : targets) fn(property, data);
}

void AudioSession::routeChange(int32_t reason) {
    deliver([this, reason] {
        firePropertyListeners(AudioSessionProperty::AudioRouteChange, core::Value{{kRouteChangeReasonKey, reason}});
    });
}

void AudioSession::setInputAvailable(bool available) {
    {
        // Stored before delivery, so a listener asking inputAvailable() gets the new value. When
        // the event is posted, other threads can see the value before the listeners hear of it.
        std::lock_guard<std::mutex> lock(mMutex);
        mInputAvailable = available ? 1 : 0;
    }
    deliver([this, available] {
        firePropertyListeners(AudioSessionProperty::AudioInputAvailable, core::Value{{"available", available ? 1 : 0}});
    });
}

void AudioSession::addInterruptible(const std::weak_ptr<Interruptible>& item) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Clears out expired entries at each registration, so the list does not grow with players long
    // gone when no interruption ever comes.
    std::erase_if(mInterruptibles, [](const std::weak_ptr<Interruptible>& w) { return w.expired(); });
    mInterruptibles.push_back(item);
}

void AudioSession::resetForTesting() {
    std::lock_guard<std::mutex> lock(mMutex);
    mInitialized = false;
    mActive = false;
    mInterrupted = false;
    // Back to the setting, undoing an earlier setInputAvailable().
    mInputAvailable = -1;
    mCategory = AudioSessionCategory::SoloAmbientSound;
    mInterruptionListener = nullptr;
    mLoop.reset();
    mListeners.clear();
    // Players and queues that still exist are forgotten too, and later interruptions do not reach
    // them unless they register again.
    mInterruptibles.clear();
}

}  // namespace media
