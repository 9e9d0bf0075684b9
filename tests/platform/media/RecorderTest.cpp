/*
 * Records from a simulated microphone into ADTS files, then measures the result and plays it back.
 * A small recorder built on the input queue and audio file does what an application would: it
 * sizes and queues buffers, writes each filled one at a running packet index and hands it back
 * until stopped. Input comes from a WAV file named in the settings, or is silence, and is consumed
 * as the manual clock advances. The tests check the packets, the decoded sound, the level meters,
 * and how session interruptions and route changes affect recording and playback. The session is
 * shared state and has to be initialized after each reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "AdtsFrames.h"
#include "MediaFixtures.h"
#include "TempHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioFilePlayer.h"
#include "platform/media/AudioInputQueue.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MeterTable.h"

using namespace media;

namespace {

// What the system's recorder does with the layer: the session's hardware format, an AAC input
// queue, an ADTS file, the cookie steps, three half-second buffers, and a callback that writes
// each buffer at the packet index and gives it back while running.
struct Recording {
    std::shared_ptr<AudioInputQueue> queue;
    std::shared_ptr<AudioFile> file;
    // The index of the next packet to write, which also makes it the total number of packets
    // written so far.
    int64_t packetIndex = 0;
    // Tells the callback whether to hand buffers back; listeners also read it to decide whether
    // there is a recording to stop.
    std::atomic<bool> running{false};
    // Counts each callback, including one that brings no packets.
    std::atomic<int> callbacks{0};
    uint32_t bufferSize = 0;
    // Stays at -1 unless the file accepts being offered a cookie; after that it holds the status
    // of setting it.
    int32_t cookieStatus = -1;

    // Gives up with false at the first step that fails. The order matters: the file needs the
    // format the queue settled on, and both must exist before the queue starts, because the
    // callback writes to the file.
    bool start(const std::string& path) {
        StreamFormat f;
        uint32_t channels = 0;
        if (AudioSession::shared().hardwareSampleRate(&f.sampleRate) != 0) return false;
        if (AudioSession::shared().hardwareInputChannels(&channels) != 0) return false;
        f.channelsPerFrame = channels;
        f.formatId = kFormatMPEG4AAC;
        // The callback captures this object, so a recording must stay in place for as long as its
        // queue can call back.
        if (AudioInputQueue::create(f, [this](AudioInputQueue& q, AudioQueueBuffer* b, double, uint32_t packets,
                                              const PacketDescription* descs) {
                ++callbacks;
                if (packets > 0) {
                    uint32_t n = packets;
                    // The count goes in as packets offered and comes back as packets written, so
                    // the index advances only by what the file took. A failed write leaves the
                    // index unchanged.
                    if (file->writePackets(false, b->byteSize, descs, packetIndex, &n, b->data.data()) == 0) {
                        packetIndex += n;
                    }
                }
                // After a stop the buffer is kept back; queueing it again would feed a queue that
                // is shutting down.
                if (running) q.enqueueBuffer(b);
            }, &queue) != 0) {
            return false;
        }
        // Only rate, channels and format id were filled in above. Reading the format back supplies
        // the frames per packet, which is a divisor further down.
        queue->streamFormat(&f);
        if (AudioFile::create(path, AudioFileType::AdtsAac, f, AudioFile::kEraseExisting, &file) != 0) return false;
        copyCookie();
        // Half a second: frames / frames-per-packet packets of the largest size.
        uint32_t maxPacket = 0;
        queue->maximumOutputPacketSize(&maxPacket);
        uint32_t frames = static_cast<uint32_t>(std::ceil(0.5 * f.sampleRate));
        // At 44100 Hz half a second is 22050 frames, and 22050 / 1024 rounds down to 21 packets;
        // with 768 bytes as the largest packet that makes 16128 bytes. The lower bound of one
        // packet avoids a buffer of size zero when a packet is longer than half a second.
        bufferSize = std::max(1u, frames / f.framesPerPacket) * maxPacket;
        for (int i = 0; i < 3; ++i) {
            AudioQueueBuffer* b = nullptr;
            if (queue->allocateBuffer(bufferSize, &b) != 0 || queue->enqueueBuffer(b) != 0) return false;
        }
        // Set before the queue starts, so that even the first callback returns its buffer.
        running = true;
        return queue->start() == 0;
    }
    // Runs once after the file is created and again after the stop, so a cookie that changed
    // during encoding would still be offered. A missing cookie is no error, and a file that
    // reports its cookie as not writable is left alone.
    void copyCookie() {
        core::Bytes cookie;
        if (queue->magicCookie(&cookie) != 0 || cookie.empty()) return;
        uint32_t size = 0;
        bool writable = true;
        if (file->magicCookieInfo(&size, &writable) == 0 && writable) cookieStatus = file->setMagicCookie(cookie);
    }
    // The flag drops first because the stop itself delivers the last, partly filled buffer through
    // the callback. The cookie is read while the queue still exists, and the file closes last
    // since the callback writes into it until the stop is done.
    void stop() {
        running = false;
        queue->stop(true);
        copyCookie();
        queue->dispose(true);
        file->close();
    }
};

using kvtest::parseAdts;

struct RecorderTest : ::testing::Test {
    kvtest::TempHome home;
    std::shared_ptr<core::ManualClock> clock = core::ManualClock::install();
    void SetUp() override {
        AudioSession::shared().resetForTesting();
        // Initializing a second time without a reset is refused, so a test that wants its own
        // listener has to reset the session first.
        ASSERT_EQ(AudioSession::shared().initialize(nullptr), AudioSession::kOk);
    }
    void TearDown() override { AudioSession::shared().resetForTesting(); }
    void advance(double s) {
        clock->advanceSeconds(s);
        core::RunLoop::main().runUntilIdle();
    }
    std::string file(const std::string& name) { return home.path() + "/" + name; }
};

}  // namespace

TEST_F(RecorderTest, TwoSecondsOfAOneKilohertzInputBecomeParsableAdtsOfTwoSeconds) {
    ASSERT_TRUE(kvtest::makeTone(file("in.wav"), {3.0, 1000, 0.5}));
    core::Settings::instance().set("media.input_wav", file("in.wav"));
    Recording rec;
    ASSERT_TRUE(rec.start(file("recordedFile.aac")));
    StreamFormat f;
    rec.queue->streamFormat(&f);
    EXPECT_EQ(f.sampleRate, 44100);
    EXPECT_EQ(f.channelsPerFrame, 1u);
    EXPECT_EQ(f.framesPerPacket, 1024u);
    EXPECT_EQ(rec.bufferSize, 21u * 768u);
    // Two seconds are 88200 frames, a little over 86 packets. Four buffers of 21 hold 84 of them,
    // and the remainder comes out when the recording stops.
    advance(2.0);
    rec.stop();
    // ADTS keeps no cookie: the file says so and the recorder writes none.
    EXPECT_EQ(rec.cookieStatus, -1);
    // 21 packets a buffer: four full buffers and the rest at the stop.
    EXPECT_GE(rec.callbacks.load(), 5);

    // Starts at a value other than zero, so the check below proves that the parser set it.
    size_t trailing = 99;
    auto frames = parseAdts(file("recordedFile.aac"), &trailing);
    EXPECT_EQ(trailing, 0u);
    ASSERT_FALSE(frames.empty());
    // What the file holds must agree with what the callback believes it wrote.
    EXPECT_EQ(static_cast<int64_t>(frames.size()), rec.packetIndex);
    for (const auto& fr : frames) {
        ASSERT_EQ(fr.profile, 2);    // AAC LC
        ASSERT_EQ(fr.rateIndex, 4);  // 44100
        ASSERT_EQ(fr.channels, 1);
    }
    // Every frame decodes to 1024 samples; the first is the encoder's priming, so the sound
    // itself is the rest, within one frame of what was recorded.
    AudioDecoder dec;
    ASSERT_TRUE(dec.open(file("recordedFile.aac")));
    // Room for three seconds, more than was recorded, so the read loop ends because the data does
    // and not because the buffer is full.
    std::vector<float> pcm(44100 * 3);
    size_t got = 0;
    while (size_t n = dec.read(pcm.data() + got, pcm.size() - got)) got += n;
    // A read of zero ends the loop both at the end and on an error; this check tells the two
    // apart.
    EXPECT_FALSE(dec.failed());
    EXPECT_EQ(got, frames.size() * 1024);
    const double seconds = (static_cast<double>(got) - 1024) / 44100;
    EXPECT_NEAR(seconds, 2.0, 1024.0 / 44100);
    // It is the tone: the RMS of the middle is that of a 0.5 sine, with about 1000 cycles a second.
    double sum = 0;
    int crossings = 0;
    // The window runs from 0.5 s to 1.5 s, exactly 44100 samples, and so stays clear of the
    // encoder's start and of the cut at the end. It is also the divisor for the RMS.
    for (size_t i = 22050; i < 66150; ++i) {
        sum += pcm[i] * pcm[i];
        // A sine changes sign twice per cycle, so 1000 cycles in one second give about 2000
        // changes.
        if ((pcm[i - 1] < 0) != (pcm[i] < 0)) ++crossings;
    }
    EXPECT_NEAR(std::sqrt(sum / 44100), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(crossings, 2000, 20);
}

TEST_F(RecorderTest, MeteringOfSilenceAndOfAFullScaleSine) {
    MeterTable table;
    for (bool sine : {false, true}) {
        SCOPED_TRACE(sine ? "sine" : "silence");
        if (sine) {
            ASSERT_TRUE(kvtest::makeTone(file("full.wav"), {2.0, 1000, 1.0, 44100, 2}));
            core::Settings::instance().set("media.input_wav", file("full.wav"));
            core::Settings::instance().set("media.input_channels", "2");
        } else {
            // Without an input file the queue records silence on a single channel. Both settings
            // are cleared so that this pass does not depend on earlier values.
            core::Settings::instance().unset("media.input_wav");
            core::Settings::instance().unset("media.input_channels");
        }
        Recording rec;
        ASSERT_TRUE(rec.start(file("meter.aac")));
        std::vector<LevelMeterState> levels;
        // Levels are an invalid property until metering has been switched on.
        EXPECT_EQ(rec.queue->currentLevels(&levels), AudioQueue::kInvalidProperty);
        ASSERT_EQ(rec.queue->setMeteringEnabled(true), 0);
        advance(0.5);
        ASSERT_EQ(rec.queue->currentLevels(&levels), 0);
        ASSERT_EQ(levels.size(), sine ? 2u : 1u);
        for (const auto& l : levels) {
            if (sine) {
                // A full-scale sine has an RMS of 0.707, and 20 * log10(0.707) is -3.01 dB. Its
                // peak of 1.0 is 0 dB.
                EXPECT_NEAR(l.averagePower, -3.01, 0.05);
                EXPECT_NEAR(l.peakPower, 0.0, 0.05);
                EXPECT_GT(table.valueAt(l.averagePower), 0.8f);
            } else {
                // The logarithm of zero is not finite, so silence reads as a fixed floor value
                // that can be compared exactly.
                EXPECT_EQ(l.averagePower, AudioQueue::kSilenceDecibels);
                EXPECT_EQ(l.peakPower, AudioQueue::kSilenceDecibels);
                EXPECT_EQ(table.valueAt(l.averagePower), 0.f);
            }
        }
        rec.stop();
    }
}

TEST_F(RecorderTest, AnInterruptionDuringRecordingStopsItAsTheSessionSays) {
    // The listener does what the recorder screen does: stop the recording at the begin.
    AudioSession::shared().resetForTesting();
    Recording rec;
    std::vector<int> states;
    ASSERT_EQ(AudioSession::shared().initialize([&](int state) {
        states.push_back(state);
        // The running check matters in the second half of the test, where another interruption
        // reaches this listener after the recording has already been stopped and disposed.
        if (state == kBeginInterruption && rec.running) rec.stop();
    }), AudioSession::kOk);
    // The refused call must not displace the first listener, which still receives both events
    // below.
    EXPECT_EQ(AudioSession::shared().initialize(nullptr), AudioSession::kAlreadyInitialized);
    ASSERT_EQ(AudioSession::shared().setCategory(AudioSessionCategory::PlayAndRecord), 0);
    ASSERT_EQ(AudioSession::shared().setActive(true), 0);
    ASSERT_TRUE(kvtest::makeTone(file("in.wav"), {3.0, 1000, 0.5}));
    core::Settings::instance().set("media.input_wav", file("in.wav"));
    ASSERT_TRUE(rec.start(file("cut.aac")));
    advance(1.0);
    AudioSession::shared().beginInterruption();
    EXPECT_EQ(states, std::vector<int>{kBeginInterruption});
    EXPECT_FALSE(rec.running);
    EXPECT_FALSE(rec.queue->isRunning());
    EXPECT_FALSE(AudioSession::shared().isActive());
    advance(5.0);
    AudioSession::shared().endInterruption();
    EXPECT_EQ(states, (std::vector<int>{kBeginInterruption, kEndInterruption}));
    // One second was recorded, and nothing after the interruption.
    EXPECT_NEAR((rec.packetIndex - 1) * 1024 / 44100.0, 1.0, 1024.0 / 44100);

    // An input queue nobody stopped is paused by the session and takes in nothing meanwhile.
    Recording other;
    ASSERT_TRUE(other.start(file("paused.aac")));
    advance(0.5);
    AudioSession::shared().beginInterruption();
    advance(3.0);
    AudioSession::shared().endInterruption();
    // Starting the same queue again continues the recording in the same file, so its packets add
    // to those from before the interruption.
    ASSERT_EQ(other.queue->start(), 0);
    advance(0.5);
    other.stop();
    // One packet is taken off for the encoder's priming. The two halves make one second, about 43
    // packets of 1024 frames; had the three interrupted seconds been taken in, the result would be
    // near four.
    EXPECT_NEAR((other.packetIndex - 1) * 1024 / 44100.0, 1.0, 1024.0 / 44100);
}

TEST_F(RecorderTest, FilePlayerPlaysTheRecordingAndPostsStoppedAtItsEnd) {
    ASSERT_TRUE(kvtest::makeTone(file("in.wav"), {1.0, 1000, 1.0}));
    core::Settings::instance().set("media.input_wav", file("in.wav"));
    Recording rec;
    ASSERT_TRUE(rec.start(file("recordedFile.aac")));
    advance(1.0);
    rec.stop();

    int stopped = 0;
    core::NotificationCenter::defaultCenter().addObserver(kPlaybackQueueStoppedNotification,
                                                          [&](const core::Notification& n) {
                                                              EXPECT_FALSE(n.object.has_value());
                                                              ++stopped;
                                                          }, this);
    AudioFilePlayer player;
    EXPECT_FALSE(player.isRunning());
    EXPECT_FALSE(player.queue());
    ASSERT_EQ(player.createQueueForFile(file("recordedFile.aac")), 0);
    EXPECT_EQ(player.filePath(), file("recordedFile.aac"));
    // The duration counts every packet, the priming one included, so it is slightly more than the
    // second that was recorded.
    EXPECT_NEAR(player.duration(), (rec.packetIndex * 1024) / 44100.0, 1e-6);
    // False starts from the beginning of the file, true resumes after a pause.
    ASSERT_EQ(player.startQueue(false), 0);
    EXPECT_TRUE(player.isRunning());
    auto q = player.queue();
    ASSERT_TRUE(q);
    q->setMeteringEnabled(true);
    advance(0.5);
    std::vector<LevelMeterState> levels;
    ASSERT_EQ(q->currentLevels(&levels), 0);
    EXPECT_GT(levels.at(0).averagePower, -6.f);  // the loud tone, not silence

    // A pause keeps the queue running; resume goes on from there.
    ASSERT_EQ(player.pauseQueue(), 0);
    EXPECT_TRUE(player.isRunning());
    advance(10);
    EXPECT_EQ(stopped, 0);
    ASSERT_EQ(player.startQueue(true), 0);
    // Half a second was played before the pause and the ten paused seconds do not count, so this
    // stops 0.01 s short of the end. The next 0.02 s crosses it.
    advance(player.duration() - 0.5 - 0.01);
    EXPECT_EQ(stopped, 0);
    advance(0.02);
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(player.isRunning());
    advance(5);
    EXPECT_EQ(stopped, 1);

    // Started again from the beginning, then stopped at once: one more notice.
    ASSERT_EQ(player.startQueue(false), 0);
    advance(0.2);
    player.stopQueue();
    // The second stop finds nothing running and must not post another notice.
    player.stopQueue();
    EXPECT_EQ(stopped, 2);
    player.disposeQueue(true);
    EXPECT_TRUE(player.filePath().empty());
    // Disposing forgets the file, so a start fails until a queue has been created for one again.
    EXPECT_NE(player.startQueue(false), 0);
    EXPECT_NE(player.createQueueForFile(file("nothing.aac")), 0);
    core::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(RecorderTest, FilePlayerInterruptionAndRouteChangeReachTheListeners) {
    ASSERT_TRUE(kvtest::makeTone(file("tone.wav"), {2.0}));
    AudioFilePlayer player;
    ASSERT_EQ(player.createQueueForFile(file("tone.wav")), 0);
    std::vector<int32_t> reasons;
    ASSERT_EQ(AudioSession::shared().addPropertyListener(AudioSessionProperty::AudioRouteChange,
                                                         [&](AudioSessionProperty, const core::Value& data) {
                                                             reasons.push_back(data[kRouteChangeReasonKey].get<int32_t>());
                                                         }, this),
              0);
    // Not every property can be listened to; the category is refused.
    EXPECT_EQ(AudioSession::shared().addPropertyListener(AudioSessionProperty::AudioCategory, nullptr, this),
              AudioSession::kUnsupportedProperty);
    player.startQueue(false);
    advance(0.5);
    AudioSession::shared().routeChange(RouteChangeOldDeviceUnavailable);
    AudioSession::shared().routeChange(RouteChangeCategoryChange);
    // Each change reaches the listener once, in the order it was made, with its reason as a
    // number.
    EXPECT_EQ(reasons, (std::vector<int32_t>{2, 3}));
    AudioSession::shared().beginInterruption();
    EXPECT_TRUE(player.isRunning());  // paused, still running
    advance(5);
    EXPECT_NEAR(player.currentTime(), 0.5, 1e-6);
    AudioSession::shared().endInterruption();
    // Playback resumes at 0.5 s, so the five interrupted seconds leave no mark and a further 0.25
    // s gives 0.75.
    ASSERT_EQ(player.startQueue(true), 0);
    advance(0.25);
    EXPECT_NEAR(player.currentTime(), 0.75, 1e-6);
    bool available = false;
    EXPECT_EQ(AudioSession::shared().inputAvailable(&available), 0);
    EXPECT_TRUE(available);
    AudioSession::shared().setInputAvailable(false);
    AudioSession::shared().inputAvailable(&available);
    EXPECT_FALSE(available);
    // Removes everything registered under this token, so the route change that follows must not
    // reach the list.
    AudioSession::shared().removePropertyListeners(this);
    AudioSession::shared().routeChange(1);
    EXPECT_EQ(reasons.size(), 2u);
    // The status is shown as its four characters in quotes.
    EXPECT_EQ(statusText(AudioSession::kAlreadyInitialized), "'init'");
}
