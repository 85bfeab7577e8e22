// The article text converter: one forward pass over an article's text field,
// read through the window, into TextBuffer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "converter/dump/window.h"
#include "converter/tables/tables.h"

// A converted text keeps at most this many bytes; what would come after is
// dropped while the conversion still runs to the text field's end.
constexpr std::int64_t textcapacity = 15728640;

struct TextBuffer {
  std::int64_t length = 0;
  std::uint8_t bytes[textcapacity + 1];  // the text and the 0 byte after it
};

struct TextState {
  TextBuffer buffer;
  // Counted across articles on purpose: an unbalanced brace in one article
  // changes keyword removal in the articles after it.
  // 64 bits: a dump can hold more than 2^31 braces or redirects.
  std::int64_t bracedepth = 0;
  std::int64_t redirectcount = 0;
};

// Bytes in a stretch that is copied whole: 0 ends it, 1 is copied, 2 (a
// blank) is copied unless another blank follows.  Inside braces a byte that
// can start a keyword ends it too, so the classes depend on the keywords.
struct StretchClasses {
  std::array<std::uint8_t, 256> outside{}, inside{};
};

// What converting articles touches: the window it reads, the tables that give
// its bytes and the text state it writes.
struct Markup {
  DumpWindow &window;
  Tables &tables;
  TextState &text;
  StretchClasses stretch;
};

// A Markup over the three, with what it derives from the tables as they are now.
Markup markupfor(DumpWindow &window, Tables &tables, TextState &text);

inline void textreset(TextBuffer &text) {
  text.length = 0;
  text.bytes[0] = 0;
}

inline void emit(TextBuffer &text, std::string_view s) {
  std::int64_t n = static_cast<std::int64_t>(s.size());
  if (n > textcapacity - text.length) n = textcapacity - text.length;
  // An empty text may come without any data pointer (a character below 0x20).
  if (n > 0) std::memcpy(text.bytes + text.length, s.data(), static_cast<std::size_t>(n));
  text.length += n;
  text.bytes[text.length] = 0;
}

inline void emitbyte(TextBuffer &text, std::uint8_t b) {
  if (text.length >= textcapacity) return;
  text.bytes[text.length++] = b;
  text.bytes[text.length] = 0;
}

inline bool endsinblank(const TextBuffer &text) { return text.length > 0 && text.bytes[text.length - 1] == ' '; }

inline std::string_view textview(const TextBuffer &text) {
  return {reinterpret_cast<const char *>(text.bytes), static_cast<std::size_t>(text.length)};
}

// Converts the text field that starts at the current byte; stops on the first
// "'" of the "','" that ends it, or at the dump's end.
void convertarticle(Markup &m);

// The three table-driven cases, on the same position and TextBuffer.
void keywordstep(Markup &m);
// The first table keyword that fits the look-ahead text from at[0] on, or null.
const std::string *keywordfit(const TableKeywords &keywords, const std::uint8_t *at);
void tagcase(Markup &m);
void entitycase(Markup &m);
// Hexadecimal reading of a numeric reference; values of 0xFFFF and more only compare as such.
std::int64_t hexreading(std::string_view digits);
// The code of a numeric reference's name without its "#".
std::int64_t numericcode(std::string_view name);
