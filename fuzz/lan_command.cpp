// LAN command documents from peers: parsed into peers and offers without throwing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PrivateFolder.h"
#include "lan/processor/LwProcessorParser.h"
#include "platform/foundation/AppHome.h"

// Gives the same bytes to the request and the response parser, and aborts when a type 2 request
// with a group lists a file whose path contains a slash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs on the first input only, before either parser is called.
    static bool once = [] {
        setenv("KALVERNO_LOG", "0", 1);
        core::AppHome::setPath(kvfuzz::privateFolder("kv-fuzz-lan-command"));
        return true;
    }();
    (void)once;
    core::Bytes bytes(data, data + size);
    auto a = LwProcessorParser::parseRequestXml(bytes, "");
    auto b = LwProcessorParser::parseReponseXml(bytes, "");
    if (a->mType == 2 && a->group()) {
        for (const auto& f : a->group()->mFileList) {
            if (f->mFilePath.find('/') != std::string::npos) abort();
        }
    }
    (void)b;
    return 0;
}
