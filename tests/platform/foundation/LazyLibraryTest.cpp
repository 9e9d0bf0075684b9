/*
 * Checks that a named group of shared libraries opens on first use, answers with the functions of
 * the copy already loaded, and treats a missing member as failure of the whole group. available()
 * reports that failure as false, while symbol() ends the program.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/foundation/LazyLibrary.h"

namespace {

TEST(LazyLibrary, OpensNothingUntilFirstAsked) {
    core::LazyLibrary lib("zlib", {"libz.so.1"});
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_TRUE(lib.available());
    EXPECT_TRUE(lib.isLoaded());
}

// The test program links zlib itself: the group shares that copy, so both calls reach one
// function, typed as the header declares it.
TEST(LazyLibrary, CallsTheHeadersFunctionInTheCopyAlreadyInTheProcess) {
    static core::LazyLibrary lib("zlib", {"libz.so.1"});
    EXPECT_EQ(lib.symbol("zlibVersion"), reinterpret_cast<void*>(&::zlibVersion));
    const char* version = KV_LAZY_CALL(lib, zlibVersion)();
    EXPECT_STREQ(version, ::zlibVersion());
    const uLong crc = KV_LAZY_CALL(lib, crc32)(0, reinterpret_cast<const Bytef*>("abc"), 3);
    EXPECT_EQ(crc, 0x352441c2u);
}

TEST(LazyLibrary, AGroupWithAMissingMemberIsNotAvailableAndStaysSo) {
    // The second group has one member that can be opened, yet it must still count as unavailable
    // and not loaded.
    for (const auto& sonames : std::vector<std::vector<std::string>>{
             {"libkalverno-absent.so.0"},
             {"libz.so.1", "libkalverno-absent.so.0"},
         }) {
        core::LazyLibrary lib("absent", sonames);
        EXPECT_FALSE(lib.available());
        EXPECT_FALSE(lib.available());
        EXPECT_FALSE(lib.isLoaded());
    }
}

TEST(LazyLibraryDeathTest, AFunctionOfAMissingGroupEndsTheProgramSayingWhich) {
    // The threadsafe style runs the test program afresh for the child instead of continuing from a
    // bare fork, and the expected text is matched against the child's stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            core::LazyLibrary lib("absent codecs", {"libkalverno-absent.so.0"});
            lib.symbol("anything");
        },
        "absent codecs is needed but cannot be opened");
    EXPECT_DEATH(
        {
            core::LazyLibrary lib("zlib", {"libz.so.1"});
            lib.symbol("kalverno_no_such_function");
        },
        "zlib has no function kalverno_no_such_function");
}

}  // namespace
