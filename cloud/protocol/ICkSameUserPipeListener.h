#pragma once
// Results of the same-account device pipe. The last arguments are the caller's user data and
// the task id; the file list also carries the poll interval the service asks for (seconds).
#include <any>
#include <cstdint>
#include <memory>
#include <vector>

namespace cloud {

class CkSupLiveUserPeer;
class CkSupFile;

class ICkSameUserPipeListener {
public:
    virtual ~ICkSameUserPipeListener() = default;
    virtual void onLoginSupRet(int32_t code, const std::any& userData, int32_t taskId) {}
    virtual void onLogoutSupRet(int32_t code, const std::any& userData, int32_t taskId) {}
    virtual void onGetSupPeerListRet(int32_t code, const std::vector<std::shared_ptr<CkSupLiveUserPeer>>& peers,
                                     const std::any& userData, int32_t taskId) {}
    virtual void onAddSupFileRet(int32_t code, const std::any& userData, int32_t taskId) {}
    virtual void onGetSupFileListRet(int32_t code, const std::vector<std::shared_ptr<CkSupFile>>& files,
                                     const std::any& userData, int32_t taskId, int32_t timeInterval) {}
};

}  // namespace cloud
