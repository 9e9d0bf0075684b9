/*
 * Turns XML text into a plain tree of nodes and such a tree back into text. Parsing lets libxml2
 * build its document, copies it into XmlNode values and frees it, so callers never handle libxml2
 * memory. Replies are built with add and set, then written recursively with escaping. The lookups
 * return pointers into the tree, which hold only while the tree exists and the list they point
 * into is unchanged.
 */
#include "services/cloud/SvcXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace cloudsvc {
namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

XmlNode convert(xmlNode* element) {
    XmlNode node(reinterpret_cast<const char*>(element->name));
    for (xmlAttr* a = element->properties; a; a = a->next) {
        // libxml2 allocates this string, so it must be freed with xmlFree. It can be null for an
        // attribute without content, which is stored as an empty value.
        xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
        node.attrs.emplace_back(reinterpret_cast<const char*>(a->name), value ? reinterpret_cast<const char*>(value) : "");
        if (value) xmlFree(value);
    }
    std::string text;
    for (xmlNode* c = element->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            node.children.push_back(convert(c));
        } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
            text += reinterpret_cast<const char*>(c->content);
        }
    }
    // Text around child elements is joined and its position is lost: "<a> x <b/> y </a>" gives the
    // text "x  y" and one child b.
    node.text = trim(text);
    return node;
}

void write(const XmlNode& node, std::string& out) {
    out += "<" + node.name;
    for (auto& [k, v] : node.attrs) out += " " + k + "=\"" + xmlEscape(v) + "\"";
    if (node.children.empty() && node.text.empty()) {
        out += "/>\n";
        return;
    }
    // A line break follows the opening tag only when there are children, so an element with text
    // alone is written as "<a>x</a>" and its text gains no white space.
    out += ">";
    if (!node.children.empty()) out += "\n";
    out += xmlEscape(node.text);
    for (auto& c : node.children) write(c, out);
    out += "</" + node.name + ">\n";
}

}  // namespace

const std::string* XmlNode::attr(const std::string& key) const {
    for (auto& [k, v] : attrs)
        if (k == key) return &v;
    return nullptr;
}

std::string XmlNode::attrOr(const std::string& key, const std::string& fallback) const {
    const std::string* v = attr(key);
    return v ? *v : fallback;
}

const XmlNode* XmlNode::child(const std::string& childName) const {
    for (auto& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

std::vector<const XmlNode*> XmlNode::childrenNamed(const std::string& childName) const {
    std::vector<const XmlNode*> out;
    for (auto& c : children)
        if (c.name == childName) out.push_back(&c);
    return out;
}

// An existing attribute keeps its place and gets the new value, so a name set twice is written
// once. Returning the node lets calls be chained.
XmlNode& XmlNode::set(const std::string& key, const std::string& value) {
    for (auto& [k, v] : attrs)
        if (k == key) {
            v = value;
            return *this;
        }
    attrs.emplace_back(key, value);
    return *this;
}

// The reference lasts until the next add on the same parent, which may move its children. Finish
// one child before adding the next.
XmlNode& XmlNode::add(const std::string& childName) {
    children.emplace_back(childName);
    return children.back();
}

std::optional<XmlNode> parseXml(const std::string& text) {
    // The cap of 64 MiB also keeps the size within int, which the parser call below takes.
    if (text.empty() || text.size() > 64 * 1024 * 1024) return std::nullopt;
    // XML_PARSE_NONET forbids fetching over the network, and the other two flags keep libxml2 from
    // printing messages about malformed input.
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "request.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return std::nullopt;
    std::optional<XmlNode> out;
    if (xmlNode* root = xmlDocGetRootElement(doc)) out = convert(root);
    // The converted tree holds copies of all names and values, so the document can be freed before
    // returning.
    xmlFreeDoc(doc);
    return out;
}

// Each character is read once from the input, so the '&' of an entity just written is not escaped
// again. Text that already reads "&lt;" becomes "&amp;lt;" and parses back to the same text.
std::string xmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string writeXmlElement(const XmlNode& node) {
    std::string out;
    write(node, out);
    return out;
}

std::string writeXmlDocument(const XmlNode& root) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + writeXmlElement(root);
}

}  // namespace cloudsvc
