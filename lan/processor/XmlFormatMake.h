#pragma once
// XML escaping for the command texts. stringByEscape() replaces "&" first, then "<", ">", the
// double quote and the apostrophe, so no character is escaped twice.
#include <string>

class XmlFormatMake {
public:
    static std::string stringByEscape(const std::string& text);
};
