// Byte tests on 16 bytes at once, for the scanners' steady stretches.  A test
// gives a mask with bit k set where byte k of the block is one looked for;
// the scanners then hand that byte to the same rules as the byte loops, so a
// wide test only ever decides how far to go before the next rule applies.
//
// Two forms with the same results: SSE2, which every x86-64 processor has,
// and two 64-bit words for every other target (and for tests of the same
// callers on x86-64).  WideBlocks names the one a build uses.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) && !defined(LEXIFORM_PORTABLE_WIDE)
#include <emmintrin.h>
#define LEXIFORM_SSE2 1
#endif

// The bytes one test looks at.  A block may be read from any position whose
// 16 bytes (17 with the byte after, for pair tests) lie in the buffer.
constexpr std::int64_t blockbytes = 16;

#if LEXIFORM_SSE2
struct SseBlocks {
  using Block = __m128i;  // one byte each; a test result holds 0xFF where true
  static Block none() { return _mm_setzero_si128(); }
  static Block load(const std::uint8_t *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); }
  static void store(std::uint8_t *at, Block b) { _mm_storeu_si128(reinterpret_cast<__m128i *>(at), b); }
  static Block equal(Block b, std::uint8_t c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(c))); }
  // c must be below 0x80: bytes above c and below 0x80.
  static Block above(Block b, std::uint8_t c) { return _mm_cmpgt_epi8(b, _mm_set1_epi8(static_cast<char>(c))); }
  // 0x20 set in every byte: letters in lower case, other bytes changed too.
  static Block lowered(Block b) { return _mm_or_si128(b, _mm_set1_epi8(0x20)); }
  static Block either(Block a, Block b) { return _mm_or_si128(a, b); }
  static Block both(Block a, Block b) { return _mm_and_si128(a, b); }
  static Block butnot(Block a, Block b) { return _mm_andnot_si128(b, a); }  // a and not b
  static std::uint32_t mask(Block b) { return static_cast<std::uint32_t>(_mm_movemask_epi8(b)); }
};
#endif

struct WordBlocks {
  // Two words, byte k of the block in bits 8k..8k+7 of its word; a test
  // result holds 0x80 where true and 0 elsewhere.
  struct Block {
    std::uint64_t lo, hi;
  };
  static constexpr std::uint64_t ones = 0x0101010101010101u, lows = 0x7F7F7F7F7F7F7F7Fu, highs = ~lows;
  static std::uint64_t word(const std::uint8_t *at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    if constexpr (std::endian::native == std::endian::big) {
      std::uint64_t swapped = 0;
      for (int k = 0; k < 8; ++k) swapped |= ((w >> (56 - 8 * k)) & 0xFF) << (8 * k);
      w = swapped;
    }
    return w;
  }
  static void putword(std::uint8_t *at, std::uint64_t w) {
    for (int k = 0; k < 8; ++k) at[k] = static_cast<std::uint8_t>(w >> (8 * k));
  }
  // 0x80 in each byte that is 0; exact, no carry crosses a byte.
  static std::uint64_t zeros(std::uint64_t w) { return ~(((w & lows) + lows) | w | lows); }
  static Block none() { return {0, 0}; }
  static Block load(const std::uint8_t *at) { return {word(at), word(at + 8)}; }
  static void store(std::uint8_t *at, Block b) {
    putword(at, b.lo);
    putword(at + 8, b.hi);
  }
  static Block equal(Block b, std::uint8_t c) { return {zeros(b.lo ^ (ones * c)), zeros(b.hi ^ (ones * c))}; }
  static std::uint64_t above(std::uint64_t w, std::uint8_t c) { return ((w & lows) + ones * (0x7F - c)) & ~w & highs; }
  static Block above(Block b, std::uint8_t c) { return {above(b.lo, c), above(b.hi, c)}; }
  static Block lowered(Block b) { return {b.lo | ones * 0x20, b.hi | ones * 0x20}; }
  static Block either(Block a, Block b) { return {a.lo | b.lo, a.hi | b.hi}; }
  static Block both(Block a, Block b) { return {a.lo & b.lo, a.hi & b.hi}; }
  static Block butnot(Block a, Block b) { return {a.lo & ~b.lo, a.hi & ~b.hi}; }
  // The top bit of each byte gathered into bits 0..7: no two products overlap.
  static std::uint32_t bits(std::uint64_t w) { return static_cast<std::uint32_t>(((w >> 7) * 0x0102040810204080u) >> 56); }
  static std::uint32_t mask(Block b) { return bits(b.lo) | bits(b.hi) << 8; }
};

#if LEXIFORM_SSE2
using WideBlocks = SseBlocks;
#else
using WideBlocks = WordBlocks;
#endif

// Where byte c first stands in at[0..count), or count.  Reads whole blocks,
// so up to 15 bytes after at[count - 1] must lie in the buffer.
template <typename B = WideBlocks>
std::int64_t widefind(const std::uint8_t *at, std::int64_t count, std::uint8_t c) {
  for (std::int64_t i = 0; i < count; i += blockbytes) {
    std::uint32_t hits = B::mask(B::equal(B::load(at + i), c));
    if (hits != 0) return std::min(i + std::countr_zero(hits), count);
  }
  return count;
}

// Where byte c or byte d first stands in at[0..count), or count; reads as widefind.
template <typename B = WideBlocks>
std::int64_t widefindeither(const std::uint8_t *at, std::int64_t count, std::uint8_t c, std::uint8_t d) {
  for (std::int64_t i = 0; i < count; i += blockbytes) {
    typename B::Block block = B::load(at + i);
    std::uint32_t hits = B::mask(B::either(B::equal(block, c), B::equal(block, d)));
    if (hits != 0) return std::min(i + std::countr_zero(hits), count);
  }
  return count;
}

// How many bytes c stand in at[0..count); reads whole blocks only within count.
template <typename B = WideBlocks>
std::int64_t widecount(const std::uint8_t *at, std::int64_t count, std::uint8_t c) {
  std::int64_t found = 0, i = 0;
#if LEXIFORM_SSE2
  if constexpr (std::is_same_v<B, SseBlocks>) {
    // Counts in bytes, which hold up to 255 blocks' worth, summed up then.
    constexpr std::int64_t round = 255 * blockbytes;
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
    while (i + blockbytes <= count) {
      __m128i counts = _mm_setzero_si128();
      for (std::int64_t end = std::min(count - blockbytes, i + round - blockbytes); i <= end; i += blockbytes)
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(B::load(at + i), wanted));
      __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
      found += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
  }
#endif
  for (; i + blockbytes <= count; i += blockbytes) found += std::popcount(B::mask(B::equal(B::load(at + i), c)));
  for (; i < count; ++i) found += at[i] == c;
  return found;
}

// How many more bytes up than bytes down stand in at[0..count).
template <typename B = WideBlocks>
std::int64_t widebalance(const std::uint8_t *at, std::int64_t count, std::uint8_t up, std::uint8_t down) {
  return widecount<B>(at, count, up) - widecount<B>(at, count, down);
}
