#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/foundation/Bytes.h"

namespace cloud {

class CkUrlLoader;

// Reply header fields by name as the server wrote it; repeated fields (Set-Cookie) are joined
// with ", " in arrival order.
using CkHeaderMap = std::map<std::string, std::string>;

// Events of one URL loader. onResponse, onReceive and onComplete are always called (implement
// them); onSent only matters to uploads.
class ICkUrlLoaderListenner {
public:
    virtual ~ICkUrlLoaderListenner() = default;
    virtual void onResponse(int32_t statusCode, const CkHeaderMap& header, CkUrlLoader* loader) {}
    virtual void onSent(int64_t sent, int64_t allSentSize, int64_t totalSize, CkUrlLoader* loader) {}
    virtual void onReceive(const core::Bytes& data, CkUrlLoader* loader) {}
    virtual void onComplete(int32_t code, CkUrlLoader* loader) {}
};

}  // namespace cloud
