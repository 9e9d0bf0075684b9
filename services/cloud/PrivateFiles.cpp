/*
 * Creates folders and files that only their owner can use, setting the mode once more after
 * creation so that neither the umask nor an older file's mode decides it. The stream and
 * empty-file helpers both go through openPrivate, which keeps that rule in one place.
 */
#include "services/cloud/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cloudsvc {

bool makePrivateDirs(const std::string& path) {
    if (path.empty()) return false;
    // Each missing component from the top is made 0700; mkdir's mode is cut by the umask, so
    // the mode is set again after.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        // For "/a/b" the parts are "/a" and then "/a/b". A parent that already exists is accepted
        // and keeps its mode.
        std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) == 0) ::chmod(part.c_str(), 0700);
        else if (!part.empty() && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    return ::chmod(path.c_str(), 0700) == 0;
}

int openPrivate(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::fchmod(fd, 0600);
    return fd;
}

FILE* fopenPrivate(const std::string& path, const char* mode) {
    // fdopen neither creates nor truncates, so these flags must do what the mode string promises.
    int flags = O_WRONLY | O_TRUNC;
    if (std::strcmp(mode, "a") == 0) flags = O_WRONLY | O_APPEND;
    else if (std::strcmp(mode, "r+") == 0) flags = O_RDWR;
    int fd = openPrivate(path, flags);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, mode);
    // On success the stream owns the descriptor; on failure it must be closed here or it would
    // leak.
    if (!f) ::close(fd);
    return f;
}

bool makePrivateFile(const std::string& path) {
    int fd = openPrivate(path, O_WRONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace cloudsvc
