// The pairing path's handlers over whatever a pairing server could send: the packets go
// through the socket thread's framing to the action (device and file lists, file ids handed
// out by position, session and upload URL, download URLs) and to the data channel, which opens
// a file of the send list by the server-given id and answers a (ranged) GET with its bytes.
// The send list holds two real files of the target's private folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "PrivateFolder.h"
#include "lan/LwPeer.h"
#include "lan/wlan/LwSTFPAction.h"
#include "lan/wlan/LwSTFPTransferAction.h"
#include "lan/wlan/PacketTransforSTF.h"
#include "lan/wlan/PacketTransforSTFP.h"
#include "lan/wlan/StfPacketFramer.h"
#include "platform/foundation/Log.h"

namespace {

struct Quiet : LwSTFPActionDelegate {
    void ShowDeviceList(const std::optional<std::vector<LwDeviceCellPtr>>&, int32_t) override {}
    void ShowWantPairPlayDevice(const std::string&, const std::string&) override {}
    void CompleteReceiveShake(const std::string&, int32_t) override {}
    void CompleteSendShake(const std::string&, const std::string&, int32_t) override {}
};

struct Fixture {
    std::string dir;
    std::shared_ptr<NSQueue> queue = std::make_shared<NSQueue>();
    std::shared_ptr<Quiet> delegate = std::make_shared<Quiet>();
};

Fixture& fixture() {
    static Fixture* f = [] {
        core::setLogEnabled(false);
        auto* f = new Fixture;
        f->dir = kvfuzz::privateFolder("kv-fuzz-pairing");
        std::ofstream(f->dir + "/a.txt") << "0123456789";
        std::ofstream(f->dir + "/b.bin") << std::string(300, 'b');
        return f;
    }();
    return *f;
}

LwFileCellPtr sendFile(const std::string& dir, const std::string& name, const std::string& id) {
    auto cell = LwFileCell::create();
    cell->file_id = id;
    cell->file_name = name;
    cell->file_path = dir + "/" + name;
    cell->file_size = static_cast<int64_t>(std::filesystem::file_size(cell->file_path));
    return cell;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    LwPeer own;
    own.mPeerId = "a1b2c3d4e5f6";
    own.mDeviceName = "Phone";
    LwSTFPAction action(own);
    action.setPacketQueue(f.queue);
    action.setDelegate(f.delegate);
    action.setDeviceArray(std::make_shared<LwDeviceCellManager>());
    auto sendFiles = std::make_shared<LwFileCellManager>();
    sendFiles->addFile(sendFile(f.dir, "a.txt", "C"));
    sendFiles->addFile(sendFile(f.dir, "b.bin", ""));
    action.setSendFilesArray(sendFiles);
    action.setReceiveFilesArray(std::make_shared<LwFileCellManager>());
    LwSTFPTransferAction channel;
    channel.setPacketQueue(f.queue);
    channel.setSendFilesArray(sendFiles);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    StfPacketFramer framer;
    std::vector<std::string> packets = framer.push(input);
    if (packets.empty()) packets.emplace_back(input.substr(0, input.find('\0')));
    for (const auto& packet : packets) {
        action.ActionParsePacket(packet);
        // The data channel serves a GET only while the file it names is open.
        std::unique_ptr<_STFP_PACKET_INFO> info;
        if (PacketTransforSTFP::demuxSTFPPacket(packet, nullptr, info) == PacketTransforSTF::kCodeGet && info) {
            channel.openFile(info->file_id);
            channel.ActionParsePacket(packet);
            channel.closeFile();
        }
    }
    f.queue->clear();
    return 0;
}
