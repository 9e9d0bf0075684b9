#pragma once
// A data loader for the portal's XML commands. run() empties "Accept-Encoding" and
// "Content-Encoding", then replaces the whole POST body (the UTF-8 command document) with its
// gzip member enciphered under the member session id (CkFeedBox::getSessionId()). The hook
// deciphers the reply with the session id of that moment, inflates it (at most 2 MB) and reads
// it with XMLParser; a reply that does not decipher, inflate or parse gives no result.
//
// Without a member session id there is no key: the request is not sent and ends with -1.
#include "cloud/loader/CkDataLoader.h"

namespace cloud {

class CkXmlLoader : public CkDataLoader {
public:
    static std::shared_ptr<CkXmlLoader> create();
    // A key text to use instead of the session's member session id (the login chain, whose new
    // member is not in the session until the whole chain succeeded).
    void setSessionKey(const std::optional<std::string>& key) { mSessionKey = key; }
    void run() override;
    core::Value parse(const core::Bytes& data, std::string* error) override;

    // The envelope on its own (also the fuzz target's entry): decipher with keyText, inflate, parse.
    static core::Value readReply(const core::Bytes& body, const std::string& keyText, std::string* error);
    static std::optional<core::Bytes> sealRequest(const core::Bytes& document, const std::string& keyText);

protected:
    bool usesCache() const override { return false; }
    std::string keyText() const;

private:
    std::optional<std::string> mSessionKey;
};

}  // namespace cloud
