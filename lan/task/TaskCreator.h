#pragma once
// Helpers shared by the task records and the controller.
#include <cstdint>
#include <string>

class LwServerRequest;

// Queues the 80x60 thumbnail of a finished transferred file: pictures (by name) of at most
// kTransferThumbnailSourceLimit bytes only; anything else gets none. Never blocks.
inline constexpr uint64_t kTransferThumbnailSourceLimit = 32ull * 1024 * 1024;
void queueTransferThumbnail(const std::string& localPath);

// A received name is only ever a last path component: "", ".", "..", names with control
// characters or over 255 bytes are refused.
bool isAcceptableReceivedName(const std::string& name);

// The path itself when nothing is there, else "name (1).ext", "name (2).ext"... in the same
// folder, the first that is free.
std::string uniqueReceivePath(const std::string& path);

// The IPv4 address text the request came from, or "" when the transport does not say.
std::string requestRemoteAddress(const LwServerRequest& request);
