#include "platform/foundation/CurlLibrary.h"

// The exact library the build was made against; CMake reads its name from the file.
#ifndef KV_SONAME_CURL
#error "the build names libcurl (KV_SONAME_CURL)"
#endif

namespace core {

core::LazyLibrary& curlLibrary() {
    static core::LazyLibrary library("libcurl", {KV_SONAME_CURL});
    return library;
}

}  // namespace core
