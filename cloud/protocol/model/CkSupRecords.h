#pragma once
// The records of the same-account device pipe: a device of the account (CkSupUserPeer, equal
// when user id and peer id are), a logged-in device with its login time, and a file record
// naming a cloud file, its sending and receiving devices and the URL to fetch it from.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

namespace cloud {

class CkSupUserPeer {
public:
    CkSupUserPeer() = default;
    CkSupUserPeer(std::string userId, std::string peerId, std::string deviceName, std::string computerName)
        : mUserId(std::move(userId)), mPeerId(std::move(peerId)), mDeviceName(std::move(deviceName)),
          mComputerName(std::move(computerName)) {}

    bool isEqual(const CkSupUserPeer& other) const { return mUserId == other.mUserId && mPeerId == other.mPeerId; }
    bool operator==(const CkSupUserPeer& other) const { return isEqual(other); }

    std::string mUserId;
    std::string mPeerId;
    std::string mDeviceName;
    std::string mComputerName;
};

class CkSupLiveUserPeer {
public:
    std::shared_ptr<CkSupUserPeer> mSupUserPeer;
    core::WallTime mLoginTime{};

    // A "dev" map of the device list; null for a missing map.
    static std::shared_ptr<CkSupLiveUserPeer> createSupUserPeerFromDictionary(const core::Value* map);
};

class CkSupFile {
public:
    std::shared_ptr<CkSupUserPeer> mSourUser;
    std::shared_ptr<CkSupUserPeer> mDestUser;
    std::string mFilePath;
    std::string mShareUrl;
    int32_t mStatus = 0;  // the record's read type

    // A "file" map of the file list; null for a missing map.
    static std::shared_ptr<CkSupFile> createSupFileFromDictionary(const core::Value* map);
};

}  // namespace cloud
