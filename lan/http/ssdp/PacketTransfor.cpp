/*
 * Turns the device record into discovery datagrams and parses received ones. For sending, setCook
 * fills cookie and packetText renders it; muxPacket does the same into a caller's buffer. For
 * receiving, demuxPacket writes into the caller's _PACKET_INFO and sets mOverlong, leaving cookie
 * untouched. The device name is Base64 in cookie and on the wire, but decoded in the parsed
 * result. The ssdp helpers keep each copied field within its width and terminated.
 */
#include "lan/http/ssdp/PacketTransfor.h"

#include <cstdio>
#include <cstring>

#include "common/kv_base64.h"
#include "lan/http/ssdp/TransforTool.h"

namespace ssdp {

// Cuts what does not fit and always leaves room for the terminator: with width 16, a source of 20
// bytes gives 15 bytes and a zero at index 15. A width of 0 writes nothing.
void copyField(char* field, size_t width, const char* src, size_t srcLength) {
    if (width == 0) return;
    size_t n = srcLength < width - 1 ? srcLength : width - 1;
    if (src != nullptr && n > 0) std::memmove(field, src, n);
    field[n] = '\0';
}

// Returns a byte count and changes nothing. With max 59 and three-byte characters, byte 59 is the
// last of the 20th character, so n steps back to 57 and 19 whole characters remain. Reading
// text[max] is within the text because length is greater than max here.
size_t utf8Prefix(const char* text, size_t length, size_t max) {
    if (length <= max) return length;
    size_t n = max;
    // Step back over continuation bytes so that no character is cut in two.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace ssdp

namespace {

const char kCrLf[] = "\r\n";

// The value of key inside the SERVER-DESC text: between the first "=" after the key and the
// next ";". Empty when the key, the "=" or the ";" is missing.
std::string descValue(const char* text, int descOffset, const char* key) {
    int at = TransforTool::getNextOffsetByKey(text, key, descOffset);
    if (at < 0) return {};
    const char* eq = std::strchr(text + at + std::strlen(key), '=');
    if (eq == nullptr) return {};
    // Because the ";" is required, a value cut off at the end of a datagram reads as empty, not as
    // a shortened value.
    const char* semi = std::strchr(eq + 1, ';');
    if (semi == nullptr) return {};
    // Only the first "=" separates, so Base64 padding survives: "device_name=QWI=;" gives "QWI=".
    return std::string(eq + 1, static_cast<size_t>(semi - eq - 1));
}

}  // namespace

PacketTransfor::PacketTransfor() {
    std::memset(&cookie, 0, sizeof cookie);
    std::memset(&revcookie, 0, sizeof revcookie);
}

std::string PacketTransfor::locationLine() const {
    return std::string("LOCATION: http://") + cookie.kv_ip + ":" + cookie.kv_port + "/" + "ov_server_info" + kCrLf;
}

std::string PacketTransfor::serverDescLine() const {
    char line[512];
    // A longer line is cut at 511 characters. The line end is added afterwards, so it is never
    // what gets lost.
    std::snprintf(line, sizeof line,
                  "SERVER-DESC: server_type=%s; ip=%s; kv_port=%s; kv_auth=%s; peer_id=%s; device_name=%s; os_version=%s; "
                  "sw_version=%s;product_id=%s;",
                  cookie.server_type, cookie.kv_ip, cookie.kv_port, cookie.kv_auth, cookie.peer_id, cookie.device_name,
                  cookie.os_version, cookie.sw_version, "25");
    return std::string(line) + kCrLf;
}

// Types 1 to 4 are alive, byebye, search and reply; another type gives an empty string. The reply
// has no NTS line, and demuxPacket recognises it by that. HOST is fixed text: where the datagram
// really goes is up to the caller.
std::string PacketTransfor::packetText(int type) {
    const std::string host = std::string("HOST: ") + "239.255.255.250:2012" + kCrLf;
    const std::string st = std::string("ST: ") + "ovwx_share:1" + kCrLf;
    switch (type) {
        case 1:
            return std::string("NOTIFY * HTTP/1.1") + kCrLf + host + "CACHE-CONTROL: " + "max-age=900" + kCrLf +
                   locationLine() + "NTS: " + "alive" + kCrLf + st + serverDescLine() + kCrLf;
        case 2:
            return std::string("NOTIFY * HTTP/1.1") + kCrLf + host + locationLine() + "NTS: " + "byebye" + kCrLf + st +
                   serverDescLine() + kCrLf;
        case 3:
            return std::string("M-SEARCH * HTTP/1.1") + kCrLf + host + "NTS: " + "discover" + kCrLf + "MX: " + "6" + kCrLf +
                   st + locationLine() + kCrLf;
        case 4:
            return std::string("HTTP/1.1 200 OK") + kCrLf + "CACHE-CONTROL: " + "max-age=180" + kCrLf + locationLine() +
                   serverDescLine() + st + kCrLf + kCrLf;
        default:
            return {};
    }
}

namespace {
// buf must hold 1024 bytes: up to 1023 of text and the terminator. Longer text is cut, and the
// result is still 0.
int writeInto(char* buf, const std::string& text) {
    if (buf == nullptr) return 1;
    size_t n = text.size() < 1023 ? text.size() : 1023;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return 0;
}
}  // namespace

int PacketTransfor::muxPacket(char* buf, int type) {
    switch (type) {
        case 1: return muxSSDPOnlinePacket(buf);
        case 2: return muxSSDPOfflinePacket(buf);
        case 3: return muxSSDPRequestPacket(buf);
        case 4: return muxSSDPResponsePacket(buf);
        default: return 1;
    }
}

int PacketTransfor::muxSSDPOnlinePacket(char* buf) { return writeInto(buf, packetText(1)); }
int PacketTransfor::muxSSDPOfflinePacket(char* buf) { return writeInto(buf, packetText(2)); }
int PacketTransfor::muxSSDPRequestPacket(char* buf) { return writeInto(buf, packetText(3)); }
int PacketTransfor::muxSSDPResponsePacket(char* buf) { return writeInto(buf, packetText(4)); }

// Returns 1 only when info is null. A missing header is no error and leaves its fields as they
// were, so callers zero info first. mOverlong describes the latest call only.
int PacketTransfor::demuxPacket(const char* text, _PACKET_INFO* info) {
    if (info == nullptr) return 1;
    mOverlong = false;
    if (text == nullptr) return 0;

    int nts = TransforTool::getValueByKey(text, "NTS: ");
    if (nts < 0) {
        info->kind = 3;
        info->nts = 0;
    } else if (std::strncmp(text + nts, "alive", 5) == 0) {
        info->kind = 0;
        info->nts = 1;
    } else if (std::strncmp(text + nts, "byebye", 6) == 0) {
        info->kind = 1;
        info->nts = 2;
    } else if (std::strncmp(text + nts, "discover", 8) == 0) {
        info->kind = 2;
        info->nts = 3;
    }

    int loc = TransforTool::getValueByKey(text, "LOCATION: http://");
    if (loc >= 0) {
        const char* start = text + loc;
        const char* colon = std::strchr(start, ':');
        if (colon != nullptr) {
            ssdp::copyField(info->location_ip, start, static_cast<size_t>(colon - start));
            const char* slash = std::strchr(colon + 1, '/');
            size_t n = slash ? static_cast<size_t>(slash - colon - 1) : std::strlen(colon + 1);
            ssdp::copyField(info->location_port, colon + 1, n);
        }
    }

    int desc = TransforTool::getValueByKey(text, "SERVER-DESC: ");
    if (desc >= 0) {
        _COOKIE& c = info->cookie;
        auto put = [&](char* field, size_t width, const char* key) {
            std::string v = descValue(text, desc, key);
            ssdp::copyField(field, width, v.data(), v.size());
            return v.size();
        };
        put(c.server_type, sizeof c.server_type, "server_type");
        put(c.kv_ip, sizeof c.kv_ip, "ip");
        put(c.kv_port, sizeof c.kv_port, "kv_port");
        put(c.kv_auth, sizeof c.kv_auth, "kv_auth");
        // put returns the length before cutting, so an id that lost characters is noticed. Two
        // long ids with the same beginning would otherwise become one peer.
        if (put(c.peer_id, sizeof c.peer_id, "peer_id") >= sizeof c.peer_id) mOverlong = true;
        put(c.product_id, sizeof c.product_id, "product_id");
        std::string name = descValue(text, desc, "device_name");
        // The limit protects the buffer below: 1023 characters are at most 256 groups of 4, which
        // decode to no more than 768 bytes.
        if (!name.empty() && name.size() < 1024) {
            unsigned char decoded[768 + 4] = {};
            int outLength = 0;
            if (kv_base64_decode(name.c_str(), decoded, &outLength) == 0) {
                size_t n = outLength > 0 ? static_cast<size_t>(outLength - 1) : 0;
                // The name ends at its first zero byte if that comes before outLength - 1. The
                // next step shortens it to the field at a character boundary.
                n = std::strlen(reinterpret_cast<char*>(decoded)) < n ? std::strlen(reinterpret_cast<char*>(decoded)) : n;
                n = ssdp::utf8Prefix(reinterpret_cast<char*>(decoded), n, sizeof c.device_name - 1);
                ssdp::copyField(c.device_name, reinterpret_cast<char*>(decoded), n);
            }
        }
        put(c.os_version, sizeof c.os_version, "os_version");
        put(c.sw_version, sizeof c.sw_version, "sw_version");
    }
    return 0;
}

// Copies the fields one by one and leaves out product_id, which OvSsdpServer::initwithCookie
// relies on. strnlen stops at the field's width, so a source without a terminator is not read past
// its end.
int PacketTransfor::setCook(const _COOKIE* c) {
    if (c == nullptr) return 1;
    ssdp::copyField(cookie.server_type, c->server_type, strnlen(c->server_type, sizeof c->server_type));
    ssdp::copyField(cookie.kv_ip, c->kv_ip, strnlen(c->kv_ip, sizeof c->kv_ip));
    ssdp::copyField(cookie.kv_port, c->kv_port, strnlen(c->kv_port, sizeof c->kv_port));
    ssdp::copyField(cookie.kv_auth, c->kv_auth, strnlen(c->kv_auth, sizeof c->kv_auth));
    ssdp::copyField(cookie.peer_id, c->peer_id, strnlen(c->peer_id, sizeof c->peer_id));
    ssdp::copyField(cookie.device_name, c->device_name, strnlen(c->device_name, sizeof c->device_name));
    ssdp::copyField(cookie.os_version, c->os_version, strnlen(c->os_version, sizeof c->os_version));
    ssdp::copyField(cookie.sw_version, c->sw_version, strnlen(c->sw_version, sizeof c->sw_version));
    cookie.wifi_type = c->wifi_type;
    return 0;
}

// Holds only where a reply goes: sendSsdpInfoRequest reads it, and packetText does not put it in
// the text.
int PacketTransfor::setRevCookie(_REVCOOKIE rev) {
    std::memset(&revcookie, 0, sizeof revcookie);
    ssdp::copyField(revcookie.kv_ip, rev.kv_ip, strnlen(rev.kv_ip, sizeof rev.kv_ip));
    ssdp::copyField(revcookie.kv_port, rev.kv_port, strnlen(rev.kv_port, sizeof rev.kv_port));
    return 0;
}

void PacketTransfor::upDataDevName(const char* name) {
    if (name == nullptr) return;
    // The name must already be Base64, since serverDescLine writes this field as it stands.
    ssdp::copyField(cookie.device_name, name, std::strlen(name));
}
