#pragma once
// The first-in, first-out queue of packets between the threads that build pairing packets and
// the socket thread that sends them. It is filled from the caller's thread and from the socket
// thread and emptied by the socket thread, so every operation takes the queue's lock.
//
// The queue also owns the wake-up descriptor of its consumer (an eventfd): every enqueue makes
// wakeFd() readable, and the socket thread waits on it beside its socket, so queued packets go
// out at once without anyone touching the process's standard input. The consumer calls
// clearWake() before draining.
#include <cstddef>
#include <deque>
#include <mutex>

#include "lan/wlan/MessageCell.h"

class NSQueue {
public:
    NSQueue();
    ~NSQueue();
    NSQueue(const NSQueue&) = delete;
    NSQueue& operator=(const NSQueue&) = delete;

    void enqueue(MessageCellPtr cell);
    // The first packet, removed; nullptr when empty.
    MessageCellPtr dequeue();
    void clear();
    size_t count() const;

    int wakeFd() const { return mWakeFd; }
    void clearWake();
    // Makes wakeFd() readable without queuing anything (used to tell the consumer to look).
    void wake();

private:
    mutable std::mutex mLock;
    std::deque<MessageCellPtr> m_array;
    int mWakeFd = -1;
};
