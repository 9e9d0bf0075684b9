#pragma once
// The device's own facts as the LAN engine announces them and the screens show them: the
// device name, the IPv4 address and the interface it came from, the MAC-based LAN peer id, four
// device preferences in the user defaults, the text of a byte count, content identifier texts,
// and the reversible scrambler the settings store keeps the saved password with.
//
// The address lookup, the peer id and the device name read the system at each call; the lookup
// also rebuilds the interface table and the Wi-Fi type, which later calls read, so run lookups
// on one thread (the main thread, where discovery starts). The preferences may be used from any
// thread. The Wi-Fi and hotspot interface names are the settings of core::DeviceFacts.
//
// The scrambler is an XOR with a fixed key: it hides a text from a casual look, nothing more.
// Its key is the setting "common.scrambler_key" (24 bytes; a shorter text repeats, a longer
// one is cut); what was scrambled with one key reads back only with the same key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Bytes.h"

class kv_common {
public:
    // -1 for an empty text (nothing stored); else stores it, writes the defaults out, 0.
    static int setNickName(std::string_view name);
    static int setVibrateType(std::string_view value);
    static int setTransferType(std::string_view value);
    static int setTransferFinishType(std::string_view value);
    static std::optional<std::string> getNickName();
    static std::optional<std::string> getVibrateType();
    static std::optional<std::string> getTransferType();
    static std::optional<std::string> getTransferFinishType();

    // "1023B", "1.4KB", "1023.9KB", "1.0MB" ... "PB", truncated to one decimal; nullopt from 1024^6.
    static std::optional<std::string> formatFileSizeToString(uint64_t bytes);

    // Content identifiers as 40 upper-case hexadecimal digits.
    static std::string getCidByNSData(const core::Bytes& data);
    static std::optional<std::string> getCidWithFilePath(const std::string& path);

    // The scrambler: two upper-case hex digits per byte; nullopt for an empty text.
    static std::optional<std::string> encryptCString(std::string_view text);
    // Its reverse: non-hex characters skipped, a lone last digit is a high nibble; nullopt when
    // no byte results. The text ends at the first zero byte, as a C reader would see it.
    static std::optional<std::string> decryptCString(std::string_view hex);

    // 1 when the last address lookup took the hotspot interface's address, else 0.
    static int getWifiType();
    // The LAN peer id: the Wi-Fi interface's MAC as 12 lower-case hex digits, or nullopt.
    static std::optional<std::string> getPeerId();
    static std::optional<std::string> getPeerIdStr();
    // Runs the address lookup: the Wi-Fi interface's address, else the hotspot's (Wi-Fi type 1),
    // else the second entry of the table (the first is normally loopback), else nullopt.
    static std::optional<std::string> getIPAdress();
    // The system's name of the device, UTF-8, at most 1023 bytes.
    static std::string getDevName();

    // The instance form holds one text; nothing in the system makes one.
    static kv_common init() { return kv_common(); }
    const std::string& cidString() const { return mCidString; }
    void setCidString(std::string cid) { mCidString = std::move(cid); }

    static constexpr const char* kDefaultScramblerKey = "Kalverno-Scrambler-Key24";

private:
    std::string mCidString;
};

// The table of the last address lookup: interface name (cut at ":") and dotted address.
struct kv_if_entry {
    std::string name;
    std::string address;
};

// The plain functions behind kv_common's operations.
std::optional<std::string> macaddress();
void GetIPAddresses();
void FreeAddresses();
std::optional<std::string> deviceIPAdress();
std::string iPhoneDeviceName();
std::vector<kv_if_entry> kv_interface_table();
