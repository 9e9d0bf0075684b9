#pragma once
// The fixed-size records of discovery: the device record that fills and receives datagrams,
// a reply address, and one parsed datagram. Every text field is a zero-terminated byte string
// inside its array; writers never let a value overflow its field or lose its terminating zero.
#include <cstdint>

struct _COOKIE {
    char server_type[20];
    char kv_ip[16];
    char kv_port[8];
    char kv_auth[4];
    char peer_id[20];
    char device_name[60];
    char os_version[20];
    char sw_version[10];
    char product_id[10];
    int32_t wifi_type;
};

struct _REVCOOKIE {
    char kv_ip[16];
    char kv_port[8];
};

struct _PACKET_INFO {
    int32_t kind;  // 0 alive, 1 byebye, 2 discover, 3 reply (no NTS line)
    char location_ip[16];
    char location_port[8];
    int32_t nts;  // 1 alive, 2 byebye, 3 discover, 0 no NTS line
    _COOKIE cookie;
};

static_assert(sizeof(_COOKIE) == 172, "the device record is 172 bytes");
static_assert(sizeof(_REVCOOKIE) == 24, "a reply address is 24 bytes");
static_assert(sizeof(_PACKET_INFO) == 204, "a parsed datagram is 204 bytes");

namespace ssdp {

// Copies at most width-1 bytes of src (up to its end) into the field and zero-terminates it.
void copyField(char* field, size_t width, const char* src, size_t srcLength);
template <size_t N>
void copyField(char (&field)[N], const char* src, size_t srcLength) {
    copyField(field, N, src, srcLength);
}
// The length of the longest prefix of at most max bytes that ends on a UTF-8 character boundary.
size_t utf8Prefix(const char* text, size_t length, size_t max);

}  // namespace ssdp
