/*
 * Does the costly pow() work once, in the constructor, so that a reading costs one multiplication
 * and one table lookup.
 */
#include "platform/media/MeterTable.h"

#include <algorithm>
#include <cmath>

namespace media {

namespace {
double amplitudeOf(double decibels) { return std::pow(10.0, 0.05 * decibels); }
}  // namespace

// A minimum of 0 or above would leave no range below full scale, so -80 replaces it.
MeterTable::MeterTable(float minDecibels, int tableSize, float root)
    : mMinDecibels(minDecibels >= 0.f ? -80.f : minDecibels) {
    // Two entries at least, or the division by size - 1 below would be by zero.
    tableSize = std::max(2, tableSize);
    if (root <= 0.f) root = 2.f;
    mDecibelResolution = mMinDecibels / static_cast<float>(tableSize - 1);
    mScaleFactor = 1.f / mDecibelResolution;
    mTable.resize(static_cast<size_t>(tableSize));
    const double minAmp = amplitudeOf(mMinDecibels);
    const double ampRange = 1.0 - minAmp;
    const double invRoot = 1.0 / root;
    for (int i = 0; i < tableSize; ++i) {
        const double decibels = i * static_cast<double>(mDecibelResolution);
        // Rounding could push the last entry just below zero, where a fractional power gives NaN.
        const double adjusted = std::max(0.0, (amplitudeOf(decibels) - minAmp) / ampRange);
        mTable[static_cast<size_t>(i)] = static_cast<float>(std::pow(adjusted, invRoot));
    }
}

float MeterTable::valueAt(float decibels) const {
    if (std::isnan(decibels) || decibels < mMinDecibels) return 0.f;
    if (decibels >= 0.f) return 1.f;
    // Both factors are negative, so the index is positive: with the defaults, -40 x -4.9875 =
    // 199.5 picks entry 199.
    const int index = static_cast<int>(decibels * mScaleFactor);
    return mTable[static_cast<size_t>(std::clamp(index, 0, size() - 1))];
}

}  // namespace media
