/*
 * Checks short system sounds, vibration, the system volume, the software mixer and the decibel
 * table behind the level meters. Most of it runs without a sound device: playing a sound then
 * shows up in a history and in the device activity log, which the tests read back. The last mixer
 * test switches on a device with SDL's dummy driver, so its voices are also pulled on another
 * thread in real time. Several counters are shared by the whole process, so tests compare them
 * with a value taken beforehand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "TempHome.h"
#include "platform/foundation/DeviceActivity.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/MeterTable.h"
#include "platform/media/SystemSound.h"
#include "platform/media/SystemVolume.h"
#include "platform/ui/Application.h"

using media::MeterTable;
using media::SystemSound;

namespace {

struct SystemSoundTest : ::testing::Test {
    kvtest::TempHome home;
    void SetUp() override {
        core::Settings::instance().set("media.sounds_dir", KV_SOURCE_DIR "/resources/sounds");
        SystemSound::resetForTesting();
    }
    void TearDown() override { SystemSound::resetForTesting(); }
};

}  // namespace

TEST_F(SystemSoundTest, TockResourcePlaysAndIsRecordedWithoutADevice) {
    std::string path = SystemSound::toolkitSoundPath("Tock", "aiff");
    ASSERT_FALSE(path.empty());
    media::SystemSoundId id = 0;
    ASSERT_EQ(SystemSound::create(path, &id), SystemSound::kOk);
    EXPECT_NE(id, 0u);
    // Zero stands for no sound and another value is reserved for vibration, so a created sound may
    // get neither.
    EXPECT_NE(id, SystemSound::kVibrate);
    EXPECT_FALSE(media::AudioOutput::shared().deviceEnabled());
    SystemSound::play(id);
    SystemSound::play(id);
    auto played = SystemSound::history();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_FALSE(played[0].vibration);
    EXPECT_EQ(played[0].name, "Tock.aiff");
    const core::Value sounds = core::DeviceActivity::shared().entries(core::DeviceActivity::kSounds);
    // A lower bound, because the activity log is shared and the fixture does not clear it
    // directly; the newest entry is the one that counts.
    ASSERT_GE(sounds.size(), 2u);
    EXPECT_EQ(sounds.back()["name"], "Tock.aiff");
}

TEST_F(SystemSoundTest, VibrationIsRecordedAndMissingOrDisposedSoundsAreSilent) {
    EXPECT_TRUE(SystemSound::toolkitSoundPath("NoSuchSound", "aiff").empty());
    // The path would lead back to the existing Tock file, so the empty result shows that names
    // which step out of the directory are refused.
    EXPECT_TRUE(SystemSound::toolkitSoundPath("../sounds/Tock", "aiff").empty());
    // Preset to a value other than zero to show that a failed create overwrites it. Playing it
    // afterwards is then the same as playing zero.
    media::SystemSoundId id = 77;
    EXPECT_EQ(SystemSound::create("", &id), SystemSound::kFileNotFound);
    EXPECT_EQ(id, 0u);
    SystemSound::play(0);
    SystemSound::play(id);

    const int before = ui::Application::shared().vibrations();
    SystemSound::play(SystemSound::kVibrate);
    EXPECT_EQ(ui::Application::shared().vibrations(), before + 1);
    media::SystemSoundId tock = 0;
    ASSERT_EQ(SystemSound::create(SystemSound::toolkitSoundPath("Tock", "aiff"), &tock), SystemSound::kOk);
    SystemSound::dispose(tock);
    SystemSound::play(tock);

    auto played = SystemSound::history();
    // Four sounds were asked for, but the zero id, the failed id and the disposed one leave no
    // entry.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_TRUE(played[0].vibration);
}

TEST_F(SystemSoundTest, AFileThatIsNotSoundIsRefused) {
    // The extension is that of a sound, so the refusal has to come from the content.
    std::string path = home.path() + "/not-sound.aiff";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("this is text, not a sound", f);
    // Closing flushes the text to disk before the file is opened as a sound.
    fclose(f);
    media::SystemSoundId id = 5;
    EXPECT_EQ(SystemSound::create(path, &id), SystemSound::kUnsupportedFile);
    EXPECT_EQ(id, 0u);
}

TEST(SystemVolume, ChangesAreClampedAndPostedOnce) {
    kvtest::TempHome home;
    media::SystemVolume::resetForTesting();
    EXPECT_DOUBLE_EQ(media::SystemVolume::volume(), 0.5);
    std::vector<double> seen;
    auto id = core::NotificationCenter::defaultCenter().addObserver(
        "AVSystemController_SystemVolumeDidChangeNotification",
        [&](const core::Notification& n) { seen.push_back(n.userInfo["volume"].get<double>()); });
    media::SystemVolume::setVolume(0.8);
    media::SystemVolume::setVolume(0.8);
    // Out of range, so it is clamped to 1.0, and observers are told the clamped value. The
    // repeated 0.8 above changes nothing and posts nothing.
    media::SystemVolume::setVolume(7);
    core::NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(seen, (std::vector<double>{0.8, 1.0}));
    EXPECT_DOUBLE_EQ(media::SystemVolume::volume(), 1.0);
    media::SystemVolume::resetForTesting();
}

TEST(AudioOutput, NullSinkTakesNoVoicesButMixesSilence) {
    struct Tone : media::AudioVoice {
        size_t render(float* out, size_t frames) override {
            // Two floats per frame: the output is interleaved stereo.
            std::fill(out, out + frames * 2, 0.5f);
            return frames;
        }
    };
    auto& output = media::AudioOutput::shared();
    ASSERT_FALSE(output.deviceEnabled());
    EXPECT_EQ(output.addVoice(std::make_shared<Tone>()), 0u);
    // Filled with ones so that the zeros found afterwards must have been written by the mixer.
    std::vector<float> buf(256 * 2, 1.f);
    output.mix(buf.data(), 256);
    for (float s : buf) ASSERT_EQ(s, 0.f);
}

TEST(MeterTable, MapsDecibelsToNeedleLevels) {
    MeterTable table(-80.f, 400, 2.f);
    struct Case {
        float db;
        float level;
    };
    // The amplitude at the lower limit: -80 dB is 10 to the power of -80/20, or 0.0001.
    const double a = std::pow(10.0, -4.0);
    // Recomputes one table entry independently. The 400 entries run from 0 dB at index 0 to -80 dB
    // at index 399; the amplitude is rescaled so that the limit maps to 0 and full scale to 1, and
    // then its square root is taken.
    auto entry = [&](int i) {
        double d = -80.0 * i / 399.0;
        return static_cast<float>(std::sqrt((std::pow(10.0, d / 20) - a) / (1 - a)));
    };
    // Values beyond either end are clamped. Between them the index is truncated: -20 dB gives
    // 99.75 and so entry 99, which stands for about -19.85 dB and a level near 0.319.
    for (const Case& c : {Case{-80.5f, 0.f}, Case{-200.f, 0.f}, Case{0.f, 1.f}, Case{3.f, 1.f}, Case{-80.f, 0.f},
                          Case{-20.f, entry(static_cast<int>(-20.f * 399 / -80.f))},
                          Case{-6.f, entry(static_cast<int>(-6.f * 399 / -80.f))},
                          Case{-0.1f, entry(0)}}) {
        EXPECT_NEAR(table.valueAt(c.db), c.level, 1e-5) << c.db << " dB";
    }
    // -20 dB is a tenth of full amplitude: the root makes it about a third of the dial.
    EXPECT_NEAR(table.valueAt(-20.f), 0.316f, 0.01f);
    // NaN fails every ordinary comparison, so a range check alone would not catch it; it has to
    // read as an empty meter.
    EXPECT_EQ(table.valueAt(NAN), 0.f);
    // Louder never reads lower.
    for (float db = -80.f; db < 0.f; db += 0.25f) EXPECT_LE(table.valueAt(db), table.valueAt(db + 0.25f));
}

TEST(AudioOutput, DeviceMixesVoicesScaledByTheSystemVolume) {
    kvtest::TempHome home;
    // SDL's dummy driver consumes sound on its own thread as a sound card would, without one.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Counting : media::AudioVoice {
        // Atomic because the device thread calls render while the test thread reads the count.
        std::atomic<int> calls{0};
        size_t left = 4096;
        size_t render(float* out, size_t frames) override {
            ++calls;
            size_t n = std::min(frames, left);
            std::fill(out, out + n * 2, 0.5f);
            left -= n;
            // Returning fewer frames than asked marks the end of the voice, after which the device
            // drops it.
            return n;
        }
    };
    auto& output = media::AudioOutput::shared();
    // The driver name must be in the environment before this, as SDL reads it when its audio
    // starts.
    output.setDeviceEnabled(true);
    ASSERT_TRUE(output.deviceEnabled());
    auto voice = std::make_shared<Counting>();
    ASSERT_NE(output.addVoice(voice), 0u);
    // The device pulls it to its end and drops it (real time, bounded).
    for (int i = 0; i < 200 && output.voiceCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(output.voiceCount(), 0u);
    EXPECT_GE(voice->calls.load(), 1);
    // Mixing by hand: a half-scale voice at system volume 0.5 comes out at a quarter.
    media::SystemVolume::resetForTesting();
    auto second = std::make_shared<Counting>();
    output.setDeviceEnabled(false);
    EXPECT_EQ(output.addVoice(second), 0u);
    output.setDeviceEnabled(true);
    auto id = output.addVoice(second);
    std::vector<float> buf(64 * 2);
    output.removeVoice(id);
    output.mix(buf.data(), 64);
    EXPECT_EQ(buf[0], 0.f);
    auto third = std::make_shared<Counting>();
    // Large enough that the device thread cannot use the voice up before the mix by hand.
    third->left = size_t(1) << 30;  // the device thread may pull from it too
    output.setDeviceEnabled(false);
    output.setDeviceEnabled(true);
    output.addVoice(third);
    output.mix(buf.data(), 64);
    EXPECT_NEAR(buf[0], 0.25f, 1e-6);
    // Other tests here expect the device to be off, so it must not stay enabled.
    output.setDeviceEnabled(false);
    ::unsetenv("SDL_AUDIODRIVER");
}

TEST_F(SystemSoundTest, OneVibrationIsOneEntryOfTheDevice) {
    auto& device = core::DeviceActivity::shared();
    const size_t entries = device.count(core::DeviceActivity::kVibrations);
    const int counted = ui::Application::shared().vibrations();
    SystemSound::play(SystemSound::kVibrate);
    EXPECT_EQ(device.count(core::DeviceActivity::kVibrations), entries + 1);
    EXPECT_EQ(ui::Application::shared().vibrations(), counted + 1);
    // Asked from another thread: recorded once the main thread has run it, and once only.
    std::thread([] { SystemSound::play(SystemSound::kVibrate); }).join();
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(device.count(core::DeviceActivity::kVibrations), entries + 2);
    EXPECT_EQ(ui::Application::shared().vibrations(), counted + 2);
    // The fixture cleared the history, so the exact number can be checked: one entry for each of
    // the two requests, whichever thread made it.
    EXPECT_EQ(SystemSound::history().size(), 2u);
}
