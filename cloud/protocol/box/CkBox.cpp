/*
 * Links boxes to the shared manager and reduces parsed replies to one number. The id from runBox
 * is the one cancelBox expects, as both use the default manager. Reading a code can also raise a
 * session alarm, so read it once per reply.
 */
#include "cloud/protocol/box/CkBox.h"

#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkUserRecords.h"
#include "cloud/protocol/box/CkBoxManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace cloud {

uint32_t CkBox::runBox(const std::shared_ptr<CkBox>& box) { return CkBoxManager::defaultManager()->startRunner(box); }

void CkBox::cancelBox(uint32_t taskId) { CkBoxManager::defaultManager()->stopRunner(taskId); }

std::shared_ptr<CkDataLoader> CkBox::createDataLoader() { return CkDataLoader::create(); }
std::shared_ptr<CkJsonLoader> CkBox::createJsonLoader() { return CkJsonLoader::create(); }
std::shared_ptr<CkXmlLoader> CkBox::createXmlLoader() { return CkXmlLoader::create(); }

int32_t CkBox::getStatusCodeFromParseResult(const CkDataLoaderResult& result) {
    const core::Value* command = reply::entry(reply::entry(&result.mParseResult, "Vantrel"), "Command");
    if (!command) return -1;
    auto status = reply::status(command);
    if (!status) return -1;
    if (*status == 403) core::NotificationCenter::defaultCenter().post("app_session_expire");
    return *status;
}

int32_t CkBox::getRtnCodeFromParseResult(const CkDataLoaderResult& result) {
    // A loader error wins over the body, so "rtn" is looked at only after a clean load.
    if (result.mErrCode != 0) return result.mErrCode;
    const core::Value* rtn = reply::entry(&result.mParseResult, "rtn");
    int32_t code = rtn ? static_cast<int32_t>(reply::integer(rtn)) : -1;
    // The listener is told before the caller gets the code.
    if (code == 11) {
        if (auto listener = CkFeedBox::instance().getSessionListener()) listener->onSessionIdError(CkFeedBox::instance().getUserId());
    }
    return code;
}

bool CkBox::stop() {
    mUserData.reset();
    return CkRunner::stop();
}

// The loader's target holds this box and the box holds the loader; clearing the future breaks that
// ring.
void CkBox::takeLoader() { setFuture(nullptr); }

}  // namespace cloud
