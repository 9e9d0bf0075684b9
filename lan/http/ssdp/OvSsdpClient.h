#pragma once
// The discovery sender: holds the local device record and sends alive, byebye and M-SEARCH
// datagrams to port 2012 of a.b.c.1 and of the group (or once to the own address when this
// device is the hotspot). Runs on the caller's thread (the main thread).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lan/LwPeer.h"
#include "lan/http/ssdp/PacketTransfor.h"

class OvSsdpClient {
public:
    OvSsdpClient();

    void initCookieWithDeviceName(const std::string& ignored = {});
    void sendPacket(int type);
    void sendOnlinePacket() { sendPacket(1); }
    void sendOfflinePacket() { sendPacket(2); }
    void sendRequestPacket() { sendPacket(3); }
    void upDataDevName(const char* name);
    _COOKIE cookie() const;
    void setCookie(const _COOKIE& c);
    // The port-2015 listener; nothing in the system starts it. Runs until controlMark is 2.
    void udpRequestDeal(OvSsdpClient* client);

    std::shared_ptr<PacketTransfor> ptf;
    std::atomic<int> controlMark{0};
    std::map<std::string, std::shared_ptr<LwPeer>> dictionary;
    std::mutex dictionaryMutex;

private:
    mutable std::mutex mMutex;
    _COOKIE mCookie;
};
