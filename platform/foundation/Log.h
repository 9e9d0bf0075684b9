#pragma once
// Diagnostic lines to standard error: "function(line): message".
// Never pass a password, session id, token, cookie or key; log URLs through redactUrl().
// KALVERNO_LOG=0 silences the lines (tests that expect noise set it).
#include <string>
#include <string_view>

namespace core {

void logLine(const char* function, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The URL without its query and fragment, which may carry secrets.
std::string redactUrl(std::string_view url);
void setLogEnabled(bool enabled);

}  // namespace core

#define KV_LOG(...) ::core::logLine(__func__, __LINE__, __VA_ARGS__)
