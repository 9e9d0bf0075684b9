#pragma once
// The codes a transfer task carries: file status, error code and task type.
// These numbers are stored in the transfer database and read by the screens; never renumber.
#include <cstdint>

namespace LwFileStatus {
inline constexpr uint32_t kNew = 16;
inline constexpr uint32_t kWaiting = 8;
inline constexpr uint32_t kRunning = 4;
inline constexpr uint32_t kDone = 1;
inline constexpr uint32_t kFailed = 2;
// Done or failed: such a file never changes status again.
inline constexpr bool isEnded(uint32_t status) { return status == kDone || status == kFailed; }
}  // namespace LwFileStatus

namespace LwErrCode {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kRefused = 1;
inline constexpr int32_t kTimedOut = 2;
inline constexpr int32_t kFailed = 4;
}  // namespace LwErrCode

namespace LwTaskType {
inline constexpr int32_t kSend = 1;
inline constexpr int32_t kReceive = 2;
inline constexpr int32_t kShared = 3;
inline constexpr int32_t kFetch = 4;
inline constexpr int32_t kRelaySent = 5;
inline constexpr int32_t kRelayReceived = 6;
}  // namespace LwTaskType
