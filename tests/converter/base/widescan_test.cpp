// The wide byte tests against byte-by-byte answers, in both forms: the one a
// build uses (SSE2 on x86-64) and the two-word form other targets use.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "converter/base/widescan.h"

namespace {

// Blocks that hold every byte value, at every place of a block, and random ones.
std::vector<std::vector<std::uint8_t>> sampleblocks() {
  std::vector<std::vector<std::uint8_t>> blocks;
  for (int shift = 0; shift < 16; ++shift) {
    for (int start = 0; start < 256; start += 16) {
      std::vector<std::uint8_t> b(blockbytes);
      for (int k = 0; k < blockbytes; ++k) b[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(start + (k + shift) % 16);
      blocks.push_back(b);
    }
  }
  std::mt19937 random(18);
  for (int n = 0; n < 2000; ++n) {
    std::vector<std::uint8_t> b(blockbytes);
    for (std::uint8_t &x : b) x = static_cast<std::uint8_t>(random());
    blocks.push_back(b);
  }
  return blocks;
}

template <typename Predicate>
std::uint32_t expected(const std::vector<std::uint8_t> &block, Predicate isset) {
  std::uint32_t mask = 0;
  for (int k = 0; k < blockbytes; ++k)
    if (isset(block[static_cast<std::size_t>(k)])) mask |= 1u << k;
  return mask;
}

template <typename B>
void checktests(const char *form) {
  SCOPED_TRACE(form);
  for (const std::vector<std::uint8_t> &bytes : sampleblocks()) {
    typename B::Block block = B::load(bytes.data());
    for (int c = 0; c < 256; ++c) {
      auto byte = static_cast<std::uint8_t>(c);
      ASSERT_EQ(B::mask(B::equal(block, byte)), expected(bytes, [&](std::uint8_t b) { return b == byte; })) << c;
      ASSERT_EQ(B::mask(B::equal(B::lowered(block), byte)),
                expected(bytes, [&](std::uint8_t b) { return (b | 0x20) == byte; }))
          << c;
      if (c < 0x80) {
        ASSERT_EQ(B::mask(B::above(block, byte)), expected(bytes, [&](std::uint8_t b) { return b > byte && b < 0x80; }))
            << c;
      }
    }
    typename B::Block a = B::equal(block, bytes[3]), z = B::above(block, 0x40);
    auto isa = [&](std::uint8_t b) { return b == bytes[3]; };
    auto isz = [](std::uint8_t b) { return b > 0x40 && b < 0x80; };
    EXPECT_EQ(B::mask(B::either(a, z)), expected(bytes, [&](std::uint8_t b) { return isa(b) || isz(b); }));
    EXPECT_EQ(B::mask(B::both(a, z)), expected(bytes, [&](std::uint8_t b) { return isa(b) && isz(b); }));
    EXPECT_EQ(B::mask(B::butnot(z, a)), expected(bytes, [&](std::uint8_t b) { return isz(b) && !isa(b); }));
    EXPECT_EQ(B::mask(B::none()), 0u);
    std::vector<std::uint8_t> stored(blockbytes);
    B::store(stored.data(), block);
    EXPECT_EQ(stored, bytes);
  }
}

TEST(WideScan, BlockTestsGiveTheBytesAnswers) {
  checktests<WordBlocks>("two words");
#if LEXIFORM_SSE2
  checktests<SseBlocks>("SSE2");
#endif
}

template <typename B>
void checkfinds(const char *form) {
  SCOPED_TRACE(form);
  std::mt19937 random(1806);
  for (int round = 0; round < 3000; ++round) {
    // Sparse targets, so that long stretches without one come up; the
    // buffer reaches a block past the count, as a window's zeroed tail does.
    // Long ones too, beyond what a byte of a wide count holds.
    std::size_t count = random() % (round % 10 == 0 ? 9000 : 100);
    std::vector<std::uint8_t> bytes(count + blockbytes);
    int rare = 1 + round % 60;
    for (std::uint8_t &x : bytes) x = random() % rare == 0 ? static_cast<std::uint8_t>("(\n,"[random() % 3]) : static_cast<std::uint8_t>(random());
    auto n = static_cast<std::int64_t>(count);
    std::int64_t one = 0, either = 0;
    while (one < n && bytes[static_cast<std::size_t>(one)] != '(') ++one;
    while (either < n && bytes[static_cast<std::size_t>(either)] != '\n' && bytes[static_cast<std::size_t>(either)] != ',')
      ++either;
    ASSERT_EQ(widefind<B>(bytes.data(), n, '('), one) << "round " << round;
    ASSERT_EQ(widefindeither<B>(bytes.data(), n, '\n', ','), either) << "round " << round;
    // The bytes after the count are no part of the balance.
    std::int64_t balance = 0;
    for (std::size_t k = 0; k < count; ++k) balance += (bytes[k] == '(') - (bytes[k] == ',');
    ASSERT_EQ(widebalance<B>(bytes.data(), n, '(', ','), balance) << "round " << round;
    ASSERT_EQ(widecount<B>(bytes.data(), n, '\n'), std::count(bytes.begin(), bytes.begin() + n, '\n')) << "round " << round;
  }
}

TEST(WideScan, FindsStopAtTheFirstHitOrTheCount) {
  checkfinds<WordBlocks>("two words");
#if LEXIFORM_SSE2
  checkfinds<SseBlocks>("SSE2");
#endif
}

}  // namespace
