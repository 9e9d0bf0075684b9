/*
 * Static helpers without state of their own: they read session ids from the shared CkFeedBox,
 * write into the loader they are given, and pick an endpoint from the path prefix.
 */
#include "cloud/protocol/CkProtocolAdapter.h"

#include "cloud/loader/CkUrlLoader.h"
#include "cloud/protocol/CkFeedBox.h"
#include "cloud/protocol/CkHosts.h"

namespace cloud {

void CkProtocolAdapter::adapteDefaultCookies(CkUrlLoader& loader) {
    auto& box = CkFeedBox::instance();
    if (auto yondra = box.getYondraId()) loader.addCookieWithKey(std::string("yondraid"), yondra);
    if (auto session = box.getSessionId()) loader.addCookieWithKey(std::string("sessionid"), session);
}

void CkProtocolAdapter::adapteCommonUrlArguments(CkUrlLoader& loader) {
    loader.addArgWithKey(std::string("type"), std::string("ipad"));
}

// Searching backwards from position 0 can match only at the start: "/_auto_sync_/a" gives false,
// "/b/_auto_sync_" gives true.
bool CkProtocolAdapter::isNetDiskPath(const std::string& path) { return path.rfind("/_auto_sync_", 0) != 0; }

std::string CkProtocolAdapter::getUrlByPath(const std::string& path) {
    if (!isNetDiskPath(path)) return CkHosts::portalHost() + "/wireless_interface_vantrel?encrypt=1";
    return CkHosts::portalHost() + "/wireless_interface_netdisk?encrypt=1";
}

}  // namespace cloud
