#pragma once
// What every HTTP request of the cloud client carries: the default cookies ("yondraid" and
// "sessionid" while the session has them) and the common argument "type" = "ipad"; and the
// portal endpoint for a cloud path.
#include <string>

namespace cloud {

class CkUrlLoader;

class CkProtocolAdapter {
public:
    static void adapteDefaultCookies(CkUrlLoader& loader);
    static void adapteCommonUrlArguments(CkUrlLoader& loader);
    static bool isNetDiskPath(const std::string& path);
    static std::string getUrlByPath(const std::string& path);
};

}  // namespace cloud
