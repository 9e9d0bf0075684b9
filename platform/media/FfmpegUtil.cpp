#include "platform/media/FfmpegUtil.h"

#include <mutex>

namespace media::ff {

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace media::ff
