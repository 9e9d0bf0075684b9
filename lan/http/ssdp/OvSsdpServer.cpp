/*
 * Receives discovery datagrams, keeps the table of peers and answers searches. The loop in
 * startSsdpServerReciver passes each datagram to handleDatagram, which parses it under
 * mCookieMutex, releases that lock, and then changes the table under dictionaryMutex or posts a
 * reply to the main run loop. initwithCookie replaces the record from another thread and sets
 * controlMark to 1, which makes the loop take up the new record and renew its group membership.
 * mCookieMutex and dictionaryMutex are not held together; mListenerMutex may be taken inside
 * dictionaryMutex.
 */
#include "lan/http/ssdp/OvSsdpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "lan/http/ssdp/SsdpSettings.h"
#include "lan/processor/LwValueText.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Accepts digits only, so a sign or a space fails. The range is tested after each digit, which
// keeps n from overflowing on a long run of them: 65536 fails at its fifth digit, and "0" fails at
// the end.
bool validPort(const char* text) {
    if (text[0] == '\0') return false;
    long n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + (*p - '0');
        if (n > 65535) return false;
    }
    return n >= 1;
}

}  // namespace

OvSsdpServer::OvSsdpServer() { std::memset(&mCookie, 0, sizeof mCookie); }

OvSsdpServer::~OvSsdpServer() { closeSocket(); }

void OvSsdpServer::stop() {
    // The flag is set before the socket is shut down, so a receive that wakes up finds it when the
    // loop tests again. The descriptor is not closed here, because the loop may still be using it.
    mStop = true;
    const int fd = mSocket.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

_COOKIE OvSsdpServer::cookie() {
    std::lock_guard<std::mutex> lock(mCookieMutex);
    return mCookie;
}

void OvSsdpServer::setCookie(const _COOKIE& c) {
    std::lock_guard<std::mutex> lock(mCookieMutex);
    mCookie = c;
}

void OvSsdpServer::initwithCookie(_COOKIE c) {
    {
        std::lock_guard<std::mutex> lock(mCookieMutex);
        // Every field but product_id, then wifi_type.
        PacketTransfor copy;
        // setCook leaves product_id alone, so starting from the current record is what keeps that
        // field.
        copy.cookie = mCookie;
        copy.setCook(&c);
        mCookie = copy.cookie;
        if (ptf) ptf->setCook(&mCookie);
    }
    // Set only after the new record is in place, because the loop reads wifi_type from it when it
    // acts on the mark.
    controlMark = 1;
    std::lock_guard<std::mutex> lock(dictionaryMutex);
    dictionary.clear();
    mOrder.clear();
}

void OvSsdpServer::setMListener(std::shared_ptr<ILwDiscoveraDelegate> listener) {
    std::lock_guard<std::mutex> lock(mListenerMutex);
    // Only a weak reference is kept: the caller must hold the listener for as long as it wants
    // calls. A null pointer removes it.
    mListener = listener;
}

std::shared_ptr<ILwDiscoveraDelegate> OvSsdpServer::mListenerLocked() {
    std::lock_guard<std::mutex> lock(mListenerMutex);
    // The strong pointer returned keeps the listener alive through the callback, while
    // mListenerMutex is already free again by then.
    return mListener.lock();
}

void OvSsdpServer::upDataDevName(const char* name) {
    if (name == nullptr) return;
    std::lock_guard<std::mutex> lock(mCookieMutex);
    ssdp::copyField(mCookie.device_name, name, std::strlen(name));
    if (ptf) ptf->upDataDevName(name);
}

std::map<std::string, std::shared_ptr<LwPeer>> OvSsdpServer::getDeviceList() {
    // The map is copied, but the LwPeer objects in it are shared with the table.
    std::lock_guard<std::mutex> lock(dictionaryMutex);
    return dictionary;
}

std::shared_ptr<LwPeer> OvSsdpServer::makeLwPeerByCookie(const _COOKIE& c) {
    auto peer = LwPeer::create();
    std::string ip(c.kv_ip, strnlen(c.kv_ip, sizeof c.kv_ip));
    std::string id(c.peer_id, strnlen(c.peer_id, sizeof c.peer_id));
    std::string name(c.device_name, strnlen(c.device_name, sizeof c.device_name));
    // An id or name that is not valid UTF-8 is replaced by the address. handleDatagram has by then
    // put the sender's address into kv_ip, unless this device is the hotspot.
    peer->mPeerId = lwtext::isValidUtf8(id) ? id : ip;
    peer->mDeviceName = lwtext::isValidUtf8(name) ? name : ip;
    peer->mIp = ip;
    peer->mPort.assign(c.kv_port, strnlen(c.kv_port, sizeof c.kv_port));
    peer->mOsVersion.assign(c.os_version, strnlen(c.os_version, sizeof c.os_version));
    peer->mUiVersion.assign(c.sw_version, strnlen(c.sw_version, sizeof c.sw_version));
    std::string product(c.product_id, strnlen(c.product_id, sizeof c.product_id));
    peer->mProductType = lwtext::intValue(product);
    peer->mDeviceType = 1;
    return peer;
}

void OvSsdpServer::meetAndStore(const std::shared_ptr<LwPeer>& peer) {
    // Held during the callback too, so a listener that calls getDeviceList() from inside
    // onMeetDevice would block on itself.
    std::lock_guard<std::mutex> lock(dictionaryMutex);
    if (auto listener = mListenerLocked()) listener->onMeetDevice(peer);
    auto it = dictionary.find(peer->mPeerId);
    if (it != dictionary.end()) {
        // mOrder holds each key of the dictionary once, oldest first. A peer heard again loses its
        // old place and moves to the back; without this, its stale entry would later evict it too
        // early.
        mOrder.erase(std::remove(mOrder.begin(), mOrder.end(), peer->mPeerId), mOrder.end());
    }
    dictionary[peer->mPeerId] = peer;
    mOrder.push_back(peer->mPeerId);
    // The 257th peer pushes out the one at the front. The listener is not told of this.
    while (dictionary.size() > kMaxPeers && !mOrder.empty()) {
        dictionary.erase(mOrder.front());
        mOrder.pop_front();
    }
}

void OvSsdpServer::handleDatagram(const char* text, const std::string& senderIp) {
    _PACKET_INFO info;
    std::memset(&info, 0, sizeof info);
    _COOKIE own;
    bool overlong;
    {
        std::lock_guard<std::mutex> lock(mCookieMutex);
        // The loop normally creates ptf; this covers a datagram handed in before the loop has run.
        if (!ptf) {
            ptf = std::make_shared<PacketTransfor>();
            ptf->setCook(&mCookie);
        }
        ptf->demuxPacket(text, &info);
        overlong = ptf->mOverlong;
        // From here on the work uses this copy, so the record can change meanwhile without mixing
        // two states in one datagram.
        own = mCookie;
    }
    if (overlong) return;
    if (std::strcmp(info.cookie.peer_id, own.peer_id) == 0) return;
    if (info.location_ip[0] == '\0') return;
    // The address the datagram came from replaces the one it claims. A hotspot keeps the claimed
    // one.
    if (own.wifi_type != 1) ssdp::copyField(info.cookie.kv_ip, senderIp.data(), senderIp.size());

    switch (info.kind) {
        case 0: {
            auto peer = makeLwPeerByCookie(info.cookie);
            if (validPort(info.cookie.kv_port)) meetAndStore(peer);
            releaseLwPeerByCookie(peer);
            break;
        }
        case 1: {
            auto peer = makeLwPeerByCookie(info.cookie);
            std::lock_guard<std::mutex> lock(dictionaryMutex);
            auto it = dictionary.find(peer->mPeerId);
            if (it != dictionary.end() && it->second->mIp == senderIp) {
                // The listener gets the stored peer, not the one just built from the byebye, and
                // this reference keeps it alive past the erase.
                auto stored = it->second;
                if (auto listener = mListenerLocked()) listener->onMissDevice(stored);
                dictionary.erase(it);
                mOrder.erase(std::remove(mOrder.begin(), mOrder.end(), peer->mPeerId), mOrder.end());
            }
            releaseLwPeerByCookie(peer);
            break;
        }
        case 2: {
            _REVCOOKIE rev;
            std::memset(&rev, 0, sizeof rev);
            // The reply goes to the discovery port, not to the port the search came from:
            // sendPacket closes its sending socket at once, so nobody would be reading there.
            std::string port = std::to_string(ssdp::udpPort());
            ssdp::copyField(rev.kv_port, port.data(), port.size());
            if (own.wifi_type == 1) {
                ssdp::copyField(rev.kv_ip, info.location_ip, std::strlen(info.location_ip));
            } else {
                ssdp::copyField(rev.kv_ip, senderIp.data(), senderIp.size());
            }
            auto reply = std::make_shared<PacketTransfor>();
            reply->setCook(&own);
            reply->setRevCookie(rev);
            // A queued reply neither keeps the server alive nor touches it after its end. The
            // server must be owned by a shared_ptr, or the weak pointer is empty and no reply is
            // sent.
            std::weak_ptr<OvSsdpServer> weak = weak_from_this();
            core::RunLoop::main().post([weak, reply] {
                if (auto self = weak.lock()) self->sendSsdpInfoRequest(reply);
            });
            auto peer = makeLwPeerByCookie(info.cookie);
            // A search written by packetText(3) has no SERVER-DESC and so no peer id: it is
            // answered, but adds nothing to the table.
            if (!peer->mPeerId.empty() && info.cookie.peer_id[0] != '\0' && validPort(info.cookie.kv_port)) meetAndStore(peer);
            releaseLwPeerByCookie(peer);
            break;
        }
        case 3: {
            if (info.cookie.peer_id[0] == '\0') break;
            auto peer = makeLwPeerByCookie(info.cookie);
            if (validPort(info.cookie.kv_port)) meetAndStore(peer);
            releaseLwPeerByCookie(peer);
            break;
        }
        default:
            break;
    }
}

void OvSsdpServer::sendSsdpInfoRequest(std::shared_ptr<PacketTransfor> reply) {
    if (!reply) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::atoi(reply->revcookie.kv_port)));
    // Checked before the socket is created, so this early return has no descriptor to close.
    if (inet_pton(AF_INET, reply->revcookie.kv_ip, &to.sin_addr) != 1) return;
    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return;
    std::string text = reply->packetText(4);
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

bool OvSsdpServer::openSocket() {
    mSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (mSocket < 0) {
        std::puts("socket creating err in udptalk");
        return false;
    }
    if (cookie().wifi_type != 1) {
        std::string group = ssdp::groupAddress();
        ip_mreq mreq{};
        if (inet_pton(AF_INET, group.c_str(), &mreq.imr_multiaddr) != 1) {
            std::puts("Wrong dest IP address!");
        } else {
            mreq.imr_interface.s_addr = htonl(INADDR_ANY);
            // A failed join is only printed: datagrams sent straight to this device's address can
            // still arrive.
            if (setsockopt(mSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
                std::printf("setsockopt: %s\n", std::strerror(errno));
            }
        }
    }
    timeval tv{1, 0};  // so that stop() is noticed
    setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(ssdp::udpPort()));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(mSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (!mBindFailed) std::puts("Bind error");  // once, not at every retry
        mBindFailed = true;
        // Puts mSocket back to -1, which is what makes the loop try to open it again.
        closeSocket();
        return false;
    }
    mBindFailed = false;
    return true;
}

void OvSsdpServer::closeSocket() {
    // The exchange hands the descriptor to one caller only, so the loop's end and the destructor
    // cannot both close it.
    const int fd = mSocket.exchange(-1);
    if (fd >= 0) close(fd);
}

bool OvSsdpServer::waitUntilListening(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mReadyMutex);
    // The predicate covers both a loop that was ready before this wait began and a spurious
    // wake-up.
    mReadyCondition.wait_for(lock, limit, [&] { return mReady; });
    return mReady;
}

void OvSsdpServer::refreshMembership() {
    std::string group = ssdp::groupAddress();
    ip_mreq mreq{};
    if (inet_pton(AF_INET, group.c_str(), &mreq.imr_multiaddr) != 1) {
        std::puts("Wrong dest IP address!");
        return;
    }
    mreq.imr_interface.s_addr = htonl(INADDR_ANY);
    // Dropped first because joining a group the socket already belongs to fails. The result is
    // ignored, since there may be no membership to drop. A hotspot stops after this step.
    setsockopt(mSocket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &mreq, sizeof mreq);
    if (cookie().wifi_type != 1 && setsockopt(mSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
        std::printf("setsockopt: %s\n", std::strerror(errno));
    }
}

void OvSsdpServer::startSsdpServerReciver() {
    {
        std::lock_guard<std::mutex> lock(mCookieMutex);
        ptf = std::make_shared<PacketTransfor>();
        ptf->setCook(&mCookie);
    }
    openSocket();
    {
        std::lock_guard<std::mutex> lock(mReadyMutex);
        // Set even when the socket could not be opened, so that a waiting caller is not held for
        // its whole limit.
        mReady = true;
    }
    mReadyCondition.notify_all();
    while (!mStop.load()) {
        if (controlMark.load() == 1 || mSocket < 0) {
            {
                std::lock_guard<std::mutex> lock(mCookieMutex);
                ptf->setCook(&mCookie);
            }
            // Cleared before wifi_type is read below: a record that arrives during this pass sets
            // the mark again and gets a pass of its own.
            controlMark = 0;
            if (mSocket >= 0) {
                // The group is joined again by the current Wi-Fi type on the same socket: closing
                // and re-binding would drop the datagrams (replies to our own search) that are
                // already waiting in it.
                refreshMembership();
            } else if (!openSocket()) {
                // A socket that cannot be opened is retried after 1 s, not in a spin.
                for (int i = 0; i < 10 && !mStop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // mSocket is still -1, so the next pass tries again. The wait above runs in slices
                // of 100 ms so that stop() can cut it short.
                continue;
            }
        }
        char buf[1025];
        std::memset(buf, 0, sizeof buf);
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(mSocket, buf, 1024, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // Covers the 1 s timeout, an error and an empty datagram. Each leads back to the tests of
        // mStop and controlMark, so a quiet network does not hide a request.
        if (n <= 0) continue;
        buf[n] = '\0';
        char sender[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
        handleDatagram(buf, sender);
    }
    closeSocket();
}
