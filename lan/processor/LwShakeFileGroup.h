#pragma once
// One offer of files: 0 a push (the bodies are POSTed), 2 a share by URL (the receiver fetches).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lan/processor/LwShakeFile.h"

class LwShakeFileGroup {
public:
    static std::shared_ptr<LwShakeFileGroup> create() { return std::make_shared<LwShakeFileGroup>(); }
    // A push offer: paths and sizes in the same order.
    static std::shared_ptr<LwShakeFileGroup> createSendFileGroupFromPaths(const std::vector<std::string>& paths,
                                                                          const std::vector<uint64_t>& sizes);
    static std::shared_ptr<LwShakeFileGroup> createShareFileGroupFromPaths(
        const std::vector<std::shared_ptr<LwShakeFile>>& files);
    // A received "Request" element; null for a missing (non-object) element.
    static std::shared_ptr<LwShakeFileGroup> createShareFileGroupFromDictionary(const core::Value& dict);

    int32_t mType = 0;
    std::vector<std::shared_ptr<LwShakeFile>> mFileList;
};
