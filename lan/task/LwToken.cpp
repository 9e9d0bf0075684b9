#include "lan/task/LwToken.h"

#include <chrono>
#include <random>

#include "platform/foundation/Clock.h"

std::string LwToken::freshTransactionId(const std::string& peerId) {
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> below1000(0, 999);
    const long seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(core::Clock::wallTime().time_since_epoch()).count());
    return peerId + "_" + std::to_string(seconds) + "_" + std::to_string(below1000(engine));
}

LwToken LwToken::initWithPeerId(const std::string& peerId) {
    return LwToken(peerId, freshTransactionId(peerId));
}
