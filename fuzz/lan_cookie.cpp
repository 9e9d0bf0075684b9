// The "Cookie" header of LAN requests and responses, and the Base64 it carries.
#include <cstdint>
#include <string>

#include "lan/processor/HTTPTools.h"
#include "lan/processor/LwPeerInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto peer = LwPeerInfo::createPeerFromCookies(text);
    if (peer && peer->mPeerId.empty()) __builtin_trap();
    (void)HTTPTools::cookieWithString(text);
    core::Bytes decoded = HTTPTools::base64DataFromString(text);
    // What the writer makes, the reader gives back.
    if (HTTPTools::base64DataFromString(HTTPTools::base64StringFromData(decoded)) != decoded) __builtin_trap();
    return 0;
}
