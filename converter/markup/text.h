// The article text converter: one forward pass over an article's text field,
// read through the window, into TextBuffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A converted text keeps at most this many bytes; what would come after is
// dropped while the conversion still runs to the text field's end.
constexpr std::int64_t textcapacity = 15728640;

struct TextBuffer {
  std::int64_t length = 0;
  std::uint8_t bytes[textcapacity + 1];  // the text and the 0 byte after it
};

extern TextBuffer textbuffer;
// Counted across articles on purpose: an unbalanced brace in one article
// changes keyword removal in the articles after it.
extern std::int32_t bracedepth;
extern std::int32_t redirectcount;

inline void textreset() {
  textbuffer.length = 0;
  textbuffer.bytes[0] = 0;
}

inline void emit(std::string_view s) {
  std::int64_t n = static_cast<std::int64_t>(s.size());
  if (n > textcapacity - textbuffer.length) n = textcapacity - textbuffer.length;
  // An empty text may come without any data pointer (a character below 0x20).
  if (n > 0) std::memcpy(textbuffer.bytes + textbuffer.length, s.data(), static_cast<std::size_t>(n));
  textbuffer.length += n;
  textbuffer.bytes[textbuffer.length] = 0;
}

inline void emitbyte(std::uint8_t b) {
  if (textbuffer.length >= textcapacity) return;
  textbuffer.bytes[textbuffer.length++] = b;
  textbuffer.bytes[textbuffer.length] = 0;
}

inline bool endsinblank() { return textbuffer.length > 0 && textbuffer.bytes[textbuffer.length - 1] == ' '; }

inline std::string_view textview() {
  return {reinterpret_cast<const char *>(textbuffer.bytes), static_cast<std::size_t>(textbuffer.length)};
}

// Converts the text field that starts at the current byte; stops on the first
// "'" of the "','" that ends it, or at the dump's end.
void convertarticle();

// The three table-driven cases, on the same position and TextBuffer.
void keywordstep();
// The first table keyword that fits the look-ahead text from at[0] on, or null.
const std::string *keywordfit(const std::uint8_t *at);
void tagcase();
void entitycase();
// Hexadecimal reading of a numeric reference; values of 0xFFFF and more only compare as such.
std::int64_t hexreading(std::string_view digits);
// The code of a numeric reference's name without its "#".
std::int64_t numericcode(std::string_view name);
