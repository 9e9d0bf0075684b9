// Discovery datagrams from anyone on the network: the parser and the receiver's handling.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lan/http/ssdp/OvSsdpServer.h"
#include "lan/http/ssdp/PacketTransfor.h"
#include "lan/http/ssdp/TransforTool.h"
#include "platform/foundation/RunLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::shared_ptr<OvSsdpServer> server = [] {
        auto s = std::make_shared<OvSsdpServer>();
        _COOKIE own;
        std::memset(&own, 0, sizeof own);
        std::strcpy(own.peer_id, "00aa00aa00aa");
        std::strcpy(own.kv_ip, "10.0.0.2");
        s->initwithCookie(own);
        return s;
    }();
    // A datagram is at most 1024 bytes, read into a zeroed buffer of 1025.
    char buf[1025] = {};
    size_t n = size < 1024 ? size : 1024;
    std::memcpy(buf, data, n);

    PacketTransfor p;
    _PACKET_INFO info;
    std::memset(&info, 0, sizeof info);
    p.demuxPacket(buf, &info);
    if (info.location_ip[15] != '\0' || info.cookie.peer_id[19] != '\0' || info.cookie.device_name[59] != '\0') abort();
    (void)TransforTool::findContentLength(buf);
    (void)TransforTool::getHeadValueByKey(buf, "NOTIFY");

    server->handleDatagram(buf, "127.0.0.1");
    // Replies to M-SEARCH are queued for the main loop: drop them, nothing leaves this process.
    core::RunLoop::main().clearForTesting();
    return 0;
}
