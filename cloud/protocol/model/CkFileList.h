#pragma once
// One page of a folder listing (16 nodes a page).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cloud/protocol/model/CkFile.h"
#include "platform/foundation/Value.h"

namespace cloud {

class CkFileList {
public:
    int32_t mTotalNum = 0;       // "total_nodes"
    int32_t mCurReturnNum = 0;   // "num_nodes" (counts hidden nodes too)
    int32_t mPageNo = 0;         // never set
    int32_t mPageNum = 0;        // pages of 16, at least 1
    std::vector<std::shared_ptr<CkFile>> mFileList;

    // A "list_resp" reply with status 200 and a "Response"; null otherwise. Files whose
    // "status" is 3 (not yet complete) are left out.
    static std::shared_ptr<CkFileList> createCkFileListFromDictionary(const core::Value& reply,
                                                                      const std::string& basePath);
};

}  // namespace cloud
