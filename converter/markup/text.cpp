#include "converter/markup/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "converter/markup/rules.h"
#include "tablefile/tablefile.h"

namespace {

using namespace markuprules;

void linebreak(Markup &m) {
  ByteWindow &w = m.window;
  advance(w, 2);
  WindowReader reader{w};
  int breaks = 0;
  linebreakrest(reader, breaks);
  emit(m.text.buffer, linebreakmarker(endsinblank(m.text.buffer)));
}

void escape(Markup &m) {
  if (islinebreak(here(m.window))) {
    linebreak(m);
    return;
  }
  Escape e = escapeat(here(m.window));
  advance(m.window, e.length);
  emitbyte(m.text.buffer, e.byte);
}

void redirect(Markup &m) {
  static constexpr char word[] = "REDIRECT";
  ByteWindow &w = m.window;
  for (int i = 0; i < 8; ++i) {
    if (upcase(ahead(w, i + 1)) != static_cast<std::uint8_t>(word[i])) {
      emitbyte(m.text.buffer, '#');
      advance(w, 1);
      return;
    }
  }
  emit(m.text.buffer, "->");
  advance(w, 9);
  ++m.text.redirectcount;
}

void character(Markup &m) {
  ByteWindow &w = m.window;
  TextBuffer &text = m.text.buffer;
  std::uint8_t b = cur(w);
  if (isrunbyte(b)) {
    // Runs may be longer than any look-ahead the window guarantees.
    for (;;) {
      windowreach(w, 1);
      if (ahead(w, 1) != b) break;
      advance(w, 1);
    }
  }
  std::int64_t length = 1;
  char utf8[4];
  std::string_view out = b < 0x80 ? mapchar(m.tables, b) : charactertext<false>(m, here(w), length, utf8);
  emitunit(text, blankrule<false>(out, lastbyte(text), text.length == 0));
  advance(w, length);
}

void steadyrun(Markup &m) { steadycopy<false>(m); }

// The byte the steady run left: a brace counts, a keyword inside braces goes,
// and the byte's case takes it.  False when a keyword ended the text.
bool casestep(Markup &m) {
  ByteWindow &w = m.window;
  std::uint8_t b = cur(w);
  if (b == '{' || b == '}') {
    m.text.bracedepth = depthafter(m.text.bracedepth, b);
    m.text.maxdepth = std::max(m.text.maxdepth, m.text.bracedepth);
  }
  if (m.text.bracedepth > 0 && m.tables.keywords.startsany[cur(w)]) {
    keywordstep(m);
    // A keyword or its value that reached the end marker ends the text there.
    if (isendmarker(here(w))) return false;
  }
  switch (cur(w)) {
    case '\\': escape(m); break;
    case '<': tagcase(m); break;
    case '#': redirect(m); break;
    case '&': entitycase(m); break;
    default: character(m); break;
  }
  return true;
}

}  // namespace

void markuprules::defaultconvert(Markup &m) { convertwith<Markup, steadyrun, casestep>(m.window, m); }
