// Runs a fuzz target without libFuzzer: every file of the seed corpus once, then a bounded
// number of deterministic mutations of those seeds (bit flips, truncations, splices, byte runs).
// It finds crashes and sanitizer reports on plain gcc builds; a libFuzzer build explores further.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    std::vector<std::vector<uint8_t>> seeds;
    if (argc > 1 && std::filesystem::is_directory(argv[1])) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty()) seeds.emplace_back();
    long iterations = argc > 2 ? std::atol(argv[2]) : 10000;

    for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

    std::mt19937_64 rng(0x6b616c76);
    for (long i = 0; i < iterations; ++i) {
        std::vector<uint8_t> in = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 6) {
            case 0: if (!in.empty()) in[rng() % in.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 1: if (!in.empty()) in.resize(rng() % in.size()); break;
            case 2: in.insert(in.begin() + (in.empty() ? 0 : rng() % in.size()), static_cast<uint8_t>(rng())); break;
            case 3: { const auto& other = seeds[rng() % seeds.size()];
                      if (!other.empty()) { size_t from = rng() % other.size();
                          in.insert(in.end(), other.begin() + from, other.end()); } break; }
            case 4: if (!in.empty()) in[rng() % in.size()] = static_cast<uint8_t>("\0\xff=<>&\r\n/%"[rng() % 10]); break;
            case 5: in.insert(in.end(), 1 + rng() % 64, static_cast<uint8_t>(rng())); break;
            }
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    std::printf("%zu seeds, %ld mutations: no crash\n", seeds.size(), iterations);
    return 0;
}
