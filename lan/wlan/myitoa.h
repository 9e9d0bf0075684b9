#pragma once
// Number texts of the pairing documents. Integers are plain decimal with a leading "-" for
// negative values; coordinates and accuracy are written digit by digit in single precision,
// stopping early once the rest of the fraction is within 0.000001 of zero, so 0 is "0.0",
// -0.5 is "-0.5" and 116.25 is "116.25". Pure functions, safe from any thread.
#include <cstdint>
#include <string>

std::string myitoa(int64_t value);
// maxDigits is the most fraction digits written (at least one is always written).
std::string myftoa(float value, int maxDigits);
