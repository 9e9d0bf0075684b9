#pragma once
// media::MeterTable: turns a power in decibels into a needle level from 0 to 1 through a
// precomputed table (the decibel meter table of the recorder's level meter).
//
// Built from the lowest level (default -80 dB), a table size (400) and a root (2): entry i holds
// ((10^(d/20) - A) / (1 - A))^(1/root) for d = minDecibels x i / (size - 1) and A = 10^(min/20),
// so the lowest level maps to 0, 0 dB to 1, and levels between follow the root of the rescaled
// amplitude. valueAt() gives 0 below the lowest level and 1 at or above 0 dB.
// Immutable after construction; any thread. The one thing a caller can get wrong: the input
// is decibels (0 = full scale, negative below), not an amplitude.
#include <vector>

namespace media {

class MeterTable {
public:
    explicit MeterTable(float minDecibels = -80.f, int tableSize = 400, float root = 2.f);

    float valueAt(float decibels) const;
    float minDecibels() const { return mMinDecibels; }
    int size() const { return static_cast<int>(mTable.size()); }

private:
    float mMinDecibels;
    float mDecibelResolution;
    float mScaleFactor;
    std::vector<float> mTable;
};

}  // namespace media
