#pragma once
// LazyLibrary: a group of system shared libraries opened the first time one of their functions
// is called instead of when the program starts. Large libraries (the media codecs, the window
// toolkit, TIFF) each pull tens of further libraries whose mapping and relocation the dynamic
// loader would otherwise pay for at every start, although most runs never touch them.
//
// Call sites name the function through KV_LAZY_CALL(library, function): the pointer's type is
// the header's own declaration of the function, so a call is checked exactly as a direct call
// would be, and the resolved address is cached at the call site.
//
// Guarantees: opening happens once, from whichever thread gets there first; a library that is
// already in the process (a test program linked with it) is shared, not loaded twice.
// What a caller can get wrong: symbol() ends the program when the group cannot be opened or
// lacks the function (a broken installation, as a missing library at start would be); callers
// that can report a failure instead ask available() first, at the door of their feature.
// Only functions the libraries export can be named: header-only inline functions are called
// directly.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace core {

class LazyLibrary {
public:
    // sonames: the libraries of the group, opened in this order (e.g. "libtiff.so.6").
    LazyLibrary(std::string name, std::vector<std::string> sonames);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the group on the first call; true when every library of it is open. A failure is
    // logged once and remembered.
    bool available();
    // Whether the group has been opened (successfully) in this process.
    bool isLoaded() const;
    // The address of an exported function of the group; opens it first. Never null.
    void* symbol(const char* function);
    const std::string& name() const { return mName; }

private:
    void open();

    std::string mName;
    std::vector<std::string> mSonames;
    std::once_flag mOnce;
    std::vector<void*> mHandles;
    std::string mError;
    std::atomic<bool> mLoaded{false};
};

}  // namespace core

// The function `fn` of `library` (an expression naming a core::LazyLibrary), typed as the
// header declares it; resolved once per call site.
#define KV_LAZY_CALL(library, fn)                                                              \
    ([]() -> decltype(&::fn) {                                                                 \
        static const auto resolved = reinterpret_cast<decltype(&::fn)>((library).symbol(#fn)); \
        return resolved;                                                                       \
    }())
