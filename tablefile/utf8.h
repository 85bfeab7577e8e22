// The UTF-8 sequence rule, one for all three programs: how many bytes a lead
// byte takes, and what a well-formed sequence is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The bytes a sequence takes by its lead byte alone, its further bytes
// unread: 2 to 4, or 1 for a byte that starts none (ASCII, a continuation
// byte, 0xC0, 0xC1, 0xF5 to 0xFF).
constexpr int utf8leadlength(std::uint8_t lead) {
  return lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
}

// The well-formed sequence at bytes[at]: its length (1 to 4) with its code
// point, or 0 for none (a lone continuation byte, a cut-off sequence, an
// overlong form, a surrogate, a code point past U+10FFFF).
std::size_t utf8decode(std::span<const std::uint8_t> bytes, std::size_t at, std::uint32_t &code);
inline std::size_t utf8decode(std::string_view bytes, std::size_t at, std::uint32_t &code) {
  return utf8decode({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()}, at, code);
}
