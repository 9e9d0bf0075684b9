#pragma once
// An outgoing request before a transport runs it. The transport sends the URL, the device
// cookies and every entry of mCookies, and for "POST" mContent or else the file at mFilePath.
// mHeaders is carried but not sent.
#include <memory>
#include <string>

#include "lan/LwProtocols.h"

class LwClientRequestInfo {
public:
    static std::shared_ptr<LwClientRequestInfo> create() { return std::make_shared<LwClientRequestInfo>(); }

    std::string mUrl;
    bool mUrlEscaped = false;  // mUrl is already escaped as it goes out
    std::string mMethod;
    LwDictionary mHeaders;
    LwDictionary mCookies;
    core::Bytes mContent;
    std::string mFilePath;
};
