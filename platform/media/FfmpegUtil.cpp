/*
 * Opens the way to FFmpeg when its libraries are available, setting its log level once.
 */
#include "platform/media/FfmpegUtil.h"

#include <mutex>

namespace media::ff {

bool ready() {
    if (!ffmpegLibraries().available()) return false;
    static std::once_flag once;
    std::call_once(once, [] { KV_FF(av_log_set_level)(AV_LOG_FATAL); });
    return true;
}

}  // namespace media::ff
