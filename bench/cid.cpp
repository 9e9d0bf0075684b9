// The content identifier of a 4 GiB file reads only three 20 KiB blocks, so it must take
// milliseconds however large the file is. The file is sparse: it costs no disk space.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/kv_cid.h"

namespace {

std::string makeSparseFile(uint64_t size) {
    char tmpl[] = "/tmp/kalverno-bench-cid-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        std::perror("sparse file");
        std::exit(1);
    }
    const char mark[] = "kalverno";
    for (uint64_t off : {uint64_t(0), size / 3, size - 20480}) {
        if (pwrite(fd, mark, sizeof mark, static_cast<off_t>(off)) < 0) std::exit(1);
    }
    close(fd);
    return tmpl;
}

void BM_FileCidFourGiB(benchmark::State& state) {
    const std::string path = makeSparseFile(4ull << 30);
    uint8_t cid[20];
    for (auto _ : state) {
        if (kv_calc_file_cid(path.c_str(), cid) != 0) state.SkipWithError("cid failed");
        benchmark::DoNotOptimize(cid);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_FileCidFourGiB)->Unit(benchmark::kMillisecond);

void BM_FileCidSmall(benchmark::State& state) {
    const std::string path = makeSparseFile(61439 + 20480);  // just over the limit: three blocks
    uint8_t cid[20];
    for (auto _ : state) {
        kv_calc_file_cid(path.c_str(), cid);
        benchmark::DoNotOptimize(cid);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_FileCidSmall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
