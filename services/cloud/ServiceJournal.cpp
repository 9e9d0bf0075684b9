/*
 * Keeps a bounded, in-memory list of JSON entries and replaces secrets in request text with keyed
 * marks. The redact functions find name and value pairs in forms, cookies or XML and pass secret
 * values through mark, leaving the surrounding text unchanged. They are separate from add, which
 * stores what it is given, so redaction must come first. The entries, byte count and sequence
 * number change together under one mutex; the key is set once in the constructor, so marking needs
 * no lock.
 */
#include "services/cloud/ServiceJournal.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>

namespace cloudsvc {
namespace {

// Both strings must end together, so "p" does not match "psw".
bool equalsIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return i == a.size() && !b[i];
}

// XML attribute names are compared with their case, unlike form fields and cookies. This list has
// "cookie" but not the password fields.
bool isSecretAttribute(const std::string& name) {
    for (const char* s : {"sessionid", "login_key", "cookie", "jumpkey", "yondraid"})
        if (name == s) return true;
    return false;
}

// Marks the value of every "name=value" piece of a text whose pieces are split by sep (and the
// spaces after it) and whose name is a secret.
template <class Mark>
std::string redactPairs(const std::string& text, char sep, const Mark& mark) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    // The loop also runs when pos equals the size, which covers an empty last piece. For "a=1&"
    // the second round starts at 4, adds nothing and ends, so the text comes back unchanged.
    while (pos <= text.size()) {
        size_t end = text.find(sep, pos);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(pos, end - pos);
        const size_t lead = piece.find_first_not_of(' ');
        const size_t eq = piece.find('=');
        // The name must have at least one character after the leading spaces. In " sessionid=x"
        // the name starts at 1, and the space itself is still copied to the output.
        if (lead != std::string::npos && eq != std::string::npos && eq > lead &&
            ServiceJournal::isSecretField(piece.substr(lead, eq - lead))) {
            out += piece.substr(0, eq + 1) + mark(piece.substr(eq + 1));
        } else {
            out += piece;
        }
        if (end < text.size()) out += sep;
        pos = end + 1;
    }
    return out;
}

}  // namespace

ServiceJournal::ServiceJournal(size_t maxBytes, size_t maxEntries) : mMaxBytes(maxBytes), mMaxEntries(maxEntries) {
    // The key is drawn anew for each journal, so marks from two journals cannot be compared.
    unsigned char key[32];
    RAND_bytes(key, sizeof key);
    mKey.assign(reinterpret_cast<const char*>(key), sizeof key);
}

std::string ServiceJournal::mark(const std::string& secret) const {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), mKey.data(), static_cast<int>(mKey.size()), reinterpret_cast<const unsigned char*>(secret.data()),
         secret.size(), md, &len);
    static const char* kHex = "0123456789abcdef";
    std::string out = "redacted-";
    // Six bytes of the HMAC give the 12 digits, high half of each byte first.
    for (unsigned int i = 0; i < 6 && i < len; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

bool ServiceJournal::isSecretField(const std::string& name) {
    for (const char* s : {"p", "psw", "sessionid", "login_key", "jumpkey", "yondraid"})
        if (equalsIgnoringCase(name, s)) return true;
    return false;
}

std::string ServiceJournal::redactForm(const std::string& text) const {
    return redactPairs(text, '&', [this](const std::string& v) { return mark(v); });
}

std::string ServiceJournal::redactCookieHeader(const std::string& text) const {
    return redactPairs(text, ';', [this](const std::string& v) { return mark(v); });
}

std::string ServiceJournal::redactDocument(const std::string& text) const {
    // name="value" (or name='value') where name is a secret attribute; values are taken as
    // written, escapes and all.
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t eq = text.find('=', i);
        // An '=' without a quote after it starts no attribute value, so the text up to and
        // including it is copied and the search goes on behind it.
        if (eq == std::string::npos || eq + 1 >= text.size() || (text[eq + 1] != '"' && text[eq + 1] != '\'')) {
            const size_t upto = eq == std::string::npos ? text.size() : eq + 1;
            out.append(text, i, upto - i);
            i = upto;
            continue;
        }
        size_t nameStart = eq;
        // Walking back stops at i, so it never reaches into text already handled. It also stops at
        // ':', so a prefixed attribute is judged by the part after its prefix.
        while (nameStart > i && (std::isalnum(static_cast<unsigned char>(text[nameStart - 1])) || text[nameStart - 1] == '_'))
            --nameStart;
        const char quote = text[eq + 1];
        const size_t close = text.find(quote, eq + 2);
        out.append(text, i, eq + 2 - i);
        if (close == std::string::npos) {
            i = eq + 2;
            continue;
        }
        // The name, '=' and opening quote are already in the output, so only the value and its
        // closing quote remain.
        const std::string value = text.substr(eq + 2, close - eq - 2);
        out += isSecretAttribute(text.substr(nameStart, eq - nameStart)) ? mark(value) : value;
        out += quote;
        i = close + 1;
    }
    return out;
}

void ServiceJournal::add(nlohmann::json entry) {
    std::lock_guard<std::mutex> lock(mMutex);
    entry["seq"] = ++mSeq;
    // Bytes that are not valid UTF-8 are replaced; with the default handler dump would throw on
    // them.
    std::string text = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.shrink_to_fit();
    // The string's capacity is counted, not its length, because that is what it occupies.
    // Shrinking it first keeps the two close.
    const size_t bytes = text.capacity() + sizeof(Entry);
    mEntries.push_back({mSeq, std::move(text), bytes});
    mBytes += bytes;
    // An entry larger than the byte cap pushes out all the others and then itself, leaving the
    // journal empty with its number used up.
    while (!mEntries.empty() && (mEntries.size() > mMaxEntries || mBytes > mMaxBytes)) {
        mBytes -= mEntries.front().bytes;
        mEntries.pop_front();
    }
}

nlohmann::json ServiceJournal::entries(uint64_t since) const {
    std::lock_guard<std::mutex> lock(mMutex);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : mEntries) {
        // Parsing is told not to throw, so a text that failed to parse would give a discarded
        // value instead of ending the call.
        if (e.seq > since) list.push_back(nlohmann::json::parse(e.text, nullptr, false));
    }
    // "last" is given even when nothing new was found, so a reader can pass it as the next since.
    return {{"entries", list}, {"last", mSeq}};
}

void ServiceJournal::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mEntries.clear();
    mEntries.shrink_to_fit();
    // The sequence number is not reset, so a since value taken before the clear still works
    // afterwards.
    mBytes = 0;
}

size_t ServiceJournal::bytes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mBytes;
}

}  // namespace cloudsvc
