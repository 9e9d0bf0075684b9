/*
 * Turns short audio files into fully decoded sample buffers kept in a table by id, and starts
 * playback by giving AudioOutput a new voice for each play. create() decodes without the lock and
 * takes it only to add the finished entry; play() copies the entry out under the lock, notes it in
 * the history and adds a BufferVoice. gMutex guards the table, the id counter and the history, and
 * is not held while AudioOutput, DeviceActivity or the run loop is called.
 */
#include "platform/media/SystemSound.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/DeviceActivity.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioOutput.h"
#include "platform/ui/Application.h"

namespace fs = std::filesystem;

namespace media {
namespace {

struct Sound {
    std::string name;
    std::shared_ptr<const std::vector<float>> samples;  // stereo, AudioOutput::kRate
};

// Plays one shared buffer from start to end. Overlapping plays of one id keep separate positions
// because each has its own voice, and the shared pointer keeps the samples alive after dispose()
// drops the table's entry.
class BufferVoice : public AudioVoice {
public:
    explicit BufferVoice(std::shared_ptr<const std::vector<float>> s) : mSamples(std::move(s)) {}
    size_t render(float* out, size_t frames) override {
        // Positions count frames, not floats: a stereo buffer of 1000 floats holds 500 frames.
        // mPos never passes total, so the unsigned subtraction below cannot wrap, and a used-up
        // buffer gives 0.
        const size_t total = mSamples->size() / AudioOutput::kChannels;
        size_t n = std::min(frames, total - mPos);
        std::copy_n(mSamples->data() + mPos * AudioOutput::kChannels, n * AudioOutput::kChannels, out);
        mPos += n;
        return n;
    }

private:
    std::shared_ptr<const std::vector<float>> mSamples;
    size_t mPos = 0;
};

std::mutex gMutex;
std::map<SystemSoundId, Sound> gSounds;
// Starts above kVibrate, and create() steps over that value if the counter comes round to it, so
// no sound takes the vibration's id.
SystemSoundId gNextId = 4097;
std::deque<SystemSound::Played> gHistory;

// Takes gMutex itself, so a caller must not hold it: std::mutex is not recursive.
void record(SystemSound::Played p) {
    // The device's record of what the application asked for, which the headless host lists. A
    // vibration is recorded there by ui::Application::vibrate(), which every vibration goes
    // through, so that one request is one entry.
    if (!p.vibration) core::DeviceActivity::shared().record(core::DeviceActivity::kSounds, {{"name", p.name}});
    std::lock_guard<std::mutex> lock(gMutex);
    gHistory.push_back(std::move(p));
    while (gHistory.size() > 100) gHistory.pop_front();
}

// The setting wins outright, without a check that its folder exists; toolkitSoundPath() then finds
// no file there. An empty result means no folder was found.
std::string soundsDir() {
    if (auto dir = core::Settings::instance().find("media.sounds_dir")) return *dir;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (fs::path p = exe.parent_path(); !p.empty(); p = p.parent_path()) {
            if (fs::is_directory(p / "resources" / "sounds", ec)) return (p / "resources" / "sounds").string();
            // The parent of the root is the root itself, so without this break the walk would
            // never end.
            if (p == p.root_path()) break;
        }
    }
    for (fs::path p = fs::current_path(ec); !ec && !p.empty(); p = p.parent_path()) {
        if (fs::is_directory(p / "resources" / "sounds", ec)) return (p / "resources" / "sounds").string();
        if (p == p.root_path()) break;
    }
    return {};
}

}  // namespace

std::string SystemSound::toolkitSoundPath(const std::string& name, const std::string& type) {
    // A resource name is one file name: nothing that climbs out of the folder.
    const std::string file = type.empty() ? name : name + "." + type;
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") return {};
    const std::string dir = soundsDir();
    if (dir.empty()) return {};
    std::error_code ec;
    fs::path p = fs::path(dir) / file;
    if (!fs::is_regular_file(p, ec)) return {};
    return p.string();
}

int SystemSound::create(const std::string& path, SystemSoundId* id) {
    if (id) *id = 0;
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return kFileNotFound;
    AudioDecoder decoder;
    std::string why;
    if (!decoder.open(path, AudioOutput::kRate, AudioOutput::kChannels, &why)) {
        KV_LOG("cannot make a system sound of %s: %s", fs::path(path).filename().c_str(), why.c_str());
        return kUnsupportedFile;
    }
    // The limit is tested after each chunk, so an overlong file is given up soon after passing it
    // instead of being decoded whole. Exactly kMaxSeconds of sound still passes.
    const size_t maxFrames = static_cast<size_t>(kMaxSeconds * AudioOutput::kRate);
    auto samples = std::make_shared<std::vector<float>>();
    std::vector<float> chunk(4096 * AudioOutput::kChannels);
    while (true) {
        size_t got = decoder.read(chunk.data(), 4096);
        if (got == 0) break;
        samples->insert(samples->end(), chunk.begin(), chunk.begin() + got * AudioOutput::kChannels);
        if (samples->size() > maxFrames * AudioOutput::kChannels) return kTooLong;
    }
    // A file that breaks off part way keeps what was decoded; a failure before the first sample is
    // refused.
    if (decoder.failed() && samples->empty()) return kUnsupportedFile;
    std::lock_guard<std::mutex> lock(gMutex);
    SystemSoundId newId = gNextId++;
    if (gNextId == kVibrate) ++gNextId;
    gSounds[newId] = Sound{fs::path(path).filename().string(), std::move(samples)};
    if (id) *id = newId;
    return kOk;
}

void SystemSound::play(SystemSoundId id) {
    if (id == kVibrate) {
        record({true, {}, core::Clock::nowTime()});
        // The application counts it and records it with the device; it lives on the main thread.
        auto count = [] { ui::Application::shared().vibrate(); };
        // On the main thread the count is done before play() returns. From another thread it
        // happens later, when the main loop runs it, though the history entry already exists.
        if (core::RunLoop::main().isCurrent()) {
            count();
        } else {
            core::RunLoop::main().post(count);
        }
        return;
    }
    Sound sound;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto it = gSounds.find(id);
        if (it == gSounds.end()) return;
        // Copies a name and a shared pointer, not the samples, so the lock is held briefly and is
        // free again when record() needs it.
        sound = it->second;
    }
    record({false, sound.name, core::Clock::nowTime()});
    AudioOutput::shared().addVoice(std::make_shared<BufferVoice>(sound.samples));
}

void SystemSound::dispose(SystemSoundId id) {
    std::lock_guard<std::mutex> lock(gMutex);
    gSounds.erase(id);
}

std::vector<SystemSound::Played> SystemSound::history() {
    std::lock_guard<std::mutex> lock(gMutex);
    return {gHistory.begin(), gHistory.end()};
}

void SystemSound::clearHistory() {
    std::lock_guard<std::mutex> lock(gMutex);
    gHistory.clear();
}

void SystemSound::resetForTesting() {
    std::lock_guard<std::mutex> lock(gMutex);
    gSounds.clear();
    gHistory.clear();
}

}  // namespace media
