#pragma once
// One page of the timeline: how many batches the account has, and the batches of this page
// that are of a known class, in reply order.
#include <cstdint>
#include <memory>
#include <vector>

#include "cloud/protocol/model/BatchRecord.h"
#include "platform/foundation/Value.h"

namespace cloud {

class TimeLine {
public:
    int32_t mBatchNum = 0;
    std::vector<std::shared_ptr<BatchRecord>> mBatchArray;

    // A "list_batch_resp" reply with status 200 and a "Response"; null otherwise.
    static std::shared_ptr<TimeLine> createTimeLineFromDictionary(const core::Value& reply);
};

}  // namespace cloud
