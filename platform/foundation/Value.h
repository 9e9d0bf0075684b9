#pragma once
// Nested dictionaries and lists: XML and JSON replies, notification user info, records.
// A null Value stands for "nothing".
#include <nlohmann/json.hpp>

namespace core {

using Value = nlohmann::json;

}  // namespace core
