/*
 * Pairs a locked deque with an eventfd counter, so that adding a packet also signals the thread
 * waiting for it.
 */
#include "lan/wlan/NSQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/foundation/Log.h"

// Non-blocking, so neither a full counter nor an empty one can stall a caller.
NSQueue::NSQueue() : mWakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

NSQueue::~NSQueue() {
    KV_LOG("m_array release");
    if (mWakeFd >= 0) ::close(mWakeFd);
}

void NSQueue::enqueue(MessageCellPtr cell) {
    if (!cell) return;
    {
        std::lock_guard<std::mutex> lock(mLock);
        m_array.push_back(std::move(cell));
    }
    // Signalled after the push, so a woken reader finds the packet.
    wake();
}

MessageCellPtr NSQueue::dequeue() {
    std::lock_guard<std::mutex> lock(mLock);
    if (m_array.empty()) return nullptr;
    MessageCellPtr first = std::move(m_array.front());
    m_array.pop_front();
    return first;
}

void NSQueue::clear() {
    std::lock_guard<std::mutex> lock(mLock);
    m_array.clear();
}

size_t NSQueue::count() const {
    std::lock_guard<std::mutex> lock(mLock);
    return m_array.size();
}

void NSQueue::wake() {
    if (mWakeFd < 0) return;
    uint64_t one = 1;
    ssize_t n = ::write(mWakeFd, &one, sizeof one);
    (void)n;  // a full counter already wakes the reader
}

void NSQueue::clearWake() {
    if (mWakeFd < 0) return;
    uint64_t value = 0;
    // One read resets the counter, however many packets were queued.
    ssize_t n = ::read(mWakeFd, &value, sizeof value);
    (void)n;
}
