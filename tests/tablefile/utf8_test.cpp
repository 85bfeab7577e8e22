// The one UTF-8 rule the converter, the editor and the table tool share.
#include <gtest/gtest.h>

#include <string>

#include "tablefile/utf8.h"

namespace {

TEST(Utf8, LeadByteLengths) {
  for (int b = 0; b < 256; ++b) {
    auto lead = static_cast<std::uint8_t>(b);
    int want = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
    EXPECT_EQ(utf8leadlength(lead), want) << b;
  }
}

TEST(Utf8, WellFormedSequencesOnly) {
  struct Case {
    std::string bytes;
    std::size_t length;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"A", 1, 0x41},
      {"\xC3\xA4", 2, 0xE4},
      {"\xE6\x97\xA5", 3, 0x65E5},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xC0\x80", 0, 0},          // overlong
      {"\xE0\x80\x80", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xE6\x97", 0, 0},          // cut off
      {"\xC3" "A", 0, 0},          // no continuation
  };
  for (const Case &c : cases) {
    std::uint32_t code = 0;
    std::size_t length = utf8decode(c.bytes, 0, code);
    EXPECT_EQ(length, c.length) << c.bytes;
    if (length > 0) {
      EXPECT_EQ(code, c.code) << c.bytes;
    }
  }
}

}  // namespace
