#pragma once
// Builds, queues and handles the packets of one pairing with the pairing server: the
// "match_pair_req" with this device's identity and location, the answers to the server's
// requests, and the lists of devices and files the server reports. One per process
// (defaultLwSTFPAction), made on first use from this device's own record; with no such record
// there is no action and the next call tries again.
//
// Threads: the request operations run on the caller's thread; ActionParsePacket, the six
// handlers and every delegate call they make run on the socket thread. The action's fields are
// guarded by its lock, which is never held while the delegate is called. Linux has no location
// service: longitude, latitude and accuracy are 0.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lan/LwPeer.h"
#include "lan/wlan/LwDeviceCellManager.h"
#include "lan/wlan/LwFileCellManager.h"
#include "lan/wlan/LwSTFPActionDelegate.h"
#include "lan/wlan/LwXMLBuilder.h"
#include "lan/wlan/LwXMLParser.h"
#include "lan/wlan/NSQueue.h"

class LwSTFPAction {
public:
    // The process-wide action; nullptr while this device has no own record.
    static std::shared_ptr<LwSTFPAction> defaultLwSTFPAction();
    // Where the own record comes from (by default the discovery singleton OvSsdpInterface).
    static void setCurrentPeerProvider(std::function<std::shared_ptr<LwPeer>()> provider);
    static void resetDefaultForTesting();

    explicit LwSTFPAction(const LwPeer& own);

    // With no queue set, NO; otherwise the text goes on the queue as a text packet.
    bool enqueuePacket(const std::string& text);
    // The local time as "HH:mm:ss".
    static std::string getNowTimeSeq();
    float getlongitude() const { return 0.0f; }
    float getlatitude() const { return 0.0f; }
    float getaccuracy() const { return 0.0f; }

    // Requests (STF requests) and responses (STF responses), built, framed and queued.
    bool sendMPReqPacket();
    bool sendSRFReqPacket(const std::string& recvDevId);
    bool sendPDLResqPacket(const std::string& seq, int32_t status, const std::string& message);
    bool sendPFLRResqPacket(const std::string& seq, int32_t status, const std::string& message,
                            const std::string& sendDevId);
    bool sendRSSResqPacket(const std::string& seq, int32_t status, const std::string& message);
    bool sendRSRResqPacket(const std::string& seq, int32_t status, const std::string& message);

    // NO for a packet of code 0, 400 or 504; YES otherwise (also when the document is not one
    // of the six commands).
    bool ActionParsePacket(std::string_view packet);
    void parseMAResqPacket(const _MAResqInfo& info);
    void parsePDLReqPacket(const _PDLReqInfo& info);
    void parseSRFResqPacket(const _SRFResqInfo& info);
    void parsePFLRReqPacket(const _PFLRReqInfo& info);
    void parseRSSReqPacket(const _RSSReqInfo& info);
    void parseRSRReqPacket(const _RSRReqInfo& info);

    // The queue and the delegate are not owned.
    void setPacketQueue(const std::shared_ptr<NSQueue>& queue);
    std::shared_ptr<NSQueue> getPacketQueue() const;
    void setDelegate(const std::shared_ptr<LwSTFPActionDelegate>& delegate);
    std::shared_ptr<LwSTFPActionDelegate> getDelegate() const;
    void setDeviceArray(const LwDeviceCellManagerPtr& devices);
    LwDeviceCellManagerPtr getDeviceArray() const;
    void setSendFilesArray(const LwFileCellManagerPtr& files);
    LwFileCellManagerPtr getSendFilesArray() const;
    void setReceiveFilesArray(const LwFileCellManagerPtr& files);
    LwFileCellManagerPtr getReceiveFilesArray() const;
    std::string getmdev_id() const;
    void setmdev_id(const std::string& devId);
    std::string getmsession_id() const;
    std::string getmupload_url() const;
    const LwXMLBuilder& getmxmlbuilder() const { return mxmlbuilder; }

private:
    bool queueFramed(const std::string& xml, int code);

    mutable std::mutex mLock;
    LwXMLBuilder mxmlbuilder;
    std::weak_ptr<NSQueue> PacketQueue;
    std::weak_ptr<LwSTFPActionDelegate> Delegate;
    LwDeviceCellManagerPtr DeviceArray;
    LwFileCellManagerPtr SendFilesArray;
    LwFileCellManagerPtr ReceiveFilesArray;
    std::string mdev_id;
    std::string msession_id;
    std::string mupload_url;
};
