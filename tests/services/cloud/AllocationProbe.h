#pragma once
// This test program replaces operator new to learn the largest single allocation made on the
// calling thread between the two calls below.
#include <cstddef>

namespace kvtest {

void startCountingAllocations();
// Stops counting; the largest allocation since startCountingAllocations().
size_t largestAllocation();

}  // namespace kvtest
