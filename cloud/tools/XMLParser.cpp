/*
 * Builds a tree of core::Value objects from parser events. The static entry points all end in the
 * pointer-and-size form, which makes a reader and calls objectWithData. There the start handler
 * adds an element to the innermost open one and pushes it, the character handler fills a shared
 * buffer, and the end handler stores that buffer and pops.
 */
#include "cloud/tools/XMLParser.h"

namespace cloud {

core::Value XMLParser::dictionaryForXMLData(const core::Bytes& data, Error* error) {
    return dictionaryForXMLData(data.data(), data.size(), error);
}

core::Value XMLParser::dictionaryForXMLData(const uint8_t* data, size_t size, Error* error) {
    XMLParser reader = initWithError(error);
    return reader.objectWithData(data, size);
}

core::Value XMLParser::dictionaryForXMLString(std::string_view text, Error* error) {
    return dictionaryForXMLData(reinterpret_cast<const uint8_t*>(text.data()), text.size(), error);
}

core::Value XMLParser::objectWithData(const uint8_t* data, size_t size) {
    mRoot = core::Value::object();
    dictionaryStack.clear();
    dictionaryStack.push_back(&mRoot);
    textInProgress.clear();

    core::XmlEventParser parser;
    parser.onStartElement = [this](const std::string& name, const core::XmlEventParser::Attributes& attributes) {
        core::Value child = core::Value::object();
        for (auto& [key, value] : attributes) child[key] = value;
        core::Value& parent = *dictionaryStack.back();
        // Pointers into the tree stay valid: a parent only changes while its earlier children
        // are closed, and object entries never move.
        core::Value* pushed;
        // With three children b in one parent, the first is stored as an object, the second
        // replaces it with a list of two, and the third is appended to that list.
        auto it = parent.find(name);
        if (it == parent.end()) {
            pushed = &(parent[name] = std::move(child));
        } else if (it->is_array()) {
            it->push_back(std::move(child));
            pushed = &it->back();
        } else {
            core::Value list = core::Value::array();
            list.push_back(std::move(*it));
            list.push_back(std::move(child));
            *it = std::move(list);
            pushed = &it->back();
        }
        dictionaryStack.push_back(pushed);
    };
    parser.onCharacters = [this](std::string_view text) { textInProgress.append(text); };
    parser.onEndElement = [this](const std::string&) {
        if (!textInProgress.empty()) {
            (*dictionaryStack.back())["text"] = std::move(textInProgress);
            // A moved-from string has unspecified contents; a fresh one keeps old text out of the
            // next element.
            textInProgress = std::string();
        }
        // The root stays at the bottom of the stack, so back() has a target throughout the parse.
        if (dictionaryStack.size() > 1) dictionaryStack.pop_back();
    };

    const bool ok = parser.parse(data, size);
    dictionaryStack.clear();
    textInProgress.clear();
    if (!ok) {
        if (errorPointer) *errorPointer = parser.error();
        // Drops the partly built tree, so elements read before the error do not reach the caller.
        mRoot = core::Value();
        return nullptr;
    }
    return std::move(mRoot);
}

}  // namespace cloud
