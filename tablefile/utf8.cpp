/*
 * Decodes one UTF-8 sequence, with at required to lie inside the span; code may be changed even
 * when 0 is returned.
 */
#include "tablefile/utf8.h"

std::size_t utf8decode(std::span<const std::uint8_t> bytes, std::size_t at, std::uint32_t &code) {
  std::uint8_t lead = bytes[at];
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  auto length = static_cast<std::size_t>(utf8leadlength(lead));
  if (length == 1 || at + length > bytes.size()) return 0;
  static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // Keeps the lead's payload bits: E2 82 AC starts with 2 and ends as 0x20AC.
  code = lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((bytes[at + k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (bytes[at + k] & 0x3Fu);
  }
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}
