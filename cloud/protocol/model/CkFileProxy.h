#pragma once
// The service's answer to an "add_file" commit: whether the body must be sent, and where.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace cloud {

class CkFileProxy {
public:
    int32_t mStatus = 0;
    std::string mPath;
    bool mIsNeedUpload = false;  // "need_upload" is "true" in any case
    std::string mTransactionId;
    std::string mUploadUrl;
    std::string mNodeId;

    // A "commit_resp" reply with status 200 and an action; null otherwise.
    static std::shared_ptr<CkFileProxy> createFileProxyFromDictionary(const core::Value& reply);
};

}  // namespace cloud
