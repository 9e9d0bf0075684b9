/*
 * Builds the answer to one request as text and writes it, or a file after it, to the server's
 * connection. Each path that ends the connection first claims it through takeConnection(), so only
 * one of several racing threads gets to write and finish. mMutex guards mConn and mAnswered, but
 * not the status, headers or body, which must be complete before response() is called.
 */
#include "lan/http/LwHttpServerResponse.h"

#include <cstdio>

#include "lan/http/server/mg_server.h"
#include "lan/util/LwFileManager.h"

// mRetained is kept apart from mConn because detachConnection() clears mConn, and the destructor
// must still release what was retained here.
LwHttpServerResponse::LwHttpServerResponse(mg_connection* conn) : mConn(conn), mRetained(conn) {
    if (mRetained) mg_retain_connection(mRetained);
    mResponseHeaders["Content-Type"] = "text/html";
    mResponseHeaders["Connection"] = "close";
}

LwHttpServerResponse::~LwHttpServerResponse() {
    if (mRetained) mg_release_connection(mRetained);
}

// Any other status keeps the message set before it.
void LwHttpServerResponse::setMResponseStatus(int32_t status) {
    mResponseStatus = status;
    if (status == 200) mResponseMessage = "OK";
    if (status == 400) mResponseMessage = "Bad Request";
}

// The check and the mark share one lock; after a detach the result is null and mAnswered stays as
// it was.
mg_connection* LwHttpServerResponse::takeConnection() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mAnswered || mConn == nullptr) return nullptr;
    mAnswered = true;
    return mConn;
}

void LwHttpServerResponse::detachConnection() {
    std::lock_guard<std::mutex> lock(mMutex);
    mConn = nullptr;
}

void LwHttpServerResponse::clearReadDeadline() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mConn && !mAnswered) mg_clear_read_deadline(mConn);
}

// The lock is held across the call, so the connection cannot be claimed or detached in the middle
// of it.
bool LwHttpServerResponse::storeBodyIn(int fd, uint64_t upTo) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mConn && !mAnswered && mg_store_body_in(mConn, fd, upTo);
}

bool LwHttpServerResponse::isAnswered() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAnswered;
}

void LwHttpServerResponse::response() {
    if (!mResponseFilePath.empty()) {
        responseFile(mResponseFilePath);
    } else {
        responseContent();
    }
}

// Five body bytes give "Content-Length: 5"; an empty body adds no length here, and the closing
// connection marks the end. A cookie id=7 gives "Cookie: id=7; ", with the separator after the
// last one too.
std::string LwHttpServerResponse::stringForResponse() {
    std::string text = "HTTP/1.1 " + std::to_string(mResponseStatus) + " " + mResponseMessage + "\r\n";
    if (!mResponseData.empty()) mResponseHeaders["Content-Length"] = std::to_string(mResponseData.size());
    for (const auto& [name, value] : mResponseHeaders) text += name + ": " + value + "\r\n";
    if (!mCookies.empty()) {
        text += "Cookie: ";
        for (const auto& [name, value] : mCookies) text += name + "=" + value + "; ";
        text += "\r\n";
    }
    text += "\r\n";
    text.append(mResponseData.begin(), mResponseData.end());
    return text;
}

void LwHttpServerResponse::responseContent() {
    std::string text = stringForResponse();
    mg_connection* conn = takeConnection();
    if (conn == nullptr) return;
    mg_write(conn, text.data(), text.size());
    finish_connection(conn);
}

// The head must go out before the file's bytes, and once claimed the connection is finished here
// on every path, since no other call can claim it again.
void LwHttpServerResponse::responseFile(const std::string& path) {
    std::string text = stringForResponse();
    mg_connection* conn = takeConnection();
    if (conn == nullptr) return;
    mg_write(conn, text.data(), text.size());
    if (LwFileManager::isFileExist(path)) {
        uint64_t size = LwFileManager::getFileSize(path);
        if (FILE* fp = std::fopen(path.c_str(), "rb")) {
            send_opened_file_stream(conn, fp, size);
            std::fclose(fp);
        }
    }
    finish_connection(conn);
}

// Sends the file's bytes alone, with no head, and neither claims nor finishes the connection.
void LwHttpServerResponse::sendFile(const std::string& path) {
    mg_connection* conn;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        conn = mConn;
    }
    if (conn == nullptr || !LwFileManager::isFileExist(path)) return;
    uint64_t size = LwFileManager::getFileSize(path);
    if (FILE* fp = std::fopen(path.c_str(), "rb")) {
        send_opened_file_stream(conn, fp, size);
        std::fclose(fp);
    }
}

void LwHttpServerResponse::interrupt() {
    mg_connection* conn = takeConnection();
    if (conn) finish_connection(conn);
}
