#pragma once
// Files and folders of the reference service are private to its user whatever the umask:
// folders 0700, files 0600. Create them through these, never with a default mode.
#include <cstdio>
#include <string>

namespace cloudsvc {

// Makes path and its missing parents; every folder made, and path itself, ends 0700.
bool makePrivateDirs(const std::string& path);
// open(2) with O_CREAT and mode 0600 (an existing file is set to 0600 too); -1 on failure.
int openPrivate(const std::string& path, int flags);
// A FILE* over openPrivate: mode "w" (truncate), "a" (append) or "r+".
FILE* fopenPrivate(const std::string& path, const char* mode);
// Creates the file when missing (empty) and sets it to 0600; false when it cannot.
bool makePrivateFile(const std::string& path);

}  // namespace cloudsvc
