#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "Netns.h"
#include "platform/foundation/Value.h"

namespace kvtest {

// The JSON event lines a program printed so far whose "event" is name, in order; other lines
// (and lines that are not JSON) are passed over.
inline std::vector<core::Value> events(const NetnsProcess& p, const std::string& name) {
    std::vector<core::Value> out;
    std::istringstream in(p.output());
    std::string line;
    while (std::getline(in, line)) {
        auto v = core::Value::parse(line, nullptr, false);
        if (v.is_object() && v.value("event", "") == name) out.push_back(v);
    }
    return out;
}

}  // namespace kvtest
