#pragma once
// libcurl, opened on first use (see core::LazyLibrary): with its TLS, LDAP, Kerberos, SSH and
// IDN libraries it is about a third of what the loader would map and relocate at every start,
// and no start needs it before its first request. Used by the URL connection and the LAN
// engine's loader.
#include "platform/foundation/LazyLibrary.h"

namespace core {

core::LazyLibrary& curlLibrary();

}  // namespace core

// A libcurl function, called as <curl/curl.h> declares it.
#define KV_CURL(fn) KV_LAZY_CALL(::core::curlLibrary(), fn)
