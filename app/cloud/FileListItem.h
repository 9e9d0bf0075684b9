#pragma once
// FileListItem: the paging state of one cloud folder's list: the last page asked for, the
// entries received so far in the order the service sent them, and whether more may follow.
#include <cstdint>
#include <memory>
#include <vector>

#include "cloud/protocol/model/CkFile.h"

class FileListItem {
public:
    static std::shared_ptr<FileListItem> init() { return std::make_shared<FileListItem>(); }
    int32_t mCurPageNumber = 0;
    std::vector<std::shared_ptr<cloud::CkFile>> mFileList;
    bool isRemain = true;
};
