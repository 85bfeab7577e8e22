#include "converter/markup/text.h"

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
  std::string_view text;
  std::int64_t length = 1;
  if (b >= 0xC2 && b <= 0xDF) {
    text = mapchar(decodechar(b | (std::uint32_t(ahead(1)) << 8)));
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    text = mapchar(decodechar(b | (std::uint32_t(ahead(1)) << 8) | (std::uint32_t(ahead(2)) << 16)));
    length = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    text = "?";  // beyond the table's 16 bits: nothing is looked up or registered
    length = 4;
  } else {
    text = mapchar(decodechar(b));
  }
  if (!(text.size() == 1 && text[0] == ' ' && endsinblank())) emit(text);
  advance(length);
}

}  // namespace

void convertarticle() {
  for (;;) {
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
    if (bracedepth > 0) keywordstep();
    switch (cur()) {
      case '\\': escape(); break;
      case '<': tagcase(); break;
      case '#': redirect(); break;
      case '&': entitycase(); break;
      default: character(); break;
    }
  }
}
