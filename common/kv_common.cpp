/*
 * Gathers device facts, stored preferences, content identifiers and a reversible text scrambler
 * behind static calls. The preferences go straight to the user defaults, and the scrambler fetches
 * its key from the settings at each use. An address lookup clears the interface table, refills it
 * from the system and then picks an entry. The table and the Wi-Fi type are shared state under one
 * mutex, which is released between those steps, so two lookups at once could mix.
 */
#include "common/kv_common.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/kv_cid.h"
#include "platform/foundation/DeviceFacts.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr size_t kMaxInterfaces = 256;
constexpr size_t kMaxNameBytes = 16;

std::mutex gTableMutex;
std::vector<kv_if_entry> gTable;
int gWifiType = 0;

// An empty value leaves the earlier one in place, so a preference cannot be cleared this way.
int store(const char* key, std::string_view value) {
    if (value.empty()) return -1;
    auto& defaults = core::UserDefaults::standard();
    defaults.setString(key, std::string(value));
    defaults.synchronize();
    return 0;
}

std::optional<std::string> load(const char* key) { return core::UserDefaults::standard().stringForKey(key); }

std::string scramblerKey() {
    std::string key = core::Settings::instance().get("common.scrambler_key", kv_common::kDefaultScramblerKey);
    // An empty key would keep the loop below from ending, since appending it adds nothing.
    if (key.empty()) key = kv_common::kDefaultScramblerKey;
    std::string out;
    while (out.size() < 24) out += key;
    // A 10-byte key is repeated to 30 bytes and cut here to 24, the period that both scrambler
    // directions use.
    out.resize(24);
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// kv_str2hex writes no terminating zero. The cleared 41st character supplies it, and the capacity
// of 40 keeps it untouched; more than 20 bytes would be cut.
std::string toHex(const uint8_t* bytes, int count) {
    char out[41] = {0};
    kv_str2hex(bytes, count, out, 40);
    return out;
}

}  // namespace

int kv_common::setNickName(std::string_view name) { return store("userDevNickName", name); }
int kv_common::setVibrateType(std::string_view value) { return store("userVibrateTypeName", value); }
int kv_common::setTransferType(std::string_view value) { return store("userTransferTypeName", value); }
int kv_common::setTransferFinishType(std::string_view value) { return store("userTransferFinishTypeName", value); }
std::optional<std::string> kv_common::getNickName() { return load("userDevNickName"); }
std::optional<std::string> kv_common::getVibrateType() { return load("userVibrateTypeName"); }
std::optional<std::string> kv_common::getTransferType() { return load("userTransferTypeName"); }
std::optional<std::string> kv_common::getTransferFinishType() { return load("userTransferFinishTypeName"); }

std::optional<std::string> kv_common::formatFileSizeToString(uint64_t bytes) {
    char text[64];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%dB", static_cast<int>(bytes));
        return std::string(text);
    }
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
    const double x = static_cast<double>(bytes);
    double unit = 1024.0;
    for (const char* name : kUnits) {
        // Each unit covers values below 1024 of itself, so 1048575 bytes are still KB. Truncation
        // shows them as 1023.9KB, where rounding would print 1024.0KB. From 1024^6 no unit fits
        // and the loop runs out.
        if (x < unit * 1024.0) {
            // Truncated, not rounded: 1535 bytes read 1.4KB.
            const double shown = std::floor(x / unit * 10.0) / 10.0;
            std::snprintf(text, sizeof text, "%.1f%s", shown, name);
            return std::string(text);
        }
        unit *= 1024.0;
    }
    return std::nullopt;
}

std::string kv_common::getCidByNSData(const core::Bytes& data) {
    uint8_t cid[20] = {0};
    kv_calc_buf_cid(data.data(), static_cast<uint32_t>(data.size()), cid);
    return toHex(cid, 20);
}

std::optional<std::string> kv_common::getCidWithFilePath(const std::string& path) {
    uint8_t cid[20] = {0};
    // The separate error codes collapse here: a missing file, an empty one and a failed read look
    // the same to the caller.
    if (kv_calc_file_cid(path.c_str(), cid) != 0) return std::nullopt;
    return toHex(cid, 20);
}

std::optional<std::string> kv_common::encryptCString(std::string_view text) {
    // A C text ends at its first zero byte.
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return std::nullopt;
    static const char kDigits[] = "0123456789ABCDEF";
    const std::string key = scramblerKey();
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        // A text byte 41 under a key byte 20 becomes 61. A byte equal to its key byte becomes 00,
        // which the hex form carries without ending the text.
        const auto b = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^ static_cast<uint8_t>(key[i % 24]));
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

std::optional<std::string> kv_common::decryptCString(std::string_view hex) {
    hex = hex.substr(0, hex.find('\0'));
    std::string bytes;
    int high = -1;
    // Pairs are formed from the hex digits alone, whatever stands between them: "4 1-6" gives the
    // bytes 41 and 60.
    for (char c : hex) {
        const int v = hexValue(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) bytes.push_back(static_cast<char>(high * 16));
    if (bytes.empty()) return std::nullopt;
    const std::string key = scramblerKey();
    // The key must be applied before the cut at a zero byte, because a scrambled zero is an
    // ordinary character that matched its key byte. If the first byte comes out as zero, the
    // result is an empty text, not nullopt.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(bytes[k] ^ key[k % 24]);
    return bytes.substr(0, bytes.find('\0'));
}

// Reports what the last lookup left behind and starts none itself; before the first lookup it is
// 0.
int kv_common::getWifiType() {
    std::lock_guard<std::mutex> lock(gTableMutex);
    return gWifiType;
}

std::optional<std::string> kv_common::getPeerId() { return macaddress(); }
std::optional<std::string> kv_common::getPeerIdStr() { return macaddress(); }
std::optional<std::string> kv_common::getIPAdress() { return deviceIPAdress(); }
std::string kv_common::getDevName() { return iPhoneDeviceName(); }

std::optional<std::string> macaddress() {
    using core::DeviceFacts;
    DeviceFacts::MacError error = DeviceFacts::MacError::None;
    auto mac = DeviceFacts::macAddress(DeviceFacts::wifiInterfaceName(), &error);
    if (!mac) {
        switch (error) {
            case DeviceFacts::MacError::NoInterface: KV_LOG("Error: if_nametoindex error"); break;
            case DeviceFacts::MacError::ReadFailed: KV_LOG("Error: sysctl, take 1"); break;
            default: KV_LOG("Error: sysctl, take 2"); break;
        }
        return std::nullopt;
    }
    char text[13];
    // Two digits per byte keep the leading zeros, so the id has a fixed length of 12 and fits the
    // 13-character buffer with its zero.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", (*mac)[0], (*mac)[1], (*mac)[2], (*mac)[3],
                  (*mac)[4], (*mac)[5]);
    return std::string(text);
}

void FreeAddresses() {
    std::lock_guard<std::mutex> lock(gTableMutex);
    gTable.clear();
    gWifiType = 0;
}

// The new table is built without the lock and swapped in whole, so a reader sees no half-filled
// one. When the system query fails, the present table stays as it is.
void GetIPAddresses() {
    std::string error;
    auto config = core::DeviceFacts::ipv4Configuration(&error);
    if (!config) {
        KV_LOG("%s", error.c_str());
        return;
    }
    std::vector<kv_if_entry> table;
    std::string previous;
    bool first = true;
    for (auto& entry : *config) {
        if (table.size() >= kMaxInterfaces) break;
        // An alias such as "en0:1" counts as "en0".
        std::string name = entry.name.substr(0, entry.name.find(':'));
        if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
        // Only the first address of an interface counts.
        const bool repeat = !first && name == previous;
        first = false;
        // The name is remembered even when the entry is skipped, so an interface whose first
        // address is down is not represented by a later one. Only neighbours are compared, which
        // relies on the addresses of one interface standing together.
        previous = name;
        if (repeat || !entry.up) continue;
        table.push_back({name, entry.address});
    }
    std::lock_guard<std::mutex> lock(gTableMutex);
    gTable = std::move(table);
}

std::optional<std::string> deviceIPAdress() {
    // Clearing first also resets the Wi-Fi type, so a hotspot found earlier does not linger, and a
    // failed query leaves an empty table instead of old addresses.
    FreeAddresses();
    GetIPAddresses();
    const std::string wifi = core::DeviceFacts::wifiInterfaceName();
    const std::string hotspot = core::DeviceFacts::hotspotInterfaceName();
    // Taken only now because the two calls above lock the same mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(gTableMutex);
    if (!wifi.empty()) {
        for (auto& e : gTable)
            if (e.name == wifi) return e.address;
    }
    if (!hotspot.empty()) {
        for (auto& e : gTable) {
            if (e.name == hotspot) {
                gWifiType = 1;
                return e.address;
            }
        }
    }
    // With neither interface found, a lone entry is not used, since it is normally loopback.
    if (gTable.size() < 2) return std::nullopt;
    return gTable[1].address;
}

std::string iPhoneDeviceName() { return core::DeviceFacts::deviceName(); }

// Returns a copy, so the caller can walk it without the lock while a new lookup replaces the
// table.
std::vector<kv_if_entry> kv_interface_table() {
    std::lock_guard<std::mutex> lock(gTableMutex);
    return gTable;
}
