/*
 * Collects the device facts, builds the report body and runs it as one box task, then hands the
 * loader's code to the listener. CkFeedBox::commitFeedback makes a new object for each report, so
 * the stored listener and user data belong to that report alone. The listener is dropped after its
 * call or on stop, and a reply handled after that finds nobody to call.
 */
#include "cloud/protocol/box/CkUserFeedbackImpl.h"

#include "cloud/loader/CkJsonLoader.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkHosts.h"
#include "cloud/protocol/box/CkCommandDocuments.h"
#include "cloud/tools/Util.h"
#include "platform/foundation/DeviceFacts.h"

namespace cloud {

std::string CkUserFeedbackImpl::reportAddress() {
    auto up = core::DeviceFacts::upIpv4Interfaces();
    // The size test guards the index: with only one interface up there is no second entry, and the
    // placeholder is sent.
    return up.size() >= 2 ? up[1].address : std::string("0.0.0.0");
}

// Splits at the first space only: "Linux 6.1.0-18-amd64" becomes "6.1.0-18-amd64_Linux". Text
// without a space counts as the name alone, so "Linux" gives "_Linux".
std::string CkUserFeedbackImpl::osVersionText() {
    std::string os = core::DeviceFacts::osVersion();  // "Linux 6.1.0-18-amd64"
    std::string name = os, version;
    auto space = os.find(' ');
    if (space != std::string::npos) {
        name = os.substr(0, space);
        version = os.substr(space + 1);
    }
    return version + "_" + name;
}

int32_t CkUserFeedbackImpl::commitFeedback(const std::string& desc, const std::string& qq, const std::string& mail,
                                           std::any userData, std::shared_ptr<UserFeedbackListener> observer) {
    mListener = std::move(observer);
    // Copied, not moved, because the loader is given the same value further down.
    mUserData = userData;
    auto loader = createJsonLoader();
    loader->setUrl(CkHosts::feedbackHost() + "/lomridServer");
    doc::FeedbackFacts facts{osVersionText(), Util::getPeerId(), reportAddress()};
    std::string body = "c=" + doc::feedbackBody(doc::feedbackForm(desc, qq, mail, facts));
    loader->setHttpMethodPostWithData(core::Bytes(body.begin(), body.end()));
    loader->setUserData(std::move(userData));
    setTargetOf(loader, &CkUserFeedbackImpl::onFeedbackResponse);
    setFuture(loader);
    return static_cast<int32_t>(runBox(std::static_pointer_cast<CkBox>(shared_from_this())));
}

void CkUserFeedbackImpl::onFeedbackResponse(const std::shared_ptr<CkDataLoaderResult>& result) {
    takeLoader();
    if (mListener) mListener->commitFeedbackRet(result->mErrCode, mUserData, getRunnerId());
    mListener.reset();
    setRunnerStatus(kCkRunnerSucceeded);
}

// The listener goes first, so a reply handled while the base class is stopping the task is not
// reported.
bool CkUserFeedbackImpl::stop() {
    mListener.reset();
    return CkBox::stop();
}

int32_t CkFeedBox::commitFeedback(const std::string& desc, const std::string& qq, const std::string& mail,
                                  std::any userData, std::shared_ptr<UserFeedbackListener> observer) {
    // The temporary pointer ends with this statement; from then on the object lives through the
    // pointer that commitFeedback passes to runBox. It must be made by make_shared, since
    // commitFeedback calls shared_from_this.
    return std::make_shared<CkUserFeedbackImpl>()->commitFeedback(desc, qq, mail, std::move(userData), std::move(observer));
}

}  // namespace cloud
