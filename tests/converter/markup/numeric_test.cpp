// How the name of a numeric reference, without its "#", reads as a code.
#include <gtest/gtest.h>

#include "converter/markup/text.h"

namespace {

TEST(NumericReference, Codes) {
  struct Case {
    std::string name;
    std::int64_t code;
  };
  const Case cases[] = {
      {"65", 65},         {"+65", 65},       {"   65", 65},  {"-1", -1},     {"-0", 0},
      {"$41", 0x41},      {"$4a", 0x4A},     {"-$10", -16},  {"0065", 65},
      // Anything else anywhere makes the code 0.
      {"", 0},            {"65 ", 0},        {"6 5", 0},     {"1a", 0},      {"+", 0},
      {"-", 0},           {"$", 0},          {"$g", 0},      {"+-1", 0},     {"0x41", 0},
      // "x" or "X" first: the hexadecimal reading, where any other byte counts as 16.
      {"x41", 0x41},      {"XE9", 0xE9},     {"xe9", 0xE9},  {"x", 0},       {"xZ", 0x10},
      {"x 1", 0x101},     {"x-1", 0x101},
  };
  for (const Case &c : cases) EXPECT_EQ(numericcode(c.name), c.code) << '"' << c.name << '"';
}

TEST(NumericReference, LargeNumbersOnlyCompareAsLarge) {
  for (std::string_view name : {"65535", "99999999999999999999999", "$FFFFFFFFFFFFFFFFFFFF", "x10000",
                                "xFFFFFFFFFFFFFFFFFFFFFFFF", "xZZZZZZZZZZZZZZZZZZZZ"}) {
    EXPECT_GE(numericcode(name), 0xFFFF) << name;
  }
  for (std::string_view name : {"-99999999999999999999999", "-$FFFFFFFFFFFFFFFFFFFF"})
    EXPECT_LT(numericcode(name), 0) << name;
  EXPECT_EQ(hexreading("fffe"), 0xFFFE);
  EXPECT_EQ(hexreading(""), 0);
}

}  // namespace
