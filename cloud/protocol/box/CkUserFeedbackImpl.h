#pragma once
// One feedback report (a box): the user's text, contact number and mail address with a few
// device facts, packed into one form, Base64-encoded ("+" sent as "%2B") and posted as "c=..."
// to the feedback service with the JSON loader. The listener hears 0 for a reply with status
// 200, else the loader's code; the answer's content is not read.
#include <any>
#include <memory>
#include <string>

#include "cloud/loader/CkDataLoaderResult.h"
#include "cloud/protocol/UserFeedbackListener.h"
#include "cloud/protocol/box/CkBox.h"

namespace cloud {

class CkUserFeedbackImpl : public CkBox {
public:
    int32_t commitFeedback(const std::string& desc, const std::string& qq, const std::string& mail, std::any userData,
                           std::shared_ptr<UserFeedbackListener> observer);
    void onFeedbackResponse(const std::shared_ptr<CkDataLoaderResult>& result);
    bool stop() override;

    // The device's address for the report: the second up IPv4 interface's address (the first
    // is normally the loopback), or "0.0.0.0".
    static std::string reportAddress();
    // The operating system as "version_name" ("6.1.0_Linux").
    static std::string osVersionText();

    std::shared_ptr<UserFeedbackListener> mListener;
};

}  // namespace cloud
