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
// characters (C0, DEL and the C1 range U+0080-U+009F), with characters that turn the direction
// of text (U+202A-U+202E, U+2066-U+2069, which can make "gpj.exe" read as "exe.jpg"), or over
// 255 bytes are refused.
bool isAcceptableReceivedName(const std::string& name);

// The path itself when nothing is there, else "name (1).ext", "name (2).ext"... in the same
// folder, the first that is free.
std::string uniqueReceivePath(const std::string& path);

// The IPv4 address text the request came from, or "" when the transport does not say.
std::string requestRemoteAddress(const LwServerRequest& request);
