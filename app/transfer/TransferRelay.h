#pragma once
// TransferRelay: the sending side of the road to an own device through the cloud relay folder.
//
//  - uploadFile() queues local files for upload into a cloud folder under one batch id (the send
//    picker's and the photo picker's relay road). Names are made unique within the folder among
//    the relayed uploads not yet announced ("x.jpg", "x (1).jpg"), so two relays never overwrite
//    one another before the other device has fetched them.
//  - announceAfterUpload() sends each upload's pipe record to the own device only once that
//    upload has finished: the other device never hears of a file that is not there yet.
//  - recordRelayedFiles() writes the transfer into the local transfer database as one task (type
//    5 sent, 6 received): a file whose upload is still pending shows waiting (8) until its upload
//    ends, then done (1), or failed (2, error 4) when the upload failed.
// One per process; main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/UploadInfo.h"
#include "lan/LwDevice.h"

namespace cloud {
class CkSupUserPeer;
}

class TransferRelay {
public:
    static constexpr const char* kRelayFolder = "/.transport/";
    static TransferRelay& shared();
    static void resetForTesting();

    // The queued entries; none for an empty list, a missing folder or no logged-in user.
    std::vector<UploadInfoPtr> uploadFile(const std::vector<std::string>& paths, const std::string& folder);
    void announceAfterUpload(const std::vector<UploadInfoPtr>& uploads, const std::shared_ptr<cloud::CkSupUserPeer>& dest);
    // The task id of the recorded task; "" when nothing was recorded.
    std::string recordRelayedFiles(const std::vector<std::string>& paths, const std::shared_ptr<LwDevice>& device,
                                   int32_t type);
    // Relayed uploads whose announcement is still to come (tests).
    size_t pendingCount() const;

    struct Pending;

private:
    void uploadEnded(Pending& p, int32_t status);
    std::vector<std::shared_ptr<Pending>> mPending;
};
