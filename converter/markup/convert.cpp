// The one entry of the text conversion: the mode's byte classes and rules.
#include <array>
#include <cstddef>
#include <cstdint>

#include "converter/markup/clean.h"
#include "converter/markup/rules.h"
#include "converter/markup/text.h"
#include "tablefile/tablefile.h"

using namespace markuprules;

Markup markupfor(ByteWindow &window, Tables &tables, TextState &text, CleanState *clean) {
  Beyond beyond = !clean ? Beyond::question : isutf8encoding(tables.encoding) ? Beyond::own : Beyond::replacement;
  Markup m{window, tables, text, {}, beyond, clean};
  StretchClasses &stretch = m.stretch;
  const std::array<bool, 256> &plain = clean ? cleanplainbytes : plainbytes;
  for (std::size_t b = 0; b < 256; ++b) {
    std::uint8_t cls = plain[b] ? 1 : b == ' ' ? 2 : 0;
    stretch.outside[b] = cls;
    stretch.inside[b] = tables.keywords.startsany[b] ? 0 : cls;
  }
  // The bytes a stretch inside braces leaves out besides those outside: one
  // compare each, a letter whose other case is left out too folded into one.
  stretch.wideinside = true;
  for (std::size_t b = 0; b < 256; ++b) {
    if (stretch.outside[b] == stretch.inside[b]) continue;
    auto byte = static_cast<std::uint8_t>(b);
    std::uint8_t other = byte ^ 0x20;
    bool letter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
    bool folded = letter && stretch.outside[other] != stretch.inside[other];
    if (folded && byte < other) continue;  // taken with its lower case
    if (stretch.insideendcount == stretchendlimit) {
      stretch.wideinside = false;
      break;
    }
    stretch.insideends[static_cast<std::size_t>(stretch.insideendcount++)] = {
        folded ? static_cast<std::uint8_t>(byte | 0x20) : byte, folded};
  }
  return m;
}

void convertarticle(Markup &m) {
  if (m.clean) {
    cleanconvert(m);
  } else {
    defaultconvert(m);
  }
}
