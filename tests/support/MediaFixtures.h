#pragma once
// Media files that tests make for themselves with FFmpeg's encoders (nothing is checked in):
// movies with a known picture and rotation, and sound files with a known tone.
#include <string>

namespace kvtest {

struct MovieClip {
    int width = 160;   // stored frame size
    int height = 120;
    double seconds = 1.0;
    int fps = 10;
    // Display rotation in degrees clockwise that a player must apply (0, 90, 180, 270); the
    // stored frames are drawn so that, turned by it, the top half is red and the bottom blue.
    int rotation = 0;
    std::string codec = "libx264";  // or "mpeg4"
    bool withAudio = false;         // an AAC 440 Hz track of the same length
    bool fastStart = true;          // index at the front, so a truncated file still opens
};

// Writes a movie (container from the file extension: .mp4, .mov, .3gp). Fails the test on error.
bool makeMovie(const std::string& path, const MovieClip& clip);

struct ToneClip {
    double seconds = 1.0;
    double frequency = 1000.0;
    double amplitude = 1.0;  // of full scale
    int sampleRate = 44100;
    int channels = 1;
};

// Writes a tone: WAV (16-bit PCM), MP3 or AAC (ADTS) by the extension.
bool makeTone(const std::string& path, const ToneClip& clip);

// Cuts a file down to the given share of its bytes.
void truncateFile(const std::string& path, double keepFraction);

}  // namespace kvtest
