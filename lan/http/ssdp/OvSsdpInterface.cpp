#include "lan/http/ssdp/OvSsdpInterface.h"

#include <cstring>
#include <mutex>

#include "common/kv_base64.h"
#include "lan/processor/HTTPTools.h"

namespace {

std::mutex& slotMutex() {
    static std::mutex m;
    return m;
}

OvSsdpInterface*& slot() {
    static OvSsdpInterface* instance = nullptr;
    return instance;
}

}  // namespace

OvSsdpInterface& OvSsdpInterface::instance() {
    std::lock_guard<std::mutex> lock(slotMutex());
    if (slot() == nullptr) {
        slot() = new OvSsdpInterface();
        slot()->initSsdpBlock();
    }
    return *slot();
}

void OvSsdpInterface::resetForTesting() {
    OvSsdpInterface* old;
    {
        std::lock_guard<std::mutex> lock(slotMutex());
        old = slot();
        slot() = nullptr;
    }
    delete old;
}

OvSsdpInterface::~OvSsdpInterface() { stopReceiver(); }

void OvSsdpInterface::startReceiver() {
    std::lock_guard<std::mutex> lock(mThreadMutex);
    if (mThread.joinable()) return;
    mThread = std::thread([this] { svrThread(); });
    // Our own first search is answered to port 2012: listen there before anything is sent.
    svr->waitUntilListening(std::chrono::seconds(2));
}

void OvSsdpInterface::stopReceiver() {
    std::lock_guard<std::mutex> lock(mThreadMutex);
    if (svr) svr->stop();
    if (mThread.joinable()) mThread.join();
}

bool OvSsdpInterface::isReceiverRunning() {
    std::lock_guard<std::mutex> lock(mThreadMutex);
    return mThread.joinable();
}

void OvSsdpInterface::shutdown() {
    OvSsdpInterface* current;
    {
        std::lock_guard<std::mutex> lock(slotMutex());
        current = slot();
    }
    if (current) current->stopReceiver();
}

void OvSsdpInterface::initSsdpBlock() {
    cle = std::make_shared<OvSsdpClient>();
    cle->initCookieWithDeviceName();
    svr = std::make_shared<OvSsdpServer>();
    svr->initwithCookie(cle->cookie());

    _COOKIE c = cle->cookie();
    auto peer = LwPeer::create();
    peer->mPeerId.assign(c.peer_id, strnlen(c.peer_id, sizeof c.peer_id));
    peer->mDeviceName = core::toString(HTTPTools::base64DataFromString(std::string(c.device_name, strnlen(c.device_name, sizeof c.device_name))));
    peer->mIp.assign(c.kv_ip, strnlen(c.kv_ip, sizeof c.kv_ip));
    peer->mPort.assign(c.kv_port, strnlen(c.kv_port, sizeof c.kv_port));
    peer->mOsVersion.assign(c.os_version, strnlen(c.os_version, sizeof c.os_version));
    peer->mUiVersion.assign(c.sw_version, strnlen(c.sw_version, sizeof c.sw_version));
    peer->mProductType = 25;
    peer->mDeviceType = 1;
    lwcurPeer = peer;
}

void OvSsdpInterface::svrThread() { svr->startSsdpServerReciver(); }

void OvSsdpInterface::startDiscoverWithDelegate(std::shared_ptr<ILwDiscoveraDelegate> delegate) {
    startReceiver();
    cle->initCookieWithDeviceName();
    svr->initwithCookie(cle->cookie());
    // The listener is in place before anything is sent: the answers to our own search, and the
    // announcements of a peer starting at the same moment, can arrive at once, and a peer heard
    // before it was listened for would never be met (nobody announces again on their own).
    svr->setMListener(std::move(delegate));
    for (int i = 0; i < 3; ++i) {
        cle->sendOnlinePacket();
        cle->sendRequestPacket();
    }
    svr->controlMark = 1;
    cle->controlMark = 1;
}

void OvSsdpInterface::stopDiscover() {
    svr->controlMark = 0;
    cle->controlMark = 0;
    for (int i = 0; i < 3; ++i) cle->sendOfflinePacket();
    svr->setMListener(nullptr);
}

void OvSsdpInterface::sendRequsetPacket() {
    if (!cle) return;  // discovery has not started: no record to announce yet
    cle->sendOnlinePacket();
    cle->sendRequestPacket();
}

void OvSsdpInterface::setDevName(const char* name) {
    if (name == nullptr) return;
    if (lwcurPeer && !lwcurPeer->mDeviceName.empty()) lwcurPeer->mDeviceName = name;
    size_t n = std::strlen(name);
    std::string encoded = HTTPTools::base64StringFromData(core::Bytes(name, name + n));
    cle->upDataDevName(encoded.c_str());
    svr->upDataDevName(encoded.c_str());
}
