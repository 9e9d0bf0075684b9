/*
 * Builds the packet queue and the lists once and shares them between the socket thread and the
 * default LwSTFPAction, so both work on the same objects. A pairing empties the lists, starts the
 * thread and then asks the action for the request packet. Pushed file lists come back through the
 * delegate call, which stores the sequence text and answers with it.
 */
#include "lan/wlan/LwSTFPInterface.h"

#include "lan/wlan/LwSTFPAction.h"
#include "platform/foundation/Log.h"

LwSTFPInterface::LwSTFPInterface()
    : mPacketQueue(std::make_shared<NSQueue>()),
      mSTFPThread(std::make_unique<LwSTFPThread>()),
      mDeviceArray(std::make_shared<LwDeviceCellManager>()),
      mReceiveFilesArray(std::make_shared<LwFileCellManager>()),
      mSendFilesArray(std::make_shared<LwFileCellManager>()) {
    mSTFPThread->setPacketQueue(mPacketQueue);
}

LwSTFPInterface::~LwSTFPInterface() {
    // Ends the thread while the queue and the lists still exist; members are destroyed only after
    // this body.
    mSTFPThread->stop();
}

std::shared_ptr<LwSTFPInterface> LwSTFPInterface::create() {
    auto self = std::make_shared<LwSTFPInterface>();
    // Handing out the delegate needs a shared_ptr to the finished object, so it happens here and
    // not in the constructor.
    self->mSTFPThread->setDelegate(self);
    if (auto action = LwSTFPAction::defaultLwSTFPAction()) {
        action->setPacketQueue(self->mPacketQueue);
        action->setDelegate(self);
        action->setDeviceArray(self->mDeviceArray);
        action->setReceiveFilesArray(self->mReceiveFilesArray);
        action->setSendFilesArray(self->mSendFilesArray);
    }
    return self;
}

std::vector<LwDeviceCellPtr> LwSTFPInterface::getDeviceList() const {
    return mDeviceArray->getDevices();
}

bool LwSTFPInterface::sendPairPlayRequest() {
    int32_t expected = 1;
    // Of several simultaneous callers just one gets past the exchange. The others also return
    // true, but start nothing.
    if (!enablePair.compare_exchange_strong(expected, 0)) return true;
    // Emptied before the thread starts, so entries the new connection brings are not wiped.
    mDeviceArray->cleanDevice();
    mSendFilesArray->cleanFile();
    mReceiveFilesArray->cleanFile();
    mSTFPThread->initStfpBlock();
    if (auto action = LwSTFPAction::defaultLwSTFPAction()) action->sendMPReqPacket();
    return true;
}

bool LwSTFPInterface::sendWantPlayDevRequest(const std::string& recvDevId) {
    if (auto action = LwSTFPAction::defaultLwSTFPAction()) action->sendSRFReqPacket(recvDevId);
    return true;
}

bool LwSTFPInterface::ResponsePairPlay(const std::string& sendDevId, int32_t type) {
    if (auto action = LwSTFPAction::defaultLwSTFPAction())
        action->sendPFLRResqPacket(getmseq(), type, "", sendDevId);
    return true;
}

void LwSTFPInterface::ShowWantPairPlayDevice(const std::string& sendDevId, const std::string& seq) {
    {
        // The lock ends with this block because ResponsePairPlay takes it again in getmseq, and a
        // std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> lock(mLock);
        mseq = seq;
    }
    // Every file list the server pushes is accepted at once.
    ResponsePairPlay(sendDevId, 0);
}

std::string LwSTFPInterface::getmseq() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mseq;
}

void LwSTFPInterface::test() {
    auto file = LwFileCell::create();
    file->file_name = "123.avi";
    file->file_size = 20;
    KV_LOG("begin test");
    // Starting a pairing empties the send list, so the sample file goes on after the start.
    sendPairPlayRequest();
    mSendFilesArray->addFile(file);
}
