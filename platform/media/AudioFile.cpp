/*
 * Writes AAC packets to a file as an ADTS stream, putting a 7-byte header before each packet.
 * create() checks the format and opens the file; writePackets() then appends in strict order, with
 * mPackets as the count so far. After close() the other calls answer kInvalidFile.
 */
#include "platform/media/AudioFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace media {

// The position in the table is the code the frame header stores, so the order matters: 44100 gives
// 4. A rate must lie within half a hertz of an entry, else the result is -1.
int adtsRateIndex(double sampleRate) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    for (int i = 0; i < 13; ++i) {
        if (std::fabs(sampleRate - kRates[i]) < 0.5) return i;
    }
    return -1;
}

int32_t AudioFile::create(const std::string& path, AudioFileType type, const StreamFormat& format, uint32_t flags,
                          std::shared_ptr<AudioFile>* file) {
    if (file) file->reset();
    if (type != AudioFileType::AdtsAac) return kUnsupportedFileType;
    if (format.formatId != kFormatMPEG4AAC) return kUnsupportedDataFormat;
    int rateIndex = adtsRateIndex(format.sampleRate);
    // The header has three bits for the channels, hence at most 7.
    if (rateIndex < 0 || format.channelsPerFrame < 1 || format.channelsPerFrame > 7) return kUnsupportedDataFormat;
    // Without kEraseExisting, O_EXCL makes an existing file fail inside open itself, leaving no
    // gap between a check and the creation.
    int oflags = O_WRONLY | O_CREAT | O_CLOEXEC | ((flags & kEraseExisting) ? O_TRUNC : O_EXCL);
    int fd = ::open(path.c_str(), oflags, 0600);
    if (fd < 0) return errno == EEXIST ? kFileExists : (errno == EACCES ? kPermissions : kIoError);
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return kIoError;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);  // straight to the file, as the recorder asks
    auto out = std::shared_ptr<AudioFile>(new AudioFile());
    out->mPath = path;
    out->mFile = f;
    out->mFormat = format;
    out->mRateIndex = rateIndex;
    if (file) *file = std::move(out);
    return kOk;
}

AudioFile::~AudioFile() { close(); }

int32_t AudioFile::writePackets(bool useCache, uint32_t numBytes, const PacketDescription* descriptions,
                                int64_t startingPacket, uint32_t* ioNumPackets, const void* data) {
    if (!mFile) return kInvalidFile;
    if (!ioNumPackets || (*ioNumPackets > 0 && (!descriptions || !data))) return kInvalidFile;
    // Packets can only be appended: after 10 written, the next call has to start at 10.
    if (startingPacket != mPackets) return kInvalidPacketOffset;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t written = 0;
    for (uint32_t i = 0; i < *ioNumPackets; ++i) {
        const PacketDescription& p = descriptions[i];
        // A packet outside the buffer ends the loop, not the call: the result is kOk with a
        // smaller count, which callers have to compare with what they asked for.
        if (p.startOffset < 0 || p.startOffset + p.dataByteSize > numBytes) break;
        // The stored length includes the header. A 200-byte packet gives 207, so h[4] is 25 and
        // h[5] is 0xFF; the largest payload is 8184 bytes.
        const uint32_t frameLength = p.dataByteSize + 7;
        if (frameLength > 0x1FFF) break;  // larger than an ADTS frame can say
        const uint32_t channels = mFormat.channelsPerFrame;
        uint8_t h[7];
        h[0] = 0xFF;
        h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
        // The profile is stored as the object type minus one. Stereo at 44100 gives 0x50 here and
        // 0x80 as the top bits of h[3].
        h[2] = static_cast<uint8_t>(((2 - 1) << 6) | (mRateIndex << 2) | ((channels >> 2) & 1));  // AAC LC
        h[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((frameLength >> 11) & 3));
        h[4] = static_cast<uint8_t>((frameLength >> 3) & 0xFF);
        h[5] = static_cast<uint8_t>(((frameLength & 7) << 5) | 0x1F);  // buffer fullness 0x7FF: variable rate
        h[6] = 0xFC;
        if (std::fwrite(h, 1, 7, mFile) != 7 ||
            std::fwrite(bytes + p.startOffset, 1, p.dataByteSize, mFile) != p.dataByteSize) {
            *ioNumPackets = written;
            // Counts just the packets written whole, so startingPacket is checked against the same
            // number the caller receives.
            mPackets += written;
            return kIoError;
        }
        ++written;
    }
    *ioNumPackets = written;
    mPackets += written;
    return kOk;
}

// There is no cookie to report, as each frame header already carries the decoder's settings.
int32_t AudioFile::magicCookieInfo(uint32_t* size, bool* writable) const {
    if (!mFile) return kInvalidFile;
    if (size) *size = 0;
    if (writable) *writable = false;
    return kOk;
}

int32_t AudioFile::setMagicCookie(const core::Bytes&) { return mFile ? kUnsupportedProperty : kInvalidFile; }

int32_t AudioFile::close() {
    if (!mFile) return kOk;
    int rc = std::fclose(mFile);
    // Cleared even when fclose fails, because the stream is gone either way. A second close, such
    // as the destructor's, then does nothing.
    mFile = nullptr;
    return rc == 0 ? kOk : kIoError;
}

}  // namespace media
