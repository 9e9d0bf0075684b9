// The portal's session commands: the disk login, the quota and the disk logout.
#include "services/cloud/CloudService.h"

namespace cloudsvc {

// Registers three handlers that capture nothing; they work on the service and request passed to
// each call.
void CloudService::installUserCenterCommands() {
    // The disk login opens a disk session for the member whose session id is the login key.
    registerCommand(
        "login_req",
        [](CloudService& svc, const PortalRequest& req) {
            PortalReply reply;
            // Both the key and the user id must match the member already attached to the request,
            // so a member cannot open a disk session under another id.
            if (req.request->attrOr("login_key") != req.member.sessionId ||
                req.request->attrOr("userid") != req.member.userId) {
                reply.status = 403;
                reply.omitResponse = true;
                return reply;
            }
            DiskSession s = svc.accounts().openDiskSession(req.member.userId, req.request->attrOr("peerid"));
            // Passes the new session id to the journal before it goes into the reply.
            svc.noteForJournal("disk_session", s.sessionId);
            reply.response.set("sessionid", s.sessionId);
            return reply;
        },
        CommandOptions{false});

    registerCommand("account_req", [](CloudService& svc, const PortalRequest& req) {
        PortalReply reply;
        auto account = svc.accounts().findById(req.member.userId);
        // The member can be known to the request while the account lookup finds nothing; that
        // gives 403 without a response element.
        if (!account) {
            reply.status = 403;
            reply.omitResponse = true;
            return reply;
        }
        // usedSpace is an optional hook. While none is set, the used space is reported as 0.
        uint64_t used = svc.usedSpace ? svc.usedSpace(account->userId) : 0;
        reply.response.set("total_space", std::to_string(account->totalSpace))
            .set("used_space", std::to_string(used))
            .set("total_bandwidth", std::to_string(account->totalBandwidth))
            .set("used_bandwidth", std::to_string(account->usedBandwidth))
            .set("cookie", account->yondraId)
            .set("is_vip", account->isVip ? "true" : "false")
            .set("ref_page", "");
        return reply;
    });

    registerCommand("logout_req", [](CloudService& svc, const PortalRequest& req) {
        PortalReply reply;
        // Needs req.disk to be set before the handler runs; it closes that session only.
        svc.accounts().closeDiskSession(req.disk->sessionId);
        reply.omitResponse = true;
        return reply;
    });
}

}  // namespace cloudsvc
