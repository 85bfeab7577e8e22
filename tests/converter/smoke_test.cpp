/*
 * Checks one decode: C3 A9, packed low byte first, gives E9.
 */
#include <gtest/gtest.h>
#include "converter/tables/tables.h"
TEST(Smoke, decodechar) { EXPECT_EQ(decodechar(0xA9C3), 0xE9u); }
