// DeviceFacts: the name (SSID) of the Wi-Fi network the machine is joined to, asked of the
// kernel's nl80211 family.
#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>
#include <unistd.h>

#include <string>

#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/Settings.h"

namespace core {
namespace {

struct Answer {
    std::string ssid;
    bool found = false;
};

int onInterface(nl_msg* msg, void* arg) {
    auto* answer = static_cast<Answer*>(arg);
    auto* head = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr* attrs[NL80211_ATTR_MAX + 1] = {};
    if (nla_parse(attrs, NL80211_ATTR_MAX, genlmsg_attrdata(head, 0), genlmsg_attrlen(head, 0), nullptr) != 0)
        return NL_SKIP;
    if (nlattr* ssid = attrs[NL80211_ATTR_SSID]) {
        const int len = nla_len(ssid);
        // An SSID is at most 32 bytes of any value; it is shown as the bytes it is.
        if (len > 0 && len <= 32) {
            answer->ssid.assign(static_cast<const char*>(nla_data(ssid)), size_t(len));
            answer->found = true;
        }
    }
    return NL_SKIP;
}

// The SSID that nl80211 reports for an interface, or nothing when it reports none (not
// connected, no nl80211, no such interface).
std::string askNl80211(unsigned ifindex) {
    Answer answer;
    nl_sock* sock = nl_socket_alloc();
    if (!sock) return "";
    if (genl_connect(sock) == 0) {
        const int family = genl_ctrl_resolve(sock, "nl80211");
        nl_msg* msg = family >= 0 ? nlmsg_alloc() : nullptr;
        if (msg && genlmsg_put(msg, NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, 0, NL80211_CMD_GET_INTERFACE, 0) &&
            nla_put_u32(msg, NL80211_ATTR_IFINDEX, ifindex) == 0) {
            nl_socket_modify_cb(sock, NL_CB_VALID, NL_CB_CUSTOM, onInterface, &answer);
            if (nl_send_auto(sock, msg) >= 0) nl_recvmsgs_default(sock);
        }
        if (msg) nlmsg_free(msg);
    }
    nl_socket_free(sock);
    return answer.found ? answer.ssid : "";
}

}  // namespace

bool DeviceFacts::isWirelessInterface(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    const std::string base = "/sys/class/net/" + name;
    return access((base + "/wireless").c_str(), F_OK) == 0 || access((base + "/phy80211").c_str(), F_OK) == 0;
}

std::string DeviceFacts::wifiNetworkName() {
    const std::string name = wifiInterfaceName();
    if (isWirelessInterface(name)) {
        if (unsigned index = if_nametoindex(name.c_str())) {
            std::string ssid = askNl80211(index);
            if (!ssid.empty()) return ssid;
        }
    }
    return Settings::instance().get("device.wifi_name", "");
}

}  // namespace core
