// Code points to the bytes of a character set, through the C library's iconv,
// so that no code-page table is ever typed in by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Charset {
  std::string name;
  void *strict = nullptr;    // iconv descriptor, no transliteration
  void *translit = nullptr;  // the same with //TRANSLIT
  std::string translitproblem;  // why transliteration is not available
};

// Returns an empty string, or why the character set cannot be used.
std::string opencharset(std::string_view name, Charset &charset);
void closecharset(Charset &charset);

// The bytes of code in the character set, at most ten of them and none 0;
// false when it has none.  With transliterate, a character the set lacks is
// written the way iconv transliterates it (a base letter for a letter with
// a diacritic, ASCII quotes and dashes), when that is not "?".
bool convertcode(Charset &charset, std::uint32_t code, bool transliterate, std::string &bytes);
