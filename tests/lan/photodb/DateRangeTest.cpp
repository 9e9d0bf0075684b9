// Stored date texts the clock cannot hold read as no date instead of wrapping around.
#include <gtest/gtest.h>

#include "lan/db/PhotoDbText.h"

TEST(PhotoDbText, DatesOutsideTheClocksRangeReadAsNoDate) {
    for (const char* text : {"4-02-29 23:59:59", "1500-01-01 00:00:00", "9999-12-31 23:59:59"})
        EXPECT_FALSE(photodb::dateFromText(text)) << text;
    auto ok = photodb::dateFromText("2024-02-29 23:59:59");
    ASSERT_TRUE(ok);
    EXPECT_EQ(photodb::dateText(*ok), "2024-02-29 23:59:59");
}
