#pragma once
// The reference service's XML: a small element tree read with libxml2's tree reader (no
// network, no entity expansion, no DTD loading) and written with its own escaping. Element
// names and attribute order are kept as written. Not the client's reader, on purpose.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cloudsvc {

struct XmlNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<XmlNode> children;
    std::string text;  // the element's own character data, trimmed

    XmlNode() = default;
    explicit XmlNode(std::string n) : name(std::move(n)) {}

    const std::string* attr(const std::string& key) const;
    std::string attrOr(const std::string& key, const std::string& fallback = std::string()) const;
    const XmlNode* child(const std::string& childName) const;
    std::vector<const XmlNode*> childrenNamed(const std::string& childName) const;

    // Sets (or replaces) an attribute; returns *this for chaining.
    XmlNode& set(const std::string& key, const std::string& value);
    XmlNode& set(const std::string& key, long long value) { return set(key, std::to_string(value)); }
    XmlNode& add(const std::string& childName);
};

// nullopt for text that is not one well-formed document.
std::optional<XmlNode> parseXml(const std::string& text);
std::string xmlEscape(const std::string& text);
// The element as text, one tag per line.
std::string writeXmlElement(const XmlNode& node);
// A whole document: the declaration line, then the element.
std::string writeXmlDocument(const XmlNode& root);

}  // namespace cloudsvc
