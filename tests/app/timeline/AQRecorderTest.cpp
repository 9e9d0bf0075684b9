// The AAC recorder on the headless input in virtual time: what it writes, the sizes of its
// buffers, and what a failed start leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "MediaFixtures.h"
#include "RecorderSupport.h"
#include "TempHome.h"
#include "app/timeline/AQRecorder.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioSession.h"

using media::AudioSession;

namespace {

struct AQRecorderTest : ::testing::Test {
    kvtest::TempHome home;
    std::shared_ptr<core::ManualClock> clock = core::ManualClock::install();
    void SetUp() override {
        AudioSession::shared().resetForTesting();
        ASSERT_EQ(AudioSession::shared().initialize(nullptr), AudioSession::kOk);
    }
    void TearDown() override { AudioSession::shared().resetForTesting(); }
    void advance(double seconds) { kvtest::advanceInTicks(*clock, seconds); }
    std::string file(const std::string& name) { return home.path() + "/" + name; }
};

}  // namespace

TEST_F(AQRecorderTest, TwoSecondsOfAOneKilohertzInputBecomeParsableAdtsOfTwoSeconds) {
    ASSERT_TRUE(kvtest::makeTone(file("in.wav"), {3.0, 1000, 0.5}));
    core::Settings::instance().set("media.input_wav", file("in.wav"));
    AQRecorder recorder;
    EXPECT_FALSE(recorder.IsRunning());
    EXPECT_FALSE(recorder.Queue());
    ASSERT_TRUE(recorder.StartRecord("recordedFile.aac"));
    EXPECT_TRUE(recorder.IsRunning());
    ASSERT_TRUE(recorder.Queue());
    // The format as the encoder completed it, and half a second of its largest packets a buffer.
    EXPECT_EQ(recorder.DataFormat().sampleRate, 44100);
    EXPECT_EQ(recorder.DataFormat().channelsPerFrame, 1u);
    EXPECT_EQ(recorder.DataFormat().framesPerPacket, 1024u);
    EXPECT_EQ(recorder.ComputeRecordBufferSize(recorder.DataFormat(), 0.5f), 21u * 768u);
    advance(2.0);
    recorder.StopRecord();
    EXPECT_FALSE(recorder.IsRunning());
    EXPECT_TRUE(recorder.Queue());  // the handle stays: a recording was made

    const std::string path = core::AppHome::tmp() + "/recordedFile.aac";
    EXPECT_EQ(AQRecorder::recordPath("recordedFile.aac"), path);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(core::AppHome::tmp().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    size_t trailing = 99;
    const auto frames = kvtest::parseAdts(path, &trailing);
    EXPECT_EQ(trailing, 0u);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(static_cast<int64_t>(frames.size()), recorder.packetCount());
    for (const auto& f : frames) {
        ASSERT_EQ(f.profile, 2);    // AAC LC
        ASSERT_EQ(f.rateIndex, 4);  // 44100
        ASSERT_EQ(f.channels, 1);
    }
    // The first frame is the encoder's priming; the rest is the two seconds, within a frame.
    EXPECT_NEAR((frames.size() - 1) * 1024 / 44100.0, 2.0, 1024 / 44100.0);
    media::AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path));
    std::vector<float> pcm(44100 * 3);
    size_t got = 0;
    while (size_t n = decoder.read(pcm.data() + got, pcm.size() - got)) got += n;
    EXPECT_FALSE(decoder.failed());
    EXPECT_EQ(got, frames.size() * 1024);

    // A second recording replaces the first file.
    core::Settings::instance().unset("media.input_wav");
    ASSERT_TRUE(recorder.StartRecord("recordedFile.aac"));
    advance(0.5);
    recorder.StopRecord();
    const auto second = kvtest::parseAdts(path, &trailing);
    EXPECT_NEAR((second.size() - 1) * 1024 / 44100.0, 0.5, 1024 / 44100.0);
}

TEST_F(AQRecorderTest, BufferSizesFollowTheFormat) {
    AQRecorder recorder;
    media::StreamFormat pcm;
    pcm.sampleRate = 44100;
    pcm.bytesPerFrame = pcm.bytesPerPacket = 4;
    pcm.framesPerPacket = 1;
    EXPECT_EQ(recorder.ComputeRecordBufferSize(pcm, 0.5f), 22050u * 4u);
    // Variable packets with no queue to ask their largest size: nothing.
    media::StreamFormat aac;
    aac.sampleRate = 44100;
    aac.framesPerPacket = 1024;
    testing::internal::CaptureStderr();
    EXPECT_EQ(recorder.ComputeRecordBufferSize(aac, 0.5f), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("couldn't get queue's maximum output packet size"),
              std::string::npos);
    // A fixed packet size: packets of whole frames, at least one.
    aac.bytesPerPacket = 100;
    EXPECT_EQ(recorder.ComputeRecordBufferSize(aac, 0.5f), 21u * 100u);
    EXPECT_EQ(recorder.ComputeRecordBufferSize(aac, 0.001f), 100u);
    // The PCM description the recorder would fill from the session.
    recorder.SetupAudioFormat(media::kFormatLinearPCM);
    EXPECT_EQ(recorder.DataFormat().formatFlags, 12u);
    EXPECT_EQ(recorder.DataFormat().bitsPerChannel, 16u);
    EXPECT_EQ(recorder.DataFormat().bytesPerFrame, 2u);
    EXPECT_EQ(recorder.DataFormat().framesPerPacket, 1u);
}

TEST_F(AQRecorderTest, AFailedStartSaysWhyAndKeepsWhatItMade) {
    // No audio session: the hardware rate cannot be read, nothing is made.
    AudioSession::shared().resetForTesting();
    {
        AQRecorder recorder;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(recorder.StartRecord("recordedFile.aac"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: couldn't get hardware sample rate ('!ini')\n");
        EXPECT_FALSE(recorder.Queue());
        EXPECT_FALSE(recorder.IsRunning());
    }
    ASSERT_EQ(AudioSession::shared().initialize(nullptr), AudioSession::kOk);

    // A folder where the file should go: the queue was made before the file failed.
    const std::string path = AQRecorder::recordPath("recordedFile.aac");
    ASSERT_TRUE(core::files::createDirectory(path));
    AQRecorder recorder;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(recorder.StartRecord("recordedFile.aac"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: AudioFileCreateWithURL failed ("), std::string::npos);
    EXPECT_TRUE(recorder.Queue());
    EXPECT_FALSE(recorder.IsRunning());

    // Once the way is clear the same recorder records.
    ASSERT_TRUE(core::files::removeItem(path));
    ASSERT_TRUE(recorder.StartRecord("recordedFile.aac"));
    advance(0.6);
    recorder.StopRecord();
    size_t trailing = 0;
    EXPECT_FALSE(kvtest::parseAdts(path, &trailing).empty());
}

TEST_F(AQRecorderTest, ARecorderLetGoWhileRecordingStopsFirst) {
    ASSERT_TRUE(kvtest::makeTone(file("in.wav"), {2.0, 1000, 0.5}));
    core::Settings::instance().set("media.input_wav", file("in.wav"));
    auto recorder = std::make_unique<AQRecorder>();
    ASSERT_TRUE(recorder->StartRecord("recordedFile.aac"));
    std::weak_ptr<media::AudioInputQueue> queue = recorder->Queue();
    advance(1.2);  // two buffers handed over and given back
    recorder.reset();
    advance(1.0);  // the queue's thread never calls into the recorder that is gone
    EXPECT_TRUE(queue.expired());
    size_t trailing = 99;
    const auto frames = kvtest::parseAdts(AQRecorder::recordPath("recordedFile.aac"), &trailing);
    EXPECT_EQ(trailing, 0u);
    EXPECT_NEAR((frames.size() - 1) * 1024 / 44100.0, 1.2, 1024 / 44100.0);
}
