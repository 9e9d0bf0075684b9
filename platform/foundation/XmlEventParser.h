#pragma once
// An event-driven XML reader on libxml2's SAX interface, without namespace processing.
//
// parse() reports, in document order and on the calling thread: each element start with its
// name and attributes exactly as written (prefixes kept, "xmlns" attributes included), each run
// of character data (whitespace, CDATA and resolved references included; one text may arrive in
// several calls), and each element end. It answers false and fills error() when the document
// is not well formed.
//
// It never reads a file or the network: a document with a DOCTYPE (and so any DTD, entity
// declaration or external entity) is refused before the declaration is read; only the five
// predefined entities and character references are resolved. A handler may call stop() to end
// the parse early (parse() then answers false with the error "stopped").
// One parser object reads one document at a time; use it from one thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace core {

class XmlEventParser {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    struct Error {
        int code = 0;       // libxml2's error number, or one of the codes below
        int line = 0;
        int column = 0;
        std::string message;
    };
    static constexpr int kErrorDoctypeRefused = 100001;
    static constexpr int kErrorStopped = 100002;

    std::function<void(const std::string& name, const Attributes& attributes)> onStartElement;
    std::function<void(std::string_view text)> onCharacters;
    std::function<void(const std::string& name)> onEndElement;

    bool parse(const uint8_t* data, size_t size);
    bool parse(const Bytes& data) { return parse(data.data(), data.size()); }
    bool parse(std::string_view text) { return parse(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

    // Ends the running parse after the current event (call from a handler).
    void stop();

    const Error& error() const { return mError; }

private:
    friend struct XmlEventParserAccess;
    void* mContext = nullptr;  // the running libxml2 parser context
    bool mRefused = false;
    bool mStopped = false;
    Error mError;
};

}  // namespace core
