#include "lan/task/LwToken.h"

#include <bitset>
#include <chrono>
#include <mutex>
#include <random>
#include <unordered_map>

#include "platform/foundation/Clock.h"

std::string LwToken::freshTransactionId(const std::string& peerId) {
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> below1000(0, 999);
    const long seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(core::Clock::wallTime().time_since_epoch()).count());
    int number = below1000(engine);
    {
        // Only a thousand numbers per peer and second: two tasks begun within one second must
        // not draw the same one, or their files would be filed under one task. The numbers this
        // process gave out in the current second are remembered; a drawn one that is taken
        // gives way to the next free one.
        static std::mutex lock;
        static long drawnSecond = 0;
        static std::unordered_map<std::string, std::bitset<1000>> drawn;
        std::lock_guard<std::mutex> guard(lock);
        if (seconds != drawnSecond) {
            drawn.clear();
            drawnSecond = seconds;
        }
        auto& taken = drawn[peerId];
        if (!taken.all()) {
            while (taken.test(static_cast<size_t>(number))) number = (number + 1) % 1000;
            taken.set(static_cast<size_t>(number));
        }
    }
    return peerId + "_" + std::to_string(seconds) + "_" + std::to_string(number);
}

LwToken LwToken::initWithPeerId(const std::string& peerId) {
    return LwToken(peerId, freshTransactionId(peerId));
}
