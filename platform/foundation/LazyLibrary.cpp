#include "platform/foundation/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Log.h"

namespace core {

LazyLibrary::LazyLibrary(std::string name, std::vector<std::string> sonames)
    : mName(std::move(name)), mSonames(std::move(sonames)) {}

void LazyLibrary::open() {
    for (const auto& soname : mSonames) {
        // Local scope: the functions are found through these handles only, so nothing else in
        // the process binds to them by accident.
        void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            mError = why ? why : soname + ": cannot be opened";
            KV_LOG("%s is not available: %s", mName.c_str(), mError.c_str());
            for (void* h : mHandles) ::dlclose(h);
            mHandles.clear();
            return;
        }
        mHandles.push_back(handle);
    }
    mLoaded = true;
}

bool LazyLibrary::available() {
    std::call_once(mOnce, [this] { open(); });
    return mLoaded;
}

bool LazyLibrary::isLoaded() const { return mLoaded; }

void* LazyLibrary::symbol(const char* function) {
    if (!available()) {
        std::fprintf(stderr, "kalverno: %s is needed but cannot be opened: %s\n", mName.c_str(), mError.c_str());
        std::abort();
    }
    // Each handle searches its library and then the libraries it depends on.
    for (void* h : mHandles)
        if (void* p = ::dlsym(h, function)) return p;
    std::fprintf(stderr, "kalverno: %s has no function %s (a different version than the one built against?)\n",
                 mName.c_str(), function);
    std::abort();
}

}  // namespace core
