#pragma once
// The facade of the pairing-server path: starts a pairing (the socket thread, then a
// "match_pair_req"), keeps the device list and the files to send and to receive, and accepts
// every file list the server pushes. Nothing in the application creates one; it is complete
// all the same.
//
// create() hands the process's LwSTFPAction this object's queue, lists and itself as delegate,
// replacing what an earlier interface handed over. enablePair is 1 while a new pairing may
// start: sendPairPlayRequest sets it to 0, and only a broken connection sets it to 1 again.
// Delegate calls arrive on the socket thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lan/wlan/LwDeviceCellManager.h"
#include "lan/wlan/LwFileCellManager.h"
#include "lan/wlan/LwSTFPActionDelegate.h"
#include "lan/wlan/LwSTFPThread.h"
#include "lan/wlan/LwSTFPThreadDelegate.h"
#include "lan/wlan/NSQueue.h"

class LwSTFPInterface : public LwSTFPActionDelegate,
                        public LwSTFPThreadDelegate,
                        public std::enable_shared_from_this<LwSTFPInterface> {
public:
    static std::shared_ptr<LwSTFPInterface> create();
    LwSTFPInterface();
    ~LwSTFPInterface() override;

    std::vector<LwDeviceCellPtr> getDeviceList() const;
    bool sendPairPlayRequest();
    bool sendWantPlayDevRequest(const std::string& recvDevId);
    bool ResponsePairPlay(const std::string& sendDevId, int32_t type);
    // Puts "123.avi" (20 bytes) on the send list and starts a pairing.
    void test();

    void ShowDeviceList(const std::optional<std::vector<LwDeviceCellPtr>>& devices, int32_t status) override {}
    void ShowWantPairPlayDevice(const std::string& sendDevId, const std::string& seq) override;
    void CompleteReceiveShake(const std::string& sessionId, int32_t stauts) override {}
    void CompleteSendShake(const std::string& sessionId, const std::string& uploadUrl, int32_t status) override {}
    void STFPThreadBroken() override { enablePair = 1; }

    std::shared_ptr<NSQueue> mPacketQueue;
    std::unique_ptr<LwSTFPThread> mSTFPThread;
    LwDeviceCellManagerPtr mDeviceArray;
    LwFileCellManagerPtr mReceiveFilesArray;
    LwFileCellManagerPtr mSendFilesArray;
    std::string mdev_id;
    std::atomic<int32_t> enablePair{1};

    std::string getmseq() const;

private:
    mutable std::mutex mLock;
    std::string mseq;
};
