#pragma once
// A data loader for JSON replies: every request carries "onlyjson" = "1"; the hook reads the
// reply as one JSON object (anything else, or bytes that are not JSON, give no result).
#include "cloud/loader/CkDataLoader.h"

namespace cloud {

class CkJsonLoader : public CkDataLoader {
public:
    static std::shared_ptr<CkJsonLoader> create();
    CkJsonLoader();
    core::Value parse(const core::Bytes& data, std::string* error) override;
};

}  // namespace cloud
