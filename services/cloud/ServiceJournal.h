#pragma once
// The reference service's journal of the requests it answered, for tests and trials (read
// through the admin path, which answers loopback peers only).
//
// What it holds in memory is what its caps say: each entry is kept as its compact JSON text
// (a parsed entry takes several times the bytes of its text), counted with what the text
// occupies, and the oldest entries go first once the bytes or the number of entries pass
// their caps. entries() parses the texts asked for.
//
// Secrets never enter it. Session ids (member and disk), jump keys, the yondra cookie, the
// login's password digest ("p") and the registration's ("psw") are replaced by a mark: the
// text "redacted-" and 12 hexadecimal digits of an HMAC-SHA256 keyed by a key drawn when the
// journal is made. One secret gets one mark for the journal's life, so a test can still tell
// which requests carried a session it knows (mark()), while a mark tells nothing of its secret,
// not even to one who guesses passwords offline. The caller redacts an entry before it is
// written out (redact*), while its texts are still the bytes that arrived.
//
// Thread safety: every member may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace cloudsvc {

class ServiceJournal {
public:
    explicit ServiceJournal(size_t maxBytes, size_t maxEntries = 20000);

    // The mark that stands for a secret in the journal.
    std::string mark(const std::string& secret) const;

    // Form text ("a=1&p=x", a query or a form body): the values of secret fields are marked.
    std::string redactForm(const std::string& text) const;
    // A Cookie header's text: the values of secret cookies are marked.
    std::string redactCookieHeader(const std::string& text) const;
    // An XML document: the values of secret attributes are marked.
    std::string redactDocument(const std::string& text) const;
    // Whether a form field, query parameter or cookie of this name holds a secret.
    static bool isSecretField(const std::string& name);

    // Adds an entry (its "seq" is set here) and drops the oldest past the caps.
    void add(nlohmann::json entry);
    // {"entries": [entries after seq since, oldest first], "last": seq of the newest entry}.
    nlohmann::json entries(uint64_t since) const;
    void clear();
    // Bytes the kept entries occupy.
    size_t bytes() const;

private:
    struct Entry {
        uint64_t seq;
        std::string text;
        size_t bytes;
    };

    std::string mKey;
    size_t mMaxBytes;
    size_t mMaxEntries;
    mutable std::mutex mMutex;
    std::deque<Entry> mEntries;
    size_t mBytes = 0;
    uint64_t mSeq = 0;
};

}  // namespace cloudsvc
