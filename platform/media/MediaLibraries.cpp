#include "platform/media/MediaLibraries.h"

// The exact libraries the build was made against; CMake reads their names from the files.
#ifndef KV_SONAME_AVFORMAT
#error "the build names the media libraries (KV_SONAME_...)"
#endif

namespace media {

core::LazyLibrary& ffmpegLibraries() {
    static core::LazyLibrary libraries("FFmpeg", {KV_SONAME_AVUTIL, KV_SONAME_AVCODEC, KV_SONAME_AVFORMAT,
                                                  KV_SONAME_SWSCALE, KV_SONAME_SWRESAMPLE});
    return libraries;
}

core::LazyLibrary& sdlLibrary() {
    static core::LazyLibrary library("SDL2", {KV_SONAME_SDL2});
    return library;
}

}  // namespace media
