// Our SHA-1 against OpenSSL's on the same 256 MiB buffer, printed as a ratio (ours / OpenSSL;
// below 1 would mean ours is faster). Both digests must agree.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "common/kv_sha1.h"

int main() {
    const size_t size = 256u << 20;
    std::vector<uint8_t> buffer(size);
    // The fixed seed gives the same bytes on each execution, so timings from separate runs compare
    // the same work.
    std::mt19937_64 rng(42);
    // The bound keeps the 8-byte copy inside the buffer; the size is a multiple of 8, so no tail
    // stays zero.
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t v = rng();
        std::memcpy(&buffer[i], &v, 8);
    }

    // Keeps the fastest of three runs, since interruptions and cold caches can only add time. The
    // huge start value lets the first run replace it.
    auto best = [&](auto&& fn) {
        double fastest = 1e30;
        for (int run = 0; run < 3; ++run) {
            auto t0 = std::chrono::steady_clock::now();
            fn();
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (s < fastest) fastest = s;
        }
        return fastest;
    };

    uint8_t ours[20], theirs[20];
    double oursSec = best([&] {
        sha1_context ctx;
        sha1_initialize(&ctx);
        // The length fits the 32-bit parameter: 256 << 20 is 268435456, below 4294967296.
        sha1_update(&ctx, buffer.data(), static_cast<uint32_t>(size));
        sha1_finish(&ctx, ours);
    });
    double theirsSec = best([&] {
        unsigned int len = 0;
        EVP_Digest(buffer.data(), size, theirs, &len, EVP_sha1(), nullptr);
    });
    if (std::memcmp(ours, theirs, 20) != 0) {
        std::printf("DIGESTS DIFFER\n");
        return 1;
    }
    // 268435456 / 1048576 gives 256, so a 0.5 s run prints 512 MiB/s.
    const double mib = double(size) / (1 << 20);
    std::printf("ours:    %.3f s (%.0f MiB/s)\n", oursSec, mib / oursSec);
    std::printf("openssl: %.3f s (%.0f MiB/s)\n", theirsSec, mib / theirsSec);
    std::printf("ratio ours/openssl: %.2f\n", oursSec / theirsSec);
    return 0;
}
