#pragma once
// Paths and files with the semantics the engines expect of the phone's file manager.
// Folders the app creates are 0700 and files 0600: the home is private to the user.
// Sizes are 64-bit. Nothing here follows a path given by a peer without the caller's checks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace core::files {

// "a/b/c.txt" -> "c.txt"; trailing slashes are ignored; "/" -> "/".
std::string lastPathComponent(std::string_view path);
// "c.tar.gz" -> "gz"; no dot, or a leading dot only -> "".
std::string pathExtension(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);
std::string deletingPathExtension(std::string_view path);
std::string appendingPathComponent(std::string_view path, std::string_view component);

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// Creates the folder (and its parents when intermediates) with mode 0700; true if it exists after.
bool createDirectory(const std::string& path, bool intermediates = true);
// Creates or truncates an empty file (0600).
bool createEmptyFile(const std::string& path);
// Removes a file or a whole folder; true when nothing is left there.
bool removeItem(const std::string& path);
// Renames from to to; fails when to already exists.
bool moveItem(const std::string& from, const std::string& to);
bool copyItem(const std::string& from, const std::string& to);
// Size in bytes, or -1 when there is no such file.
int64_t fileSize(const std::string& path);
// Modification time in seconds since 1970, or 0.
int64_t modificationTime(const std::string& path);
// Names of the entries of one folder, sorted.
std::vector<std::string> listDirectory(const std::string& path);
// Paths relative to path of every file and folder below it, sorted.
std::vector<std::string> listDeep(const std::string& path);
std::optional<Bytes> readFile(const std::string& path);
std::optional<std::string> readText(const std::string& path);
// Writes through a temporary file, fsync and rename, so readers see the old or the new whole.
bool writeAtomically(const std::string& path, const void* data, size_t size);
inline bool writeAtomically(const std::string& path, const Bytes& b) { return writeAtomically(path, b.data(), b.size()); }
inline bool writeAtomically(const std::string& path, std::string_view s) { return writeAtomically(path, s.data(), s.size()); }
// Writes (replacing) without the atomic dance.
bool writeFile(const std::string& path, const void* data, size_t size);

// Writes every byte to an open descriptor (short writes and interruptions continued); false when a
// write fails or takes nothing.
bool writeAll(int fd, const void* data, size_t size);

}  // namespace core::files
