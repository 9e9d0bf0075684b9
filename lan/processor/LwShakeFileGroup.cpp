/*
 * Builds the file list of an offer from one of three sources: local paths for a push, ready
 * records for a share, or a peer's parsed document. The last hands each entry to LwShakeFile and
 * keeps those that could be read.
 */
#include "lan/processor/LwShakeFileGroup.h"

#include "lan/processor/LwValueText.h"
#include "lan/util/LwFileManager.h"

std::shared_ptr<LwShakeFileGroup> LwShakeFileGroup::createSendFileGroupFromPaths(const std::vector<std::string>& paths,
                                                                                 const std::vector<uint64_t>& sizes) {
    auto g = create();
    for (size_t i = 0; i < paths.size(); ++i) {
        auto f = std::make_shared<LwShakeFile>();
        f->mFilePath = paths[i];
        f->mCategoryName = LwFileManager::categoryStringOfFile(paths[i]);
        // A size list shorter than the paths gives size 0 to the rest instead of reading past its
        // end.
        f->mFileSize = i < sizes.size() ? sizes[i] : 0;
        g->mFileList.push_back(f);
    }
    return g;
}

std::shared_ptr<LwShakeFileGroup> LwShakeFileGroup::createShareFileGroupFromPaths(
    const std::vector<std::shared_ptr<LwShakeFile>>& files) {
    auto g = create();
    g->mFileList = files;
    return g;
}

std::shared_ptr<LwShakeFileGroup> LwShakeFileGroup::createShareFileGroupFromDictionary(const core::Value& dict) {
    if (!dict.is_object()) return nullptr;
    auto g = create();
    // Read before the entries, since their URLs depend on it; a missing or non-numeric type counts
    // as 0, a push.
    g->mType = lwtext::intValue(lwtext::textOf(dict, "type").value_or(""));
    const core::Value& files = lwtext::childOf(dict, "file");
    auto add = [&](const core::Value& entry) {
        if (auto f = LwShakeFile::createShakeFileFromDictionary(entry, g->mType)) g->mFileList.push_back(f);
    };
    // A single file may come as a bare object instead of a list of one; both forms end in the same
    // add step.
    if (files.is_array()) {
        for (const auto& entry : files) add(entry);
    } else if (!files.is_null()) {
        add(files);
    }
    return g;
}
