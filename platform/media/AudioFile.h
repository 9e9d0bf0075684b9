#pragma once
// media::AudioFile: writes packets of encoded sound to a file (the phone's audio file
// services, for the one type the system records: AAC in an ADTS stream, 'adts').
//
// Each packet handed to writePackets() is one raw AAC frame as the input queue's encoder makes
// it; the file gets a 7-byte ADTS header in front of each, built from the stream format (AAC
// LC, the sample rate's index, the channel count), so every frame of the file parses on its
// own. Packets must come in order: startingPacket is the count written so far. ADTS has no
// place for the encoder's magic cookie (each header carries what it holds), so the file
// reports that property as not writable and a cookie is refused, as the phone does for this
// type. Writes go straight to the file (no cache); close() flushes and closes, and a file that
// is not closed loses nothing already written.
// Not thread-safe: one writer thread at a time (the input queue's callback).
// The one thing a caller can get wrong: the file is created (with kEraseExisting, replaced)
// at create(), not at the first write.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/media/AudioQueue.h"

namespace media {

enum class AudioFileType : uint32_t { AdtsAac = fourCharCode("adts") };

class AudioFile {
public:
    enum Status : int32_t {
        kOk = 0,
        kUnsupportedFileType = static_cast<int32_t>(fourCharCode("typ?")),
        kUnsupportedDataFormat = static_cast<int32_t>(fourCharCode("fmt?")),
        kUnsupportedProperty = static_cast<int32_t>(fourCharCode("pty?")),
        kPermissions = static_cast<int32_t>(fourCharCode("prm?")),
        kInvalidPacketOffset = static_cast<int32_t>(fourCharCode("pck?")),
        kInvalidFile = static_cast<int32_t>(fourCharCode("dta?")),
        kFileExists = -48,
        kIoError = -36,
    };
    static constexpr uint32_t kEraseExisting = 1;

    static int32_t create(const std::string& path, AudioFileType type, const StreamFormat& format, uint32_t flags,
                          std::shared_ptr<AudioFile>* file);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Writes *ioNumPackets packets of data (numBytes bytes described by descriptions) as
    // packets startingPacket onwards; *ioNumPackets becomes the number written.
    int32_t writePackets(bool useCache, uint32_t numBytes, const PacketDescription* descriptions,
                         int64_t startingPacket, uint32_t* ioNumPackets, const void* data);
    int32_t magicCookieInfo(uint32_t* size, bool* writable) const;
    int32_t setMagicCookie(const core::Bytes& cookie);
    int32_t close();

    int64_t packetCount() const { return mPackets; }
    const std::string& path() const { return mPath; }

private:
    AudioFile() = default;
    std::string mPath;
    FILE* mFile = nullptr;
    StreamFormat mFormat;
    int mRateIndex = 0;
    int64_t mPackets = 0;
};

// The ADTS sampling-frequency index of a rate, or -1.
int adtsRateIndex(double sampleRate);

}  // namespace media
