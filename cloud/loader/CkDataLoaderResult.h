#pragma once
// The one result record of every cloud request: the result code (0 for a reply with status 200
// or 304, another HTTP status, the transport's negative error code, or 99999 when the 16 s
// guard fired), the parse hook's result (null when the hook could not read the reply), the raw
// body, the reply's header fields and the caller's user data.
#include <any>
#include <cstdint>

#include "cloud/loader/ICkUrlLoaderListenner.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Value.h"

namespace cloud {

struct CkDataLoaderResult {
    int32_t mErrCode = 0;
    core::Value mParseResult;
    core::Bytes mContent;
    CkHeaderMap mHttpHeaders;
    std::any mUserData;
};

}  // namespace cloud
