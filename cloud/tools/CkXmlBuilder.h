#pragma once
// The XML escape used by the cloud command writers; the same escape as Util::stringByEscape.
#include <string>
#include <string_view>

namespace cloud {

class CkXmlBuilder {
public:
    static std::string stringForEscape(std::string_view text);
};

}  // namespace cloud
