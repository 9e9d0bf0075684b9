/*
 * Replaces the global operator new so that, between the two calls, each thread records its own
 * largest request; the sanitizer build named below keeps the standard operators.
 */
#include "AllocationProbe.h"

#include "Sanitizers.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool tCounting = false;
thread_local size_t tLargest = 0;
}  // namespace

#if !KV_UNDER_TSAN
void* operator new(size_t n) {
    if (tCounting && n > tLargest) tLargest = n;
    // A zero-byte request must still yield a distinct non-null pointer.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { ::operator delete(p); }
#endif

namespace kvtest {

void startCountingAllocations() {
    tLargest = 0;
    tCounting = true;
}

size_t largestAllocation() {
    tCounting = false;
    return tLargest;
}

}  // namespace kvtest
