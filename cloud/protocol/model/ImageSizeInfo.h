#pragma once
// The pixel size of one picture, keyed by the service's content id (gcid).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace cloud {

class ImageSizeInfo {
public:
    std::string mGCID;
    int32_t mWidth = 0;
    int32_t mHeight = 0;

    // An "image_info_resp" reply with status 200 and a "Response": one entry per "node"
    // (possibly none); nullopt otherwise.
    static std::optional<std::vector<ImageSizeInfo>> createArrayFromDictionary(const core::Value& reply);
};

}  // namespace cloud
