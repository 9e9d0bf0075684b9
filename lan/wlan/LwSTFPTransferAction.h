#pragma once
// The data channel of the pairing-server path: answers a GET for (a range of) a file on the
// send list with a data packet (the header of PacketTransforSTFP and the file bytes), and
// queues GET requests. One per process (defaultLwSTFPTransferAction); nothing in the
// application uses it.
//
// A ranged request reads from its begin up to and including its end (to the end of the file
// when the end is before the begin); begin -1 reads the whole file. A request is answered only
// while a file stream is open (openFile) and has bytes left.
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lan/wlan/LwFileCellManager.h"
#include "lan/wlan/NSQueue.h"
#include "lan/wlan/PacketTransforSTFP.h"
#include "platform/foundation/Bytes.h"

class LwSTFPTransferAction {
public:
    static std::shared_ptr<LwSTFPTransferAction> defaultLwSTFPTransferAction();
    static void resetDefaultForTesting();

    // Type 1 queues a text packet, type 2 a data packet; NO with no queue or another type.
    bool enqueuePacket(const std::string& text, const core::Bytes& data, int32_t type);
    bool openFile(const std::string& fileId);
    bool closeFile();
    bool sendFileData(const std::string& devId, const std::string& sessionId, const std::string& fileId,
                      int64_t rangeBegin, int64_t rangeEnd);
    // NO for no URL (or one too long for the GET buffer).
    bool sendGETPacket(const std::optional<std::string>& url);
    bool ParseGETPacket(const _STFP_PACKET_INFO& info);
    // NO for code 0, 400 or 504; a GET is served and gives YES.
    bool ActionParsePacket(std::string_view packet);

    void setPacketQueue(const std::shared_ptr<NSQueue>& queue);
    void setSendFilesArray(const LwFileCellManagerPtr& files);
    LwFileCellManagerPtr getSendFilesArray() const;
    int32_t getFileStreamState() const;

    int32_t sendTotalLength = 0;

private:
    mutable std::mutex mLock;
    std::weak_ptr<NSQueue> PacketQueue;
    LwFileCellManagerPtr SendFilesArray = std::make_shared<LwFileCellManager>();
    std::unique_ptr<std::ifstream> sendFile;
    int32_t FileStreamState = 0;
};
