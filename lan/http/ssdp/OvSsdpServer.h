#pragma once
// The discovery receiver: one thread blocked on UDP port 2012 for the life of the process,
// with the table of peers it has heard (peer id -> LwPeer, at most 256, the least recently
// heard goes first). It tells its listener of every alive, every peer-bearing discover and
// every reply, under the table lock (the listener must only re-post, never block); it answers
// every M-SEARCH through the main run loop. Its own announcements are skipped by peer id.
//
// Decided beyond the bare datagram rules: a byebye removes a peer only when it comes from the
// address stored for that peer; a peer whose announced kv_port is not 1..65535, or whose peer
// id does not fit its field, is ignored; a socket that cannot be opened is retried after 1 s;
// a restart re-joins the group on the open socket instead of re-opening it, so no waiting
// datagram is lost.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lan/LwPeer.h"
#include "lan/LwProtocols.h"
#include "lan/http/ssdp/PacketTransfor.h"

class OvSsdpServer : public std::enable_shared_from_this<OvSsdpServer> {
public:
    OvSsdpServer();
    ~OvSsdpServer();

    void initwithCookie(_COOKIE cookie);
    // The receive loop; returns only after stop() (tests and shutdown).
    void startSsdpServerReciver();
    // Ends the receive loop at once (its wait is woken).
    void stop();
    // Waits until the receive loop has made its first attempt to open its socket.
    bool waitUntilListening(std::chrono::milliseconds limit);
    void sendSsdpInfoRequest(std::shared_ptr<PacketTransfor> reply);
    std::shared_ptr<LwPeer> makeLwPeerByCookie(const _COOKIE& cookie);
    void releaseLwPeerByCookie(std::shared_ptr<LwPeer>& peer) { peer.reset(); }
    void upDataDevName(const char* name);
    std::map<std::string, std::shared_ptr<LwPeer>> getDeviceList();

    // Steps 3 to 7 of the receive loop for one datagram (text zero-terminated).
    void handleDatagram(const char* text, const std::string& senderIp);

    _COOKIE cookie();
    void setCookie(const _COOKIE& c);
    void setMListener(std::shared_ptr<ILwDiscoveraDelegate> listener);
    std::shared_ptr<ILwDiscoveraDelegate> mListenerLocked();

    std::atomic<int> controlMark{1};
    static constexpr size_t kMaxPeers = 256;

private:
    bool openSocket();
    void closeSocket();
    void refreshMembership();
    void meetAndStore(const std::shared_ptr<LwPeer>& peer);

    std::mutex mCookieMutex;  // the record and the ptf
    _COOKIE mCookie;
    std::shared_ptr<PacketTransfor> ptf;

    std::mutex dictionaryMutex;  // the peer table and the listener call
    std::map<std::string, std::shared_ptr<LwPeer>> dictionary;
    std::deque<std::string> mOrder;

    std::mutex mListenerMutex;
    std::weak_ptr<ILwDiscoveraDelegate> mListener;

    std::atomic<bool> mStop{false};
    std::atomic<int> mSocket{-1};
    bool mBindFailed = false;
    std::mutex mReadyMutex;
    std::condition_variable mReadyCondition;
    bool mReady = false;
};
