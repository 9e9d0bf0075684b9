/*
 * Each event is handled by LwURLLoader first and only then passed to the delegate, along with this
 * connection.
 */
#include "lan/http/LwWifiConnection.h"

LwWifiConnection::LwWifiConnection(std::shared_ptr<ILwConnectionDelegate> delegate) : mListener(std::move(delegate)) {}

void LwWifiConnection::cancel() {
    LwURLLoader::cancel();
    // Handlers that run after this find no delegate and report nothing, completion included.
    mListener.reset();
}

void LwWifiConnection::handleResponse(int status, const LwHeaderDictionary& headers) {
    LwURLLoader::handleResponse(status, headers);
    if (auto l = mListener) l->onResponseWithStatus(status, headers, self());
}

void LwWifiConnection::handleReceive(const core::Bytes& data) {
    LwURLLoader::handleReceive(data);
    if (auto l = mListener) l->onDataReceived(data, self());
}

void LwWifiConnection::handleSent(int64_t step, int64_t allSent, int64_t total) {
    LwURLLoader::handleSent(step, allSent, total);
    if (auto l = mListener) l->onDataSent(static_cast<uint64_t>(step), static_cast<uint64_t>(total), self());
}

void LwWifiConnection::handleComplete(int code) {
    LwURLLoader::handleComplete(code);
    // Moving the delegate out first makes this its last event, while the local keeps it alive
    // during the call.
    auto l = std::move(mListener);
    mListener.reset();
    if (l) l->onCompletedWitErr(code, self());
}
