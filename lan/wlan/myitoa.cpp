/*
 * Turns integers and single-precision fractions into text, cutting surplus fraction digits instead
 * of rounding them.
 */
#include "lan/wlan/myitoa.h"

#include <cmath>
#include <cstdio>

std::string myitoa(int64_t value) {
    return std::to_string(value);
}

std::string myftoa(float value, int maxDigits) {
    // Infinities and NaN have no decimal digits, so they are written as 0.0.
    if (!std::isfinite(value)) value = 0.0f;
    std::string text;
    if (value < 0.0f) {
        text += '-';
        value = -value;
    }
    float whole = std::trunc(value);
    // The largest float has 39 digits before the point, so they fit here.
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.0f", static_cast<double>(whole));
    text += digits;
    text += '.';
    float rest = value - whole;
    int written = 0;
    do {
        rest *= 10.0f;
        int digit = static_cast<int>(rest);
        if (digit < 0) digit = 0;
        if (digit > 9) digit = 9;
        text += static_cast<char>('0' + digit);
        rest -= static_cast<float>(digit);
        ++written;
    } while (written < maxDigits && std::fabs(rest) > 0.000001f);
    return text;
}
