#pragma once
// The one private folder of a fuzz target's process (its app home, data folder or files):
// made on first use, memory-backed where the machine has /dev/shm (targets write databases and
// files on every input, and a disk's sync would set the pace), removed when the process exits
// through exit(), as libFuzzer and the replay driver both do.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvfuzz {

inline const std::string& privateFolder(const char* prefix) {
    static std::string* dir = nullptr;
    if (!dir) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                                 : std::filesystem::temp_directory_path();
        dir = new std::string(base / (std::string(prefix) + "-XXXXXX"));
        if (!mkdtemp(dir->data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*dir, ignored);
        });
    }
    return *dir;
}

}  // namespace kvfuzz
