// settings.json in the app home, whatever it holds: every lookup answers a text, nothing or
// (for numbers) the caller's default, and never throws. The file sits in a private home,
// removed at exit.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PrivateFolder.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& dir = []() -> const std::string& {
        const std::string& d = kvfuzz::privateFolder("kv-fuzz-settings");
        core::AppHome::setPath(d);
        return d;
    }();
    {
        std::ofstream out(dir + "/settings.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto& settings = core::Settings::instance();
    for (const char* key : {"lan.http.port", "cloud.host", "lan.ssdp.port", "", "a"}) {
        (void)settings.find(key);
        (void)settings.get(key, "default");
        (void)settings.getInt(key, -7);
    }
    return 0;
}
