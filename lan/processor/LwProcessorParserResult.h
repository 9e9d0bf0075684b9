/*
 * Carries a parsed command as a type number and a std::any, read through accessors that give null
 * or an empty string when the contents are of another kind.
 */
#pragma once
// A parsed command: 0 none or unreadable, 1 server_info_req (peer), 2 send_file_req (offer),
// 3 server_info_resp (peer), 4 send_file_resp (transaction id).
#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "lan/LwPeer.h"
#include "lan/processor/LwShakeFileGroup.h"

class LwProcessorParserResult {
public:
    int32_t mType = 0;
    std::any mResult;

    std::shared_ptr<LwPeer> peer() const {
        // The pointer form of any_cast gives null where the reference form would throw. It needs
        // the exact stored type, so a shared_ptr to a related class would not match.
        auto p = std::any_cast<std::shared_ptr<LwPeer>>(&mResult);
        return p ? *p : nullptr;
    }
    std::shared_ptr<LwShakeFileGroup> group() const {
        auto p = std::any_cast<std::shared_ptr<LwShakeFileGroup>>(&mResult);
        return p ? *p : nullptr;
    }
    std::string transactionId() const {
        auto p = std::any_cast<std::string>(&mResult);
        return p ? *p : std::string();
    }
};
