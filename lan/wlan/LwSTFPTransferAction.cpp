/*
 * Turns a received GET into a data packet on the queue: ActionParsePacket decodes it,
 * ParseGETPacket passes on its fields, and sendFileData reads the bytes and queues them behind a
 * header. openFile has to come first, since its stream acts as the gate for answering; the bytes
 * themselves are read through a second stream opened for each request. mLock guards the queue,
 * list and stream pointers and is not held during that read.
 */
#include "lan/wlan/LwSTFPTransferAction.h"

#include <new>

#include "lan/wlan/PacketTransforSTF.h"

namespace {
std::mutex gDefaultLock;
std::shared_ptr<LwSTFPTransferAction> gDefault;
}  // namespace

std::shared_ptr<LwSTFPTransferAction> LwSTFPTransferAction::defaultLwSTFPTransferAction() {
    std::lock_guard<std::mutex> lock(gDefaultLock);
    if (!gDefault) gDefault = std::make_shared<LwSTFPTransferAction>();
    return gDefault;
}

void LwSTFPTransferAction::resetDefaultForTesting() {
    std::lock_guard<std::mutex> lock(gDefaultLock);
    // Callers that still hold the old object keep it alive; the next request for the default
    // creates a new one.
    gDefault.reset();
}

bool LwSTFPTransferAction::enqueuePacket(const std::string& text, const core::Bytes& data, int32_t type) {
    std::shared_ptr<NSQueue> queue;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Only the pointer is fetched under the lock; the queue is then used without it.
        queue = PacketQueue.lock();
    }
    if (!queue) return false;
    if (type == 1) queue->enqueue(MessageCell::text(text));
    else if (type == 2) queue->enqueue(MessageCell::data(data));
    else return false;
    return true;
}

bool LwSTFPTransferAction::openFile(const std::string& fileId) {
    // Looked up before locking, because getSendFilesArray takes the same non-recursive mutex.
    auto file = getSendFilesArray()->FileWithFileID(fileId);
    std::lock_guard<std::mutex> lock(mLock);
    FileStreamState = 1;
    sendFile = std::make_unique<std::ifstream>();
    // For an unknown id the stream stays unopened, and sendFileData then refuses to answer.
    if (file) sendFile->open(file->file_path, std::ios::binary);
    return true;
}

bool LwSTFPTransferAction::closeFile() {
    std::lock_guard<std::mutex> lock(mLock);
    FileStreamState = 0;
    sendFile.reset();
    return true;
}

bool LwSTFPTransferAction::sendFileData(const std::string& devId, const std::string& sessionId,
                                        const std::string& fileId, int64_t rangeBegin, int64_t rangeEnd) {
    auto file = getSendFilesArray()->FileWithFileID(fileId);
    {
        std::lock_guard<std::mutex> lock(mLock);
        // peek shows whether a byte is left without consuming it, so an empty file counts as
        // unavailable. The clear() below removes the flags it may have set, so that the next
        // request is judged afresh.
        bool available = sendFile && sendFile->is_open() && sendFile->good() &&
                         sendFile->peek() != std::char_traits<char>::eof();
        if (sendFile) sendFile->clear();
        if (!available) return false;
    }
    core::Bytes body;
    int64_t total = 0;
    int64_t begin = rangeBegin < 0 ? 0 : rangeBegin;
    if (file) {
        // Opened at its end, so that tellg gives the file size.
        std::ifstream in(file->file_path, std::ios::binary | std::ios::ate);
        if (in) {
            total = static_cast<int64_t>(in.tellg());
            // rangeEnd comes from the server: compared before adding, so INT64_MAX cannot overflow.
            int64_t end = rangeBegin >= 0 && rangeEnd >= rangeBegin ? (rangeEnd >= total ? total : rangeEnd + 1) : total;
            // A begin at or past the end leaves the body empty, and a packet with length 0 and the
            // file's total is still queued.
            if (begin < end) {
                try {
                    body.resize(static_cast<size_t>(end - begin));
                } catch (const std::bad_alloc&) {
                    return false;
                }
                in.seekg(begin);
                in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()));
                // Cut to what was really read, in case the file became shorter after its size was
                // taken. The header is built afterwards and so states the true length.
                body.resize(static_cast<size_t>(in.gcount()));
            }
        }
    }
    std::string header;
    PacketTransforSTFP::muxSTFPDataPacket(header, devId, sessionId, fileId, "", begin,
                                          static_cast<int64_t>(body.size()), total);
    core::Bytes packet(header.begin(), header.end());
    packet.insert(packet.end(), body.begin(), body.end());
    enqueuePacket("", packet, 2);
    return true;
}

bool LwSTFPTransferAction::sendGETPacket(const std::optional<std::string>& url) {
    if (!url) return false;
    std::string packet;
    // A result of 0 means no packet was built, so nothing is queued.
    if (PacketTransforSTFP::muxSTFPGETPacket(packet, *url) == 0) return false;
    enqueuePacket(packet, {}, 1);
    return true;
}

bool LwSTFPTransferAction::ParseGETPacket(const _STFP_PACKET_INFO& info) {
    sendFileData(info.dev_id, info.session_id, info.file_id, info.range_begin, info.range_end);
    return true;
}

bool LwSTFPTransferAction::ActionParsePacket(std::string_view packet) {
    std::unique_ptr<_STFP_PACKET_INFO> info;
    int code = PacketTransforSTFP::demuxSTFPPacket(packet, nullptr, info);
    if (code != PacketTransforSTF::kCodeGet || !info) return false;
    ParseGETPacket(*info);
    return true;
}

void LwSTFPTransferAction::setPacketQueue(const std::shared_ptr<NSQueue>& queue) {
    std::lock_guard<std::mutex> lock(mLock);
    PacketQueue = queue;
}

void LwSTFPTransferAction::setSendFilesArray(const LwFileCellManagerPtr& files) {
    std::lock_guard<std::mutex> lock(mLock);
    // Null becomes an empty list, because openFile and sendFileData use the list without checking
    // it.
    SendFilesArray = files ? files : std::make_shared<LwFileCellManager>();
}

LwFileCellManagerPtr LwSTFPTransferAction::getSendFilesArray() const {
    std::lock_guard<std::mutex> lock(mLock);
    return SendFilesArray;
}

int32_t LwSTFPTransferAction::getFileStreamState() const {
    std::lock_guard<std::mutex> lock(mLock);
    return FileStreamState;
}
