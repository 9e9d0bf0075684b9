#pragma once
// The socket thread of a pairing: one TCP connection to the pairing server (the setting
// "pairing.server_address", default 127.0.0.1, port "pairing.server_port", default 12300).
// Each pass waits up to 1 s on the socket, on the packet queue's wake-up descriptor and on its
// own stop descriptor. Received bytes are cut into packets (StfPacketFramer) and each packet
// goes to the packet handler (by default the process's LwSTFPAction). Queued text packets are
// sent with their terminating zero byte; queued data packets are dropped; the text "quit"
// closes the connection and ends the thread without telling the delegate.
//
// The delegate hears STFPThreadBroken (on the socket thread) when the connection cannot be
// made, when the server closes it, and when waiting on it fails. Diagnostic lines name the
// packet's first line only (the bodies carry session ids and URLs). Destroying the object
// stops the thread and waits for it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "lan/wlan/LwSTFPThreadDelegate.h"
#include "lan/wlan/NSQueue.h"

class LwSTFPThread {
public:
    using PacketHandler = std::function<bool(std::string_view)>;

    LwSTFPThread();
    ~LwSTFPThread();
    LwSTFPThread(const LwSTFPThread&) = delete;
    LwSTFPThread& operator=(const LwSTFPThread&) = delete;

    // Sets MAReqCount to 1 and starts the socket thread (a thread still running is left alone).
    void initStfpBlock();
    // Ends the thread at its next pass and waits for it (not from the socket thread itself).
    void stop();
    bool isRunning() const;

    void setPacketQueue(const std::shared_ptr<NSQueue>& queue);
    std::shared_ptr<NSQueue> getPacketQueue() const;
    void setDelegate(const std::shared_ptr<LwSTFPThreadDelegate>& delegate);
    std::shared_ptr<LwSTFPThreadDelegate> getDelegate() const;
    // Tests and other owners may route packets elsewhere; unset means the default action.
    void setPacketHandler(PacketHandler handler);

    std::atomic<int32_t> MAReqCount{0};

    // Shared with the running thread, which may outlive a stop() from its own delegate call.
    struct State;

private:
    std::shared_ptr<State> mState;
    std::thread mThread;
    mutable std::mutex mLock;
};

// The first line of a packet without any query, for diagnostic lines.
std::string stfDiagnosticLine(std::string_view packet);
