/*
 * Escapes text for XML by handing it to Util::stringByEscape.
 */
#include "cloud/tools/CkXmlBuilder.h"

#include "cloud/tools/Util.h"

namespace cloud {

std::string CkXmlBuilder::stringForEscape(std::string_view text) { return Util::stringByEscape(text); }

}  // namespace cloud
