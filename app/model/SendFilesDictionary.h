#pragma once
// The send request: what a screen that chose files hands to the send picker, and the picker to
// the conversation. Three lists under their keys; a list left empty is the same as a missing key.
//  - "local_file_list": local paths, offered to a LAN peer in one send offer (on the relay road
//    uploaded to the cloud relay folder instead);
//  - "box_flie_list": cloud files (name in mCategoryName, share URL in mUrl, size), offered to a
//    LAN peer as a share by URL;
//  - "local_box_list": local paths already handed to the cloud relay, only recorded.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lan/processor/LwShakeFile.h"

inline constexpr const char* kLocalFileListKey = "local_file_list";
inline constexpr const char* kBoxFileListKey = "box_flie_list";
inline constexpr const char* kLocalBoxListKey = "local_box_list";

struct SendFilesDictionary {
    std::vector<std::string> localFileList;
    std::vector<std::shared_ptr<LwShakeFile>> boxFileList;
    std::vector<std::string> localBoxList;
};
using SendFilesDictionaryPtr = std::shared_ptr<SendFilesDictionary>;

// What a screen hands to a target list: local paths (type 0) or cloud-file records (any other
// type). The records have a list of their own, as a list holds one kind of entry here.
struct SendFileInfo {
    int32_t mFileType = 0;  // 0 local file paths, 1 cloud-file records
    std::vector<std::string> mSendFileList;
    std::vector<std::shared_ptr<LwShakeFile>> mSendBoxFileList;
};
