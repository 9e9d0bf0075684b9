/*
 * Seals a command body before its request starts and opens the same envelope on the reply. Sending
 * compresses and then enciphers; readReply() undoes the two steps in reverse order, with keyText()
 * choosing the key both ways. A step that fails ends the chain with an empty result.
 */
#include "cloud/loader/CkXmlLoader.h"

#include "cloud/protocol/CkFeedBox.h"
#include "cloud/tools/Util.h"
#include "cloud/tools/XMLParser.h"
#include "common/GzipUtility.h"
#include "platform/foundation/Log.h"

namespace cloud {

std::shared_ptr<CkXmlLoader> CkXmlLoader::create() { return std::make_shared<CkXmlLoader>(); }

std::optional<core::Bytes> CkXmlLoader::sealRequest(const core::Bytes& document, const std::string& keyText) {
    if (keyText.empty()) return std::nullopt;
    // Compression has to come first, since enciphered bytes have hardly any repetition left to
    // compress.
    auto member = GzipUtility::compressDataEx(document);
    if (!member) return std::nullopt;
    return Util::dataByAes(*member, keyText);
}

core::Value CkXmlLoader::readReply(const core::Bytes& body, const std::string& keyText, std::string* error) {
    if (keyText.empty()) return core::Value();
    auto member = Util::dataByunAes(body, keyText);
    if (!member) return core::Value();
    auto plain = GzipUtility::decompressDataEx(*member);
    if (!plain) return core::Value();
    XMLParser::Error parseError;
    core::Value v = XMLParser::dictionaryForXMLData(*plain, &parseError);
    // Only a failed parse writes the error text; a missing key or a failed decipher or inflate
    // returns null with *error untouched.
    if (v.is_null() && error) *error = "the reply is not a readable document";
    return v;
}

void CkXmlLoader::run() {
    if (!mUrlLoader || isDoneOrCancelled()) return;
    prepareRun();
    mUrlLoader->setHeaderFieldWithKey(std::string("Accept-Encoding"), std::string());
    mUrlLoader->setHeaderFieldWithKey(std::string("Content-Encoding"), std::string());
    // A request without POST data skips the sealing and starts even when there is no key.
    if (auto body = mUrlLoader->getPostData()) {
        // The member session id is the key; without one nothing can be sent.
        std::string key = keyText();
        auto sealed = sealRequest(*body, key);
        if (!sealed) {
            KV_LOG("command not sent: %s", key.empty() ? "no member session" : "the body could not be sealed");
            failSoon(-1);
            return;
        }
        mUrlLoader->setHttpMethodPostWithData(*sealed);
    }
    startRequest();
}

core::Value CkXmlLoader::parse(const core::Bytes& data, std::string* error) {
    return readReply(data, keyText(), error);
}

std::string CkXmlLoader::keyText() const {
    // A key that was set wins even when it is empty, and an empty one stops the command instead of
    // falling back to the session.
    if (mSessionKey) return *mSessionKey;
    return CkFeedBox::instance().getSessionId().value_or(std::string());
}

}  // namespace cloud
