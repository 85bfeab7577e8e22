#include "converter/markup/text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "converter/dump/window.h"
#include "converter/tables/tables.h"

TextBuffer textbuffer;
std::int32_t bracedepth = 0;
std::int32_t redirectcount = 0;

namespace {

// Up to four more "\n" and three more "\r" after the first line break, in
// this order, with every blank between and after them, make one marker.
constexpr char linebreakletters[] = "nrnrnrn";

void skipblanks() {
  for (;;) {
    // One byte more than the blank: the caller's next test is a pair.
    windowreach(1);
    if (cur() != ' ') return;
    advance(1);
  }
}

void linebreak() {
  advance(2);
  for (const char *letter = linebreakletters; *letter; ++letter) {
    if (cur() == '\\' && ahead(1) == static_cast<std::uint8_t>(*letter)) advance(2);
    skipblanks();
  }
  emit(endsinblank() ? "\\ " : " \\ ");
}

void escape() {
  switch (ahead(1)) {
    case '\'':
      // Wiki bold and italic come as runs of escaped apostrophes; a run of up
      // to five gives one apostrophe.
      advance(2);
      for (int more = 0; more < 4 && cur() == '\\' && ahead(1) == '\''; ++more) advance(2);
      emitbyte('\'');
      return;
    case '"':
      advance(2);
      emitbyte('"');
      return;
    case '\\':
      advance(2);
      emitbyte('\\');
      return;
    case 'r':
    case 'n':
      linebreak();
      return;
    default:
      advance(1);
      emitbyte('\\');
      return;
  }
}

void redirect() {
  static constexpr char word[] = "REDIRECT";
  for (int i = 0; i < 8; ++i) {
    if (upcase(ahead(i + 1)) != static_cast<std::uint8_t>(word[i])) {
      emitbyte('#');
      advance(1);
      return;
    }
  }
  emit("->");
  advance(9);
  ++redirectcount;
}

// The output text of the character whose lead byte (0x80 or more) is at[0],
// and the number of bytes it takes.
std::string_view sequencetext(const std::uint8_t *at, std::int64_t &length) {
  std::uint8_t b = at[0];
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    return mapchar(decodechar(b | (std::uint32_t(at[1]) << 8)));
  }
  if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    return mapchar(decodechar(b | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16)));
  }
  if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    return "?";  // beyond the table's 16 bits: nothing is looked up or registered
  }
  length = 1;
  return mapchar(decodechar(b));
}

void character() {
  std::uint8_t b = cur();
  if (b == ' ' || b == '[' || b == ']') {
    // Runs may be longer than any look-ahead the window guarantees.
    for (;;) {
      windowreach(1);
      if (ahead(1) != b) break;
      advance(1);
    }
  }
  if (b < 0x80) {
    if (b == ' ') {
      if (!endsinblank()) emitbyte(b);
    } else if (b >= 0x20) {
      emitbyte(b);
    }
    advance(1);
    return;
  }
  std::int64_t length = 1;
  std::string_view text = sequencetext(here(), length);
  if (!(text.size() == 1 && text[0] == ' ' && endsinblank())) emit(text);
  advance(length);
}

// Bytes that an iteration only copies to TextBuffer: printable ASCII with no
// case, no brace and no run of its own.
constexpr std::array<bool, 256> plainbytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x21; b <= 0x7F; ++b) plain[static_cast<std::size_t>(b)] = true;
  for (unsigned char b : {'\\', '<', '#', '&', '\'', '{', '}', '[', ']'}) plain[b] = false;
  return plain;
}();
constexpr std::array<bool, 256> nokeyword{};

// Bytes in a stretch that is copied whole: 0 ends it, 1 is copied, 2 (a
// blank) is copied unless another blank follows.  Inside braces a byte that
// can start a keyword ends it too.
struct StretchClasses {
  std::uint64_t generation = ~std::uint64_t{0};
  std::array<std::uint8_t, 256> outside{}, inside{};
};
StretchClasses stretch;

void stretchclasses() {
  if (stretch.generation == tablesgeneration) return;
  for (std::size_t b = 0; b < 256; ++b) {
    std::uint8_t cls = plainbytes[b] ? 1 : b == ' ' ? 2 : 0;
    stretch.outside[b] = cls;
    stretch.inside[b] = tablekeywords.startsany[b] ? 0 : cls;
  }
  stretch.generation = tablesgeneration;
}
// A byte of the dump gives at most this many bytes of text (a slot's text).
constexpr std::int64_t textperbyte = sizeof(SlotText::bytes);

// Does what the loop's iterations would do, from the current byte on, for as
// long as the bytes need neither a refill check nor an end test, and no
// table search: the tag, entity and redirect cases, a keyword that fits,
// line breaks and the end marker's "'" are left to the iterations, as is a
// run that may go on past the bytes in reach.  Most of a text goes through here.
void steadyrun() {
  std::int64_t n = std::min(steadybytes(), (textcapacity - textbuffer.length) / textperbyte);
  if (n <= 0) return;
  stretchclasses();
  const std::uint8_t *in = here();
  std::uint8_t *out = textbuffer.bytes + textbuffer.length;
  std::uint8_t last = textbuffer.length > 0 ? out[-1] : 0;
  std::int32_t depth = bracedepth;
  const std::array<bool, 256> *keyword = depth > 0 ? &tablekeywords.startsany : &nokeyword;
  std::int64_t i = 0;
  while (i < n) {
    std::uint8_t b = in[i];
    if (plainbytes[b]) {
      if ((*keyword)[b]) {
        if (keywordpair(in + i) && keywordfit(in + i)) break;
        *out++ = last = b;
        ++i;
        continue;
      }
      // Most text is a stretch of such bytes and single blanks: find its
      // end, then copy it whole.
      const std::array<std::uint8_t, 256> &classes = depth > 0 ? stretch.inside : stretch.outside;
      std::int64_t start = i;
      for (++i; i < n; ++i) {
        std::uint8_t cls = classes[in[i]];
        if (cls == 1 || (cls == 2 && in[i + 1] != ' ')) continue;
        break;
      }
      std::memcpy(out, in + start, static_cast<std::size_t>(i - start));
      out += i - start;
      last = in[i - 1];
      continue;
    }
    if (b == '{' || b == '}') {
      std::int32_t next = depth + (b == '{' ? 1 : -1);
      if (next > 0 && tablekeywords.startsany[b]) break;
      depth = next;
      keyword = depth > 0 ? &tablekeywords.startsany : &nokeyword;
      *out++ = last = b;
      ++i;
      continue;
    }
    if ((*keyword)[b]) break;
    if (b == ' ' || b == '[' || b == ']') {
      std::int64_t end = i;
      while (end + 1 < n && in[end + 1] == b) ++end;
      if (in[end + 1] == b) break;
      i = end + 1;
      if (b == ' ' && last == ' ') continue;
      *out++ = last = b;
      continue;
    }
    if (b == '\\') {
      std::uint8_t c2 = in[i + 1];
      if (c2 == '\'') {
        i += 2;
        for (int more = 0; more < 4 && in[i] == '\\' && in[i + 1] == '\''; ++more) i += 2;
      } else if (c2 == '"' || c2 == '\\') {
        i += 2;
      } else if (c2 == 'r' || c2 == 'n') {
        break;
      } else {
        c2 = '\\';
        i += 1;
      }
      *out++ = last = c2;
      continue;
    }
    if (b < 0x20) {
      ++i;
      continue;
    }
    if (b < 0x80) break;  // "'", "<", "#", "&"
    std::int64_t length = 1;
    std::string_view text = sequencetext(in + i, length);
    i += length;
    if (text.empty() || (text.size() == 1 && text[0] == ' ' && last == ' ')) continue;
    std::memcpy(out, text.data(), text.size());
    out += text.size();
    last = static_cast<std::uint8_t>(text.back());
  }
  if (i == 0) return;
  advance(i);
  bracedepth = depth;
  textbuffer.length = out - textbuffer.bytes;
  *out = 0;
}

}  // namespace

void convertarticle() {
  for (;;) {
    steadyrun();
    // A run may have left the position at the last byte read in; the end
    // marker must still be seen whole.
    windowreach(2);
    if (cur() == '\'' && ahead(1) == ',' && ahead(2) == '\'') return;
    if (atend()) return;
    refillcheck();
    std::uint8_t b = cur();
    if (b == '{') {
      ++bracedepth;
    } else if (b == '}') {
      --bracedepth;
    }
    if (bracedepth > 0 && tablekeywords.startsany[cur()]) keywordstep();
    switch (cur()) {
      case '\\': escape(); break;
      case '<': tagcase(); break;
      case '#': redirect(); break;
      case '&': entitycase(); break;
      default: character(); break;
    }
  }
}
