/*
 * Text-only path helpers come first, then file operations built on POSIX calls and
 * std::filesystem. Failures come back as false, -1, 0, nullopt or an empty list. Existence and
 * type checks go through stat, so a symbolic link counts as whatever it points to. Folder creation
 * and extension handling rest on the path helpers, and both file writers share one write loop, so
 * a change to either base reaches its callers.
 */
#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

namespace core::files {
namespace fs = std::filesystem;

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // The trimming loop keeps one character, so "///" arrives here as "/"; without this case the
    // text after the slash would be empty.
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
    // Looking only at the last component keeps a dot in a folder name from counting: "a.b/c" has
    // no extension.
    std::string last = lastPathComponent(path);
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return last.substr(dot + 1);
}

std::string deletingLastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    // "/a" gives "/" and not "", so an absolute path stays absolute.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string deletingPathExtension(std::string_view path) {
    std::string ext = pathExtension(path);
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // A name ending in a dot has an empty extension, so "a." comes back unchanged.
    if (ext.empty()) return p;
    // The extra 1 is the dot: "a/b.txt/" is trimmed to 7 characters, less 3 and 1 leaves "a/b".
    return p.substr(0, p.size() - ext.size() - 1);
}

// Joins with one slash: "a/" and "/b" give "a/b". An empty path yields the component without its
// leading slashes, and an empty component leaves "a/".
std::string appendingPathComponent(std::string_view path, std::string_view component) {
    std::string p(path);
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    if (p.empty()) return std::string(component);
    if (p.back() != '/') p += '/';
    return p + std::string(component);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool createDirectory(const std::string& path, bool intermediates) {
    if (path.empty()) return false;
    if (isDirectory(path)) return true;
    if (intermediates) {
        std::string parent = deletingLastPathComponent(path);
        // The parent is empty for a bare relative name and equals the path for "/"; both end the
        // recursion.
        if (!parent.empty() && parent != path && !isDirectory(parent) && !createDirectory(parent, true))
            return false;
    }
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    // Someone else may create the folder between the check and mkdir. That counts as success, but
    // a plain file of that name does not.
    return errno == EEXIST && isDirectory(path);
}

bool createEmptyFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool removeItem(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    // Success is judged by what remains, so removing a path that was never there returns true.
    return !exists(path);
}

bool moveItem(const std::string& from, const std::string& to) {
    // renameat2(RENAME_NOREPLACE) makes "fails when the target exists" race-free.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two errors mean the kernel or file system lacks the flag, so plain rename is tried;
    // any other error, such as an existing target, is final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (exists(to)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool copyItem(const std::string& from, const std::string& to) {
    std::error_code ec;
    // Without this check, a recursive copy onto an existing folder would merge into it.
    if (exists(to)) return false;
    fs::copy(from, to, fs::copy_options::recursive, ec);
    return !ec;
}

int64_t fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t modificationTime(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtime);
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> listDeep(const std::string& path) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(fs::relative(it->path(), path, ec).string());
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<Bytes> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Bytes out;
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        // Zero means end of file, so an empty file yields empty Bytes and not nullopt.
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

std::optional<std::string> readText(const std::string& path) {
    auto b = readFile(path);
    if (!b) return std::nullopt;
    return std::string(b->begin(), b->end());
}

bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as failure; retrying it could loop forever.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAtomically(const std::string& path, const void* data, size_t size) {
    static std::atomic<unsigned> counter{0};
    // The temporary file sits beside the target because rename cannot cross file systems. The
    // process id and counter keep concurrent writers, in this process or others, off each other's
    // file.
    std::string tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool writeFile(const std::string& path, const void* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data, size);
    ::close(fd);
    return ok;
}

}  // namespace core::files
