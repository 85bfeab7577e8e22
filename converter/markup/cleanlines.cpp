// Clean mode's lines: escapes, line breaks and paragraphs, headings, list
// markers, rules, redirect words, and what the text's end leaves.
#include "converter/markup/cleaning.h"

#include <cstring>
#include <limits>

namespace cleanrules {

namespace {

// Apostrophe runs longer than this give no more than this many apostrophes.
constexpr std::int64_t apostrophecap = 16;

void endline(Cleaning &c) {
  CleanArticle &a = c.a;
  // A link never runs over a line's end: what it showed so far stays.
  registerpending(c, 0);
  a.linkcount = 0;
  bool heading = a.heading;
  a.heading = false;
  if (a.itemline && c.text.length == a.itemend) cut(c, a.itemstart);  // an item that held nothing
  if (!a.itemline) a.numbered = 0;
  a.itemline = false;
  // Lines that held nothing leave no marker.
  if (c.text.length > 0 && !endsinmarker(c.text)) emit(c.text, endsinblank(c.text) ? "\\ " : " \\ ");
  if (heading && a.headingcount > 0 && a.headings[a.headingcount - 1].end < 0)
    a.headings[a.headingcount - 1].end = c.text.length;
  a.linestart = true;
}

// The first byte of a line that continues the paragraph above: no list,
// heading, table, rule or line break.
bool iscontinuation(const std::uint8_t *at) {
  std::uint8_t b = at[0];
  if (islistbyte(b) || b == '=' || b == '|' || b == '!' || b == '\\' || b == '\'' || b == 0) return false;
  if (b == '{' && at[1] == '|') return false;
  return !(b == '-' && at[1] == '-' && at[2] == '-' && at[3] == '-');
}

void linebreak(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  int breaks = ahead(w, 1) == 'n' ? 1 : 0;
  advance(w, 2);
  WindowReader reader{w};
  linebreakrest(reader, breaks);
  windowreach(w, 4);
  // A single line break inside a paragraph is a blank, as the wiki shows it.
  if (breaks <= 1 && !a.linestart && !a.heading && !a.itemline && iscontinuation(here(w))) {
    registerpending(c, 0);
    a.linkcount = 0;
    emitclean(c, " ");
    dropped(c);
    return;
  }
  endline(c);
}

void quoterun(Cleaning &c) {
  CheckedReader reader{c.w};
  std::int64_t n = apostropherun(reader, std::numeric_limits<std::int64_t>::max());
  // Two, three and five apostrophes are italic and bold; four are bold after
  // an apostrophe, and more than five leave the rest as they are.
  std::int64_t kept = n == 1 || n == 4 ? 1 : n > 5 ? std::min(n - 5, apostrophecap) : 0;
  if (kept > 0) emitclean(c, std::string(static_cast<std::size_t>(kept), '\''));
}

// Headings of this level and deeper end here; one that had nothing under it goes.
void closeheadings(Cleaning &c, int level) {
  CleanArticle &a = c.a;
  while (a.headingcount > 0 && a.headings[a.headingcount - 1].level >= level) {
    const HeadingMark &h = a.headings[--a.headingcount];
    if (h.end >= 0 && c.text.length == h.end) cut(c, h.start);
  }
}

}  // namespace

void escape(Cleaning &c) {
  ByteWindow &w = c.w;
  switch (ahead(w, 1)) {
    case '\'':
      quoterun(c);
      return;
    case 'n':
    case 'r':
      linebreak(c);
      return;
    default: {
      Escape e = escapeat(here(w));
      emitclean(c, {reinterpret_cast<const char *>(&e.byte), 1});
      advance(w, e.length);
      return;
    }
  }
}

bool redirectword(Cleaning &c, TextState &state) {
  ByteWindow &w = c.w;
  std::uint8_t folded[namereach + 1];
  foldinto(here(w), sizeof folded, folded);
  for (const std::string &word : c.names.redirects) {
    if (word.size() > namereach || std::memcmp(folded, word.data(), word.size()) != 0) continue;
    // A whole word: "#PERENAPR" is no redirect word of "#PERENAPRAVLENNJA".
    std::uint8_t after = ahead(w, static_cast<std::int64_t>(word.size()));
    if (isletter(after) || isdigit(after) || after >= 0x80) continue;
    emit(c.text, "-> ");
    ++state.redirectcount;
    advance(w, static_cast<std::int64_t>(word.size()));
    if (cur(w) == ':') advance(w, 1);
    visible(c);
    return true;
  }
  return false;
}

void headingstart(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  int level = 1;
  while (level < 6 && ahead(w, level) == '=') ++level;
  closeheadings(c, level);
  if (a.headingcount < headingdepthlimit) a.headings[a.headingcount++] = {c.text.length, -1, level};
  a.heading = true;
  visible(c);
  advance(w, 1);
}

void listmarker(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  std::uint8_t last = 0;
  int count = 0;
  while (islistbyte(cur(w)) && !isatend(w)) {
    last = cur(w);
    ++count;
    advance(w, 1);
    refillcheck(w);
  }
  a.itemline = true;
  a.itemstart = c.text.length;
  if (last == '#' && count == 1) {
    emit(c.text, std::to_string(++a.numbered) + ". ");
  } else if (last == '*' || last == '#') {
    emit(c.text, "- ");
  }
  a.itemend = c.text.length;
  visible(c);
}

void rule(Cleaning &c) {
  ByteWindow &w = c.w;
  while (cur(w) == '-' && !isatend(w)) {
    advance(w, 1);
    refillcheck(w);
  }
  dropped(c);
}

void emittarget(Cleaning &c, std::string_view target) {
  std::vector<std::uint8_t> padded(target.begin(), target.end());
  padded.resize(target.size() + 4, 0);
  emit(c.text, "-> ");
  for (std::size_t i = 0; i < target.size();) {
    std::uint8_t b = padded[i];
    std::int64_t length = 1;
    char utf8[4];
    std::string_view out =
        b < 0x80 ? mapchar(c.tables, b == '_' ? ' ' : b) : charactertext<true>(c.m, &padded[i], length, utf8);
    emitclean(c, out);
    i += static_cast<std::size_t>(length);
  }
}

// Markers and blanks at the end say nothing.
void cleanclose(Cleaning &c) {
  CleanArticle &a = c.a;
  // A call left open goes, as markup left open does.
  if (a.framecount > 0) {
    cut(c, c.state.frames[0].start);
    a.framecount = 0;
  }
  if (a.muted >= 0) {
    cut(c, a.muted);
    return;
  }
  registerpending(c, 0);
  if (a.itemline && c.text.length == a.itemend) cut(c, a.itemstart);
  closeheadings(c, 0);
  for (;;) {
    std::int64_t n = c.text.length;
    if (n >= 3 && std::memcmp(c.text.bytes + n - 3, " \\ ", 3) == 0) {
      cut(c, n - 3);
    } else if (n >= 1 && c.text.bytes[n - 1] == ' ') {
      cut(c, n - 1);
    } else {
      return;
    }
  }
}

}  // namespace cleanrules
