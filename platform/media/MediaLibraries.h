#pragma once
// The media libraries, opened on first use (see core::LazyLibrary): FFmpeg's (containers,
// codecs, scaling, resampling) and SDL2 (sound devices and the desktop window). A program that
// never plays, records or opens a window never loads them. Internal to platform/.
#include "platform/foundation/LazyLibrary.h"

namespace media {

core::LazyLibrary& ffmpegLibraries();
core::LazyLibrary& sdlLibrary();

}  // namespace media

// An FFmpeg or SDL function, called as the library's header declares it.
#define KV_FF(fn) KV_LAZY_CALL(::media::ffmpegLibraries(), fn)
#define KV_SDL(fn) KV_LAZY_CALL(::media::sdlLibrary(), fn)
