#pragma once
// One page of the file entries of a net-disk batch.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cloud/protocol/model/FileRecord.h"
#include "platform/foundation/Value.h"

namespace cloud {

class BatchDetail {
public:
    std::string mBatchId;
    int32_t mNumFile = 0;
    std::vector<std::shared_ptr<FileRecord>> mFileArray;

    // A "stat_netdisk_batch_resp" reply with status 200 and a "Response"; null otherwise.
    static std::shared_ptr<BatchDetail> createBatchDetailFromDictionary(const core::Value& reply);
};

}  // namespace cloud
