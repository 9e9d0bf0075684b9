#pragma once
// KVUsageReport: the reports to the statistics service: one online report at start and one
// report per file moved. Each is one GET whose query carries everything; the answer is not read
// and nothing is retried. Reports go only to the host of the setting "stats.host" (a base URL
// such as "http://stats.example:8080"); with the setting empty (the default) nothing is sent.
// Every value in the query is percent-encoded. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LwTaskInfo;

class KVUsageReport {
public:
    static constexpr const char* kHostSetting = "stats.host";
    static constexpr const char* kOnlineAction = "vexmor_base_online";
    static constexpr const char* kFileAction = "vexmor_base_action_25_v";

    // The own device's discovery record: peer id, system version and application version (empty
    // texts when discovery has no record yet).
    struct LocalRecord {
        std::string peerId, osVersion, swVersion;
    };
    static LocalRecord localRecord();

    // What one file report says, apart from the own device's record.
    struct FileReport {
        int32_t action = 0;          // u5
        int32_t errCode = 0;         // u6
        std::string extension;       // u7
        int64_t size = 0;            // u8
        int64_t batchTime = 0;       // u9
        std::string batchId;         // u10
        int32_t batchCount = 0;      // u11
        int32_t random = 0;          // rd
    };

    // The configured base URL; empty when reports are off.
    static std::string host();
    // The text after the last "." (the whole text when it holds none), case kept.
    static std::string extensionOf(const std::string& nameOrPath);
    // The full URLs ("" when no host is configured).
    static std::string onlineUrl(const LocalRecord& record, int64_t now, int32_t random);
    static std::string fileUrl(const LocalRecord& record, const FileReport& file);

    // The online report, sent on any network.
    static void reportOnlinePacket();
    // One report per named file of an ended LAN task, only on Wi-Fi.
    static void reportLanTask(const LwTaskInfo& task);
    // One report per non-empty local path of a relayed (or cloud-shared) batch, only on Wi-Fi:
    // u5 = action, u6 = 0, u7 from the path, u8 the file's size on disk, u10 "<peerId>_<time>".
    static void reportLocalFiles(const std::vector<std::string>& paths, const std::string& peerId, int32_t action);

    // Starts one GET, fire and forget.
    static void send(const std::string& url);
    static int64_t nowSeconds();
    static int32_t randomBelow1000();
    // Whether the application is on Wi-Fi (network status 1).
    static bool onWifi();
};
