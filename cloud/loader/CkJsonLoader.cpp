/*
 * Tags each request through an argument set in the constructor and accepts only a JSON object as a
 * reply.
 */
#include "cloud/loader/CkJsonLoader.h"

namespace cloud {

std::shared_ptr<CkJsonLoader> CkJsonLoader::create() { return std::make_shared<CkJsonLoader>(); }

CkJsonLoader::CkJsonLoader() { addArgWithKey(std::string("onlyjson"), std::string("1")); }

core::Value CkJsonLoader::parse(const core::Bytes& data, std::string* error) {
    core::Value v = core::Value::parse(data.begin(), data.end(), nullptr, false);
    // An array such as [1] parses well but is still turned into null here.
    if (v.is_discarded() || !v.is_object()) {
        if (error) *error = "the reply is not a JSON object";
        return core::Value();
    }
    return v;
}

}  // namespace cloud
