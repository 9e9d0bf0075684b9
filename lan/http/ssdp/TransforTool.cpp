/*
 * Finds keys and numbers in zero-terminated text by plain, case-sensitive substring search, and
 * computes a packet length that counts its own digits. The methods keep no state; the
 * content-length reader builds on the line-start search, and the length calculation on the digit
 * counter.
 */
#include "lan/http/ssdp/TransforTool.h"

#include <cstddef>
#include <cstring>

int TransforTool::getValueByKey(const char* text, const char* key) {
    if (text == nullptr || key == nullptr || *key == '\0') return -1;
    size_t keyLen = std::strlen(key);
    const char* p = text;
    while ((p = std::strstr(p, key)) != nullptr) {
        // A match inside a line is passed over. For the key "ST: " in the lines "HOST: a" and "ST:
        // b", offset 2 is rejected and offset 8 accepted, which returns 12.
        if (p == text || p[-1] == '\n') return static_cast<int>(p - text + static_cast<std::ptrdiff_t>(keyLen));
        ++p;
    }
    return -1;
}

int TransforTool::getHeadValueByKey(const char* text, const char* key) {
    if (text == nullptr || key == nullptr || *key == '\0') return -1;
    const char* p = std::strstr(text, key);
    if (p == nullptr) return -1;
    const char* nl = std::strchr(text, '\n');
    if (nl != nullptr && p >= nl) return -1;
    return static_cast<int>(p - text + static_cast<std::ptrdiff_t>(std::strlen(key)));
}

int TransforTool::getNextOffsetByKey(const char* text, const char* key, int start) {
    if (text == nullptr || key == nullptr || *key == '\0' || start < 0) return -1;
    size_t len = std::strlen(text);
    if (static_cast<size_t>(start) > len) return -1;
    const char* p = std::strstr(text + start, key);
    return p == nullptr ? -1 : static_cast<int>(p - text);
}

int64_t TransforTool::findContentLength(const char* text) {
    int at = getValueByKey(text, "Content-Length: ");
    if (at < 0) return 0;
    int64_t n = 0;
    int digits = 0;
    // Stops at the first non-digit, so a value without digits gives 0; ten digits always fit in 64
    // bits.
    for (const char* p = text + at; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) n = n * 10 + (*p - '0');
    return n;
}

int TransforTool::medianOfInteger(int64_t n) {
    // Adding one before negating keeps the smallest 64-bit value in range; negating it directly
    // would overflow.
    uint64_t v = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
    int digits = 1;
    while (v >= 10) {
        v /= 10;
        ++digits;
    }
    return digits;
}

int64_t TransforTool::calcContentLength(int64_t headLength, const char* xmlData) {
    int64_t b = headLength + static_cast<int64_t>(xmlData ? std::strlen(xmlData) : 0) + 4;
    int c = medianOfInteger(b);
    int64_t total = b + c;
    // Adding the digits can itself add a digit: 97 gives 99 and stays, while 98 gives 100, which
    // needs three digits, so the result is 101.
    if (medianOfInteger(total) > c) total += 1;
    return total;
}
