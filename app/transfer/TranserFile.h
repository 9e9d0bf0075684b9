#pragma once
// TranserFile: the check mark of one transferred file in the conversation's edit mode: the file
// record (the engine's copy the screen read) and whether the user checked it.
#include <memory>

#include "lan/task/LwFileInfo.h"

class TranserFile {
public:
    TranserFile() = default;
    TranserFile(LwFileInfoPtr f, bool selected) : file(std::move(f)), isSelected(selected) {}

    LwFileInfoPtr file;
    bool isSelected = false;
};

using TranserFilePtr = std::shared_ptr<TranserFile>;
