/*
 * Checks the UTF-16 decimal text of integers, sign included.
 */
#include "catalogue/Unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace consulta::catalogue;

TEST(Unicode, DecimalText) {
    ASSERT_EQ(unicode::decimal(0), u"0");
    ASSERT_EQ(unicode::decimal(-1), u"-1");
    ASSERT_EQ(unicode::decimal(65535), u"65535");
    // Negating this value overflows int64_t, whose maximum is one less than its magnitude.
    ASSERT_EQ(unicode::decimal(INT64_MIN), u"-9223372036854775808");
}
