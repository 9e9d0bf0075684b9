#pragma once
// OAuth 1.0a signatures as the stand-in checks them (RFC 5849, HMAC-SHA1 only): the signature
// base string of a request and its HMAC-SHA1 in Base64. Parameters are the decoded names and
// values of the query, of a form body and of the Authorization header's oauth_ fields, with
// oauth_signature itself left out by the caller.
#include <string>
#include <utility>
#include <vector>

namespace mbsvc {

using Params = std::vector<std::pair<std::string, std::string>>;

// RFC 3986 unreserved characters stay; every other byte becomes %XX (upper-case hex).
std::string oauthEncode(const std::string& text);
// "%XX" decoded; with plusIsSpace, "+" is a space (form bodies and queries).
std::string urlDecode(const std::string& text, bool plusIsSpace);
// "a=b&c=d" split and decoded; a part without "=" is a name with an empty value.
Params parseForm(const std::string& text);
// The fields of an "OAuth k="v", ..." Authorization header, decoded; empty when it is none.
Params parseAuthorizationHeader(const std::string& header);

// METHOD&encoded-base-url&encoded-normalised-parameters.
std::string signatureBaseString(const std::string& method, const std::string& baseUrl, Params params);
// Base64 of HMAC-SHA1 keyed by encoded(consumerSecret)&encoded(tokenSecret).
std::string hmacSha1Signature(const std::string& baseString, const std::string& consumerSecret,
                              const std::string& tokenSecret);
// Compares without an early exit, so the time taken tells nothing about where they differ.
bool equalInConstantTime(const std::string& a, const std::string& b);

}  // namespace mbsvc
