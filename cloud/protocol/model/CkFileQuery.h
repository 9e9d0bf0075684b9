#pragma once
// The service's answer to an upload status query.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace cloud {

class CkFileQuery {
public:
    std::string mPath;
    int32_t mStatus = 0;
    int32_t mProgress = 0;
    int32_t mSpeed = 0;
    std::string mGcid;
    std::string mCid;
    std::string mSection;
    int32_t mRevision = 0;
    std::string mUrl;

    // A "query_resp" reply with status 200 and a node; null otherwise.
    static std::shared_ptr<CkFileQuery> createCkFileQueryFromDictionary(const core::Value& reply);
};

}  // namespace cloud
