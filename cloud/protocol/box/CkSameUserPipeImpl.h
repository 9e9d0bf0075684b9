#pragma once
// One request of the same-account device pipe (a box), sent to the portal's transfer
// endpoint: announce or withdraw this device, list the account's logged-in devices, post a
// file record for another device, or fetch the records meant for this device with the poll
// interval the service asks for. One callback to the listener on the calling thread; a failed
// list delivers an empty list (and interval 0).
#include <any>
#include <memory>
#include <string>

#include "cloud/loader/CkDataLoaderResult.h"
#include "cloud/protocol/ICkSameUserPipeListener.h"
#include "cloud/protocol/box/CkBox.h"
#include "cloud/protocol/model/CkSupRecords.h"

namespace cloud {

class CkSameUserPipeImpl : public CkBox {
public:
    int32_t loginSupWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData);
    int32_t logoutSupWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData);
    int32_t getSupPeerListWithObserver(std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData);
    int32_t addSupFile(std::shared_ptr<CkSupFile> file, std::shared_ptr<ICkSameUserPipeListener> observer,
                       std::any userData);
    int32_t getSupFileListForFileStatus(int32_t readType, bool allDevice,
                                        std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData);

    bool stop() override;

    // The Vantrel / Command map of a parsed reply, or null.
    static const core::Value* getCommandDictionary(const core::Value& reply);

    std::shared_ptr<ICkSameUserPipeListener> mListener;

private:
    int32_t send(const std::string& document, void (CkSameUserPipeImpl::*handler)(const std::shared_ptr<CkDataLoaderResult>&),
                 std::shared_ptr<ICkSameUserPipeListener> observer, std::any userData);
    int32_t actionCode(const CkDataLoaderResult& result);
    int32_t listCode(const CkDataLoaderResult& result, const core::Value*& response);
    void onLoginSup(const std::shared_ptr<CkDataLoaderResult>& result);
    void onLogoutSup(const std::shared_ptr<CkDataLoaderResult>& result);
    void onGetSupPeerList(const std::shared_ptr<CkDataLoaderResult>& result);
    void onAddSupFile(const std::shared_ptr<CkDataLoaderResult>& result);
    void onGetSupFileList(const std::shared_ptr<CkDataLoaderResult>& result);
    void finish();
};

}  // namespace cloud
