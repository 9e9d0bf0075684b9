// The XML-to-dictionary reader on arbitrary bytes: cloud replies and LAN command texts come
// from the network. A result must be an object (or null on failure) that serialises cleanly.
#include <cstdint>
#include <cstdlib>

#include "cloud/tools/XMLParser.h"
#include "platform/foundation/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        core::setLogEnabled(false);
        return true;
    }();
    (void)quiet;
    cloud::XMLParser::Error error;
    core::Value v = cloud::XMLParser::dictionaryForXMLData(data, size, &error);
    if (v.is_null()) {
        if (error.code == 0) std::abort();  // a failure always tells why
        return 0;
    }
    if (!v.is_object()) std::abort();
    (void)v.dump();  // every text is valid UTF-8
    return 0;
}
