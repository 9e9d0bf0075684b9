/*
 * Builds the record that describes this device and sends it out as short text datagrams.
 * initCookieWithDeviceName gathers the fields and publishes them under mMutex; sendPacket then
 * works on its own copy and renders it through a PacketTransfor that lives only for that call.
 * udpRequestDeal is a separate receive loop steered by controlMark: 1 receives, 2 ends it, other
 * values pause it. It files the replies it hears in the client's dictionary, under
 * dictionaryMutex.
 */
#include "lan/http/ssdp/OvSsdpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/kv_base64.h"
#include "common/kv_common.h"
#include "lan/http/ssdp/SsdpSettings.h"
#include "platform/foundation/DeviceFacts.h"

namespace {

void sendTo(int fd, const std::string& text, const char* ip, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    // Text that is not a dotted IPv4 address ends the call here, with nothing sent and nothing
    // printed.
    if (inet_pton(AF_INET, ip, &to.sin_addr) != 1) return;
    if (sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        std::puts("sendto error!");
    }
}

}  // namespace

OvSsdpClient::OvSsdpClient() { std::memset(&mCookie, 0, sizeof mCookie); }

void OvSsdpClient::initCookieWithDeviceName(const std::string& /*ignored*/) {
    std::string ip = kv_common::getIPAdress().value_or("");
    std::string peerId = kv_common::getPeerId().value_or("");
    int wifiType = kv_common::getWifiType();
    std::string name = kv_common::getNickName().value_or("");
    if (name.empty()) {
        name = kv_common::getDevName();
        kv_common::setNickName(name);
    }
    // The Base64 text must fit its 60-byte field: names over 42 bytes are cut at a character.
    size_t n = ssdp::utf8Prefix(name.data(), name.size(), 42);
    // 42 bytes are 14 groups of 3, so 56 Base64 characters, which leaves room for the terminator.
    char encoded[kv_base64_encoded_size(42) + 4] = {};
    kv_base64_encode(reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(n), encoded);

    _COOKIE c;
    std::memset(&c, 0, sizeof c);
    ssdp::copyField(c.server_type, "kal_verno", 9);
    if (ip.size() <= 15) ssdp::copyField(c.kv_ip, ip.data(), ip.size());
    std::string port = ssdp::announcedHttpPort();
    ssdp::copyField(c.kv_port, port.data(), port.size());
    ssdp::copyField(c.kv_auth, "1", 1);
    const std::string& id = peerId.empty() ? ip : peerId;
    ssdp::copyField(c.peer_id, id.data(), id.size());
    ssdp::copyField(c.device_name, encoded, std::strlen(encoded));
    std::string os = core::DeviceFacts::osVersion();
    ssdp::copyField(c.os_version, os.data(), os.size());
    std::string sw = core::DeviceFacts::buildVersion();
    ssdp::copyField(c.sw_version, sw.data(), sw.size());
    c.wifi_type = wifiType;
    {
        // The record is finished before it is swapped in whole, so cookie() cannot return a mix of
        // old and new fields, and the lock is not held during the lookups above.
        std::lock_guard<std::mutex> lock(mMutex);
        mCookie = c;
    }
    controlMark = 0;
}

_COOKIE OvSsdpClient::cookie() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCookie;
}

void OvSsdpClient::setCookie(const _COOKIE& c) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCookie = c;
}

void OvSsdpClient::upDataDevName(const char* name) {
    if (name == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ssdp::copyField(mCookie.device_name, name, std::strlen(name));
    }
    // sendPacket drops ptf before it returns, so between sends there is only the record to change.
    if (ptf) ptf->upDataDevName(name);
}

void OvSsdpClient::sendPacket(int type) {
    _COOKIE c = cookie();
    ptf = std::make_shared<PacketTransfor>();
    ptf->setCook(&c);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        std::puts("socket creating error");
        ptf.reset();
        return;
    }
    int port = ssdp::udpPort();
    if (c.wifi_type != 1 && c.kv_ip[0] != '\0') {
        // a.b.c.1 of the own network, then the group.
        std::string ip = c.kv_ip;
        size_t third = std::string::npos;
        size_t pos = 0;
        for (int i = 0; i < 3; ++i) {
            third = ip.find('.', pos);
            if (third == std::string::npos) break;
            pos = third + 1;
        }
        if (third != std::string::npos) {
            std::string gateway = ip.substr(0, third + 1) + "1";
            sendTo(fd, ptf->packetText(type), gateway.c_str(), port);
        }
        std::string group = ssdp::groupAddress();
        // g serves only as a check: sendTo parses the address again, but would give up on a bad
        // one without a message.
        in_addr g{};
        if (inet_pton(AF_INET, group.c_str(), &g) != 1) {
            std::puts("wrong group address!");
        } else {
            sendTo(fd, ptf->packetText(type), group.c_str(), port);
        }
    } else if (c.kv_ip[0] != '\0') {
        sendTo(fd, ptf->packetText(type), c.kv_ip, port);
    }
    close(fd);
    ptf.reset();
}

void OvSsdpClient::udpRequestDeal(OvSsdpClient* client) {
    if (client == nullptr) return;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(2015);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::puts("Bind error");
        if (fd >= 0) close(fd);
        return;
    }
    // recv gives up after 1 s, so a controlMark of 2 is noticed even when nothing arrives.
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (client->controlMark.load() != 2) {
        if (client->controlMark.load() != 1) {
            sleep(1);
            continue;
        }
        char buf[1025] = {};
        ssize_t n = recv(fd, buf, 1024, 0);
        if (n <= 0) continue;
        PacketTransfor p;
        _PACKET_INFO info;
        std::memset(&info, 0, sizeof info);
        p.demuxPacket(buf, &info);
        // Kind 3 is a datagram without an NTS header, which is how a reply looks. Other kinds are
        // dropped, and so is a reply whose peer id had to be cut.
        if (info.kind != 3 || p.mOverlong) continue;
        auto peer = LwPeer::create();
        peer->mPeerId = info.cookie.peer_id;
        peer->mDeviceName = info.cookie.device_name;
        peer->mIp = info.cookie.kv_ip;
        peer->mPort = info.cookie.kv_port;
        peer->mOsVersion = info.cookie.os_version;
        peer->mUiVersion = info.cookie.sw_version;
        std::lock_guard<std::mutex> lock(client->dictionaryMutex);
        client->dictionary[peer->mPeerId] = peer;
    }
    close(fd);
}
