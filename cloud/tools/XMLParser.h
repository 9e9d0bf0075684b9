#pragma once
// XML text to nested dictionaries: the reader of every cloud command reply and of the LAN
// command texts.
//
// The result is a core::Value object (the root) holding one entry per top element. An element
// is an object of its attributes (name to text, as written); a child element is stored under
// its name, and a name met again in the same parent turns that entry into a list in document
// order. Character data, whitespace included, collects in one buffer that only an element end
// empties: when it is not empty it is stored under "text" of the element that ends. So text in
// front of a child joins the child's text, and whitespace between tags lands under "text" of the
// element that closes next. Callers rely on this shape.
//
// A document that is not well formed, or that has a DOCTYPE (no DTD, external entity or entity
// expansion is ever read), gives a null Value and the parser's error where the caller asked for
// it. Each read uses a fresh reader; safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/XmlEventParser.h"

namespace cloud {

class XMLParser {
public:
    using Error = core::XmlEventParser::Error;

    static core::Value dictionaryForXMLData(const core::Bytes& data, Error* error = nullptr);
    static core::Value dictionaryForXMLData(const uint8_t* data, size_t size, Error* error = nullptr);
    static core::Value dictionaryForXMLString(std::string_view text, Error* error = nullptr);

    explicit XMLParser(Error* errorPointer) : errorPointer(errorPointer) {}
    static XMLParser initWithError(Error* errorPointer) { return XMLParser(errorPointer); }
    // Reads one document; a reader object is used once.
    core::Value objectWithData(const uint8_t* data, size_t size);

    std::vector<core::Value*> dictionaryStack;
    std::string textInProgress;
    Error* errorPointer;

private:
    core::Value mRoot;
};

}  // namespace cloud
