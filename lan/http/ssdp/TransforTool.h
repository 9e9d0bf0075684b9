#pragma once
// Text search helpers over zero-terminated byte text, for the discovery datagrams and the
// pairing-server packets. Results are byte offsets into the text, -1 for "not found".
#include <cstdint>

class TransforTool {
public:
    // Just past the first occurrence of key that starts a line (offset 0 or right after "\n").
    static int getValueByKey(const char* text, const char* key);
    // Just past key when it occurs before the first "\n".
    static int getHeadValueByKey(const char* text, const char* key);
    // The first occurrence of key at or after start.
    static int getNextOffsetByKey(const char* text, const char* key, int start);
    // The value of the line "Content-Length: " up to "\r\n" (at most 10 digits); 0 when absent.
    static int64_t findContentLength(const char* text);
    // Decimal digits of n, at least 1, the sign not counted.
    static int medianOfInteger(int64_t n);
    // head + text + 4 + the digits of that whole total, the total counting its own digits.
    static int64_t calcContentLength(int64_t headLength, const char* xmlData);
};
