#pragma once
// The identity of a transfer task: the peer it is with and its transaction id.
//
// A token is an immutable value. Two tokens are equal when their transaction ids are equal,
// whatever their peer ids, so a token rebuilt from a stored row finds the live task. A
// default-constructed token is the "no token" value (isNull()).
#include <cstddef>
#include <functional>
#include <string>

class LwToken {
public:
    LwToken() = default;
    LwToken(std::string peerId, std::string transactionId)
        : mPeerId(std::move(peerId)), mInnerToken(std::move(transactionId)) {}

    // A fresh transaction id: "<peer id>_<whole seconds since 1970>_<random 0-999>".
    static LwToken initWithPeerId(const std::string& peerId);
    // Rebuilds a token from a stored row.
    static LwToken initWithPeerIdAndTransactionId(const std::string& peerId, const std::string& transactionId) {
        return LwToken(peerId, transactionId);
    }
    // The transaction id text alone, as initWithPeerId draws it. Within one second no number is
    // given out twice for a peer, nor one isTaken names (a live task's or a stored one's);
    // only when all thousand are gone is one drawn at random again.
    static std::string freshTransactionId(const std::string& peerId,
                                          const std::function<bool(const std::string&)>& isTaken = {});

    const std::string& getPeerId() const { return mPeerId; }
    const std::string& getInnerToken() const { return mInnerToken; }
    bool isNull() const { return mInnerToken.empty(); }
    explicit operator bool() const { return !isNull(); }

    bool operator==(const LwToken& other) const { return mInnerToken == other.mInnerToken; }
    bool operator!=(const LwToken& other) const { return !(*this == other); }
    size_t hash() const { return std::hash<std::string>{}(mInnerToken); }

    std::string mPeerId;
    std::string mInnerToken;
};

template <>
struct std::hash<LwToken> {
    size_t operator()(const LwToken& t) const noexcept { return t.hash(); }
};
