// The character sets of the Windows build, which has no iconv: a code page of
// the system's own, found by the name an encoding line gives.  Strict
// conversion is the code page's; iconv's transliteration has no equal there
// (the system's "best fit" gives other texts), so translit lines are refused
// rather than giving tables that differ from those built elsewhere.
#include "tabletool/charset.h"
#include "tablefile/tablefile.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

std::string opencharset(std::string_view name, Charset &charset) {
  closecharset(charset);
  charset.name = std::string(name);
  UINT codepage = encodingcodepage(name);
  CPINFO info;
  if (codepage == 0 || !GetCPInfo(codepage, &info)) return "Windows does not know the encoding " + charset.name;
  // The descriptor only has to be set; it carries the code page.
  charset.strict = reinterpret_cast<void *>(static_cast<std::uintptr_t>(codepage));
  charset.translitproblem = "the Windows build cannot transliterate (build this table on Linux)";
  return {};
}

void closecharset(Charset &charset) {
  charset.strict = nullptr;
  charset.translit = nullptr;
  charset.translitproblem.clear();
}

bool convertcode(Charset &charset, std::uint32_t code, bool, std::string &bytes) {
  if (!charset.strict || code > 0xFFFF) return false;
  auto codepage = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(charset.strict));
  wchar_t in = static_cast<wchar_t>(code);
  char out[32];
  int length = 0;
  if (codepage == CP_UTF8) {
    // A lone surrogate is no character, as iconv says too.
    length = WideCharToMultiByte(codepage, WC_ERR_INVALID_CHARS, &in, 1, out, sizeof out, nullptr, nullptr);
  } else {
    BOOL usedefault = FALSE;
    length = WideCharToMultiByte(codepage, WC_NO_BEST_FIT_CHARS, &in, 1, out, sizeof out, nullptr, &usedefault);
    if (usedefault) return false;
  }
  if (length <= 0) return false;
  bytes.assign(out, static_cast<std::size_t>(length));
  // A 0 byte would vanish when the converter reads the record.
  return bytes.size() <= 10 && bytes.find('\0') == std::string::npos;
}
