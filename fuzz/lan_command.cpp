// LAN command documents from peers: parsed into peers and offers without throwing.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "lan/processor/LwProcessorParser.h"
#include "platform/foundation/AppHome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        setenv("KALVERNO_LOG", "0", 1);
        std::string home = std::filesystem::temp_directory_path() / ("kv-fuzz-lan-command-" + std::to_string(getpid()));
        core::AppHome::setPath(home);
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
