/*
 * Reads fields out of a parsed reply without ever failing hard: a missing or unsuitable entry
 * becomes null, an empty text, zero or an empty list. The number readers all go through text(), so
 * a native number, a plain string and an element carrying text are read alike. Pointers handed out
 * by child(), list() and command() point into the caller's value and hold only while that value
 * lives unchanged.
 */
#include "cloud/protocol/model/CkReplyValue.h"

#include <cctype>
#include <limits>

namespace cloud::reply {

const core::Value* child(const core::Value& m, const char* key) {
    if (!m.is_object()) return nullptr;
    auto it = m.find(key);
    if (it == m.end() || !it->is_object()) return nullptr;
    return &*it;
}

bool has(const core::Value& m, const char* key) { return m.is_object() && m.contains(key); }

std::string text(const core::Value& m, const char* key) {
    if (!m.is_object()) return {};
    auto it = m.find(key);
    if (it == m.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
    if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
    if (it->is_object()) {
        // An element that carries text: <status>200</status>.
        auto t = it->find("text");
        if (t != it->end() && t->is_string()) return t->get<std::string>();
    }
    // Lists, nulls and maps without a string "text" end here as empty, which the lenient number
    // readers turn into 0.
    return {};
}

int64_t leadingInt64(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    uint64_t v = 0;
    bool overflow = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        // The flag is raised while v * 10 + 9 could still wrap. Digits after that are skipped, and
        // the result is pinned to the int64 limit of the sign.
        if (v > (std::numeric_limits<uint64_t>::max() - 9) / 10) overflow = true;
        if (!overflow) v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    // "-9223372036854775808" also takes this branch, its magnitude being one above the int64
    // maximum, and gets the exact minimum without negating a value that does not fit.
    if (overflow || v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

std::optional<int32_t> strictInt32(const core::Value& m, const char* key) {
    if (!has(m, key)) return std::nullopt;
    std::string t = text(m, key);
    // A lone "-" keeps i at 0, so the digit check rejects it.
    size_t i = t.size() > 1 && t[0] == '-' ? 1 : 0;
    // At most ten digits pass, which keeps stoll from throwing out of range; "2147483648" gets
    // through here and is refused by the range test below.
    if (i == t.size() || t.size() - i > 10) return std::nullopt;
    for (size_t k = i; k < t.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(t[k]))) return std::nullopt;
    int64_t v = std::stoll(t);
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return std::nullopt;
    return static_cast<int32_t>(v);
}

int32_t int32(const core::Value& m, const char* key) {
    // Out-of-range numbers are clamped, not wrapped: "3000000000" gives 2147483647.
    int64_t v = leadingInt64(text(m, key));
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t int64(const core::Value& m, const char* key) { return leadingInt64(text(m, key)); }

uint64_t uint64(const core::Value& m, const char* key) {
    std::string t = text(m, key);
    size_t i = 0;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    // Only "+" is skipped, so "-5" stops at the sign and reads as 0.
    if (i < t.size() && t[i] == '+') ++i;
    uint64_t v = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
        uint64_t d = static_cast<uint64_t>(t[i] - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::numeric_limits<uint64_t>::max();
        v = v * 10 + d;
    }
    return v;
}

std::vector<const core::Value*> list(const core::Value& m, const char* key) {
    std::vector<const core::Value*> out;
    if (!m.is_object()) return out;
    auto it = m.find(key);
    if (it == m.end()) return out;
    if (it->is_object()) {
        out.push_back(&*it);
    } else if (it->is_array()) {
        for (const auto& e : *it) {
            // Entries that are not maps are dropped, so the result may be shorter than the list in
            // the reply.
            if (e.is_object()) out.push_back(&e);
        }
    }
    return out;
}

const core::Value* command(const core::Value& reply) {
    const core::Value* v = child(reply, "Vantrel");
    return v ? child(*v, "Command") : nullptr;
}

}  // namespace cloud::reply
