#pragma once
// TransitManage: records a transfer made through the cloud relay in the local transfer database
// as a finished task (type 5 for files this phone sent through the relay, 6 for files it
// received), so that the conversation and the history list it, and sends one usage report per
// file. The task is never handed to the LAN engine. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lan/task/LwToken.h"

class LwDevice;

class TransitManage {
public:
    static constexpr int32_t kRelaySent = 5;
    static constexpr int32_t kRelayReceived = 6;
    // Records the files as one finished task with the device; nothing without a device or files.
    // Answers the task id (empty when nothing was recorded).
    static std::string transitFiles(const std::vector<std::string>& paths, const std::shared_ptr<LwDevice>& device,
                                    int32_t type);
    // A task id for the peer that no stored task holds yet. Ids are drawn from the second and
    // 0-999 at random, so two tasks recorded within one second could otherwise share one and
    // mix their files.
    static LwToken freshStoredToken(const std::string& peerId);
    static void sendFileWithBoxFileListReport(const std::vector<std::string>& paths,
                                              const std::shared_ptr<LwDevice>& device, int32_t type);
};
