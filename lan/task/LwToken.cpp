#include "lan/task/LwToken.h"

#include <bitset>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <unordered_map>

#include "platform/foundation/Clock.h"

std::string LwToken::freshTransactionId(const std::string& peerId,
                                        const std::function<bool(const std::string&)>& isTaken) {
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> below1000(0, 999);
    const long seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(core::Clock::wallTime().time_since_epoch()).count());
    const std::string secondPrefix = peerId + "_" + std::to_string(seconds) + "_";
    const int drawn = below1000(engine);
    // Only a thousand numbers per peer and second: two tasks begun within one second must not
    // share one, or their files would be filed under one task. The numbers this process gave out
    // in the current second are remembered, and a number taken here or (isTaken) elsewhere gives
    // way to the next free one. isTaken is asked outside the lock: it may read the database or
    // take the task manager's locks.
    static std::mutex lock;
    static long drawnSecond = 0;
    static std::unordered_map<std::string, std::bitset<1000>> given;
    int next = drawn;
    for (int tries = 0; tries < 1000; ++tries) {
        int number = -1;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (seconds != drawnSecond) {
                given.clear();
                drawnSecond = seconds;
            }
            auto& taken = given[peerId];
            if (taken.all()) break;
            while (taken.test(static_cast<size_t>(next))) next = (next + 1) % 1000;
            taken.set(static_cast<size_t>(next));
            number = next;
        }
        const std::string id = secondPrefix + std::to_string(number);
        if (!isTaken || !isTaken(id)) return id;
    }
    return secondPrefix + std::to_string(drawn);
}

LwToken LwToken::initWithPeerId(const std::string& peerId) {
    return LwToken(peerId, freshTransactionId(peerId));
}
