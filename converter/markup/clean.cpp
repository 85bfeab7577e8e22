// Clean mode's step and steady run: the state the article is in decides
// which handler takes a byte, and which bytes the steady run may pass over
// or copy; the text state's handlers for characters, tags, entities and the
// markup that goes whole.
#include "converter/markup/cleaning.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace cleanrules {

namespace {

// The HTML and wiki tags that go with their attributes while their content
// stays: a "<" before another word is text ("a <b" in a formula).
constexpr std::string_view tagnames[] = {
    "abbr", "b", "bdi", "bdo", "big", "blockquote", "br", "caption", "center", "cite", "code", "data", "dd", "del",
    "dfn", "div", "dl", "dt", "em", "font", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i", "ins", "kbd", "li",
    "mark", "nowiki", "ol", "p", "poem", "pre", "q", "rb", "rp", "rt", "rtc", "ruby", "s", "samp", "small", "span",
    "strike", "strong", "sub", "sup", "tbody", "td", "tfoot", "th", "thead", "time", "tr", "tt", "u", "ul", "var",
    "wbr", "onlyinclude", "noinclude", "languages", "translate", "tvar"};

// Bytes that stand right after the word before them.
inline bool isclosing(std::uint8_t b) {
  return b == ' ' || b == ')' || b == ',' || b == '.' || b == ';' || b == ':' || b == '!' || b == '?';
}

// __TOC__, __NOTOC__, __KEIN_INHALTSVERZEICHNIS__: the bytes it takes, or 0.
std::int64_t magicword(const std::uint8_t *at) {
  for (std::int64_t k = 2; k < namereach; ++k) {
    std::uint8_t b = at[k];
    if (b == '_' && at[k + 1] == '_' && k > 2) return k + 2;
    if (!((b >= 'A' && b <= 'Z') || b == '_' || b >= 0x80)) return 0;
  }
  return 0;
}

// The handlers of rare cases (full-width marks, template calls, file links
// found late, links) are kept out of line: the text step they come from runs
// for every byte of markup and stays small enough to be part of the loop.

// The full-width marks of East Asian text: "（）" and "（、）"
// go, and so does a separator after "（" or after another one.  True when
// the mark at the current byte was taken.
[[gnu::noinline]] bool widemark(Cleaning &c) {
  const std::uint8_t *at = here(c.w);
  if ((at[1] & 0xC0) != 0x80 || (at[2] & 0xC0) != 0x80) return false;
  std::uint32_t code = sequencecode(at, 3);
  constexpr std::uint32_t open = 0xFF08, close = 0xFF09, comma = 0x3001, widecomma = 0xFF0C, semicolon = 0xFF1B;
  bool separator = code == comma || code == widecomma || code == semicolon;
  if (!separator && code != close) return false;
  // The length of the text of one of these marks at the text's end, or 0.
  auto tail = [&](std::uint32_t mark) -> std::int64_t {
    std::string_view t = marktext(c.tables, mark);
    auto n = static_cast<std::int64_t>(t.size());
    if (n == 0 || n > c.text.length) return 0;
    return std::memcmp(c.text.bytes + c.text.length - n, t.data(), t.size()) == 0 ? n : 0;
  };
  if (separator) {
    if (!tail(open) && !tail(comma) && !tail(widecomma) && !tail(semicolon)) return false;
    advance(c.w, 3);
    return true;
  }
  for (;;) {
    std::int64_t n = std::max({tail(comma), tail(widecomma), tail(semicolon)});
    if (n == 0) break;
    cut(c, c.text.length - n);
  }
  std::int64_t n = tail(open);
  if (n == 0) return false;
  cut(c, c.text.length - n);
  dropped(c);
  advance(c.w, 3);
  return true;
}

void character(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  std::uint8_t b = cur(w);
  if (a.droppedat == c.text.length && isclosing(b)) {
    // What went leaves "()", "(; born" or "word ." behind: the parentheses
    // go, and so do the blank or separator after "(" and the blank before a
    // punctuation mark.
    std::int64_t n = c.text.length;
    if (lastbyte(c.text) == '(' && (b == ' ' || b == ';' || b == ',')) {
      advance(w, 1);
      return;
    }
    if (n >= 2 && c.text.bytes[n - 1] == ' ' && c.text.bytes[n - 2] != '\\') --n;
    // "Paris, {{x}}, he": the sentence keeps its own separator, once.
    auto isseparator = [&](std::int64_t k) { return k > 0 && (c.text.bytes[k - 1] == ',' || c.text.bytes[k - 1] == ';'); };
    if ((b == ',' || b == ';') && isseparator(n)) {
      advance(w, 1);
      return;
    }
    // "(born 1900, {{x}})": no separator before the ")".
    while (b == ')' && isseparator(n)) {
      --n;
      if (n >= 2 && c.text.bytes[n - 1] == ' ' && c.text.bytes[n - 2] != '\\') --n;
    }
    if (b == ')' && n > 0 && c.text.bytes[n - 1] == '(') {
      --n;
      if (n >= 2 && c.text.bytes[n - 1] == ' ' && c.text.bytes[n - 2] != '\\') --n;
      cut(c, n);
      dropped(c);
      advance(w, 1);
      return;
    }
    if (b != ' ') cut(c, n);
  } else if (a.droppedat == c.text.length && (b == 0xE3 || b == 0xEF) && widemark(c)) {
    return;
  }
  std::int64_t length = 1;
  char utf8[4];
  std::string_view out = b < 0x80 ? mapchar(c.tables, b) : charactertext<true>(c.m, here(w), length, utf8);
  emitclean(c, out);
  advance(w, length);
}

// A character of a link target, which a label may still replace: a code
// point without a text is shown as "?" and waits with its registration.
bool targetcharacter(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  const std::uint8_t *at = here(w);
  std::uint8_t b = at[0];
  int more = utf8leadlength(b) - 1;
  // Four-byte characters have no slot to wait on.
  if (more == 0 || more == 3 || a.pendingcount == pendinglimit) return false;
  for (int k = 1; k <= more; ++k)
    if ((at[k] & 0xC0) != 0x80) return false;
  std::uint32_t code = sequencecode(at, more + 1);
  if (c.tables.utf8map.slots[code].length != 0) return false;
  a.pending[a.pendingcount++] = {code, a.linkcount};
  emitclean(c, "?");
  advance(w, more + 1);
  return true;
}

void tag(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  const std::uint8_t *at = here(w);
  if (at[1] == '!' && at[2] == '-' && at[3] == '-') {
    a.skip = Skip::comment;
    advance(w, 4);
    return;
  }
  for (std::size_t i = 0; i < std::size(blocknames); ++i) {
    if (!isnamedat(at + 1, blocknames[i])) continue;
    a.skip = Skip::tag;
    a.thenblock = true;
    a.selfclosing = false;
    a.block = static_cast<int>(i);
    a.replacement = nullptr;
    advance(w, 1 + static_cast<std::int64_t>(blocknames[i].size()));
    return;
  }
  // An HTML table goes whole, as a wiki table does, up to its "</table>".
  if (isnamedat(at + 1, "table")) {
    pushdrop(a, true);
    advance(w, 6);
    return;
  }
  const TagEntry *hit = tagfit(c.tables.tags, at + 1);
  std::size_t slash = at[1] == '/' ? 1 : 0;
  for (std::size_t i = 0; !hit && i < std::size(tagnames); ++i) {
    if (!isnamedat(at + 1 + slash, tagnames[i])) continue;
    // The tag table's entry for the tag without its attributes ("P>"), if any.
    std::uint8_t plain[lookaheadlength + 1] = {};
    std::size_t n = std::min(tagnames[i].size() + slash, lookaheadlength - 1);
    std::memcpy(plain, at + 1, n);
    plain[n] = '>';
    hit = tagfit(c.tables.tags, plain);
    a.skip = Skip::tag;
    a.thenblock = false;
    a.replacement = hit ? &hit->replacement : nullptr;
    advance(w, 1);
    return;
  }
  if (hit) {
    a.skip = Skip::tag;
    a.thenblock = false;
    a.replacement = &hit->replacement;
    advance(w, 1);
    return;
  }
  emitclean(c, "<");
  advance(w, 1);
}

void skipstep(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  std::uint8_t b = cur(w);
  switch (a.skip) {
    case Skip::comment:
      if (b == '-' && ahead(w, 1) == '-' && ahead(w, 2) == '>') {
        advance(w, 3);
        a.skip = Skip::none;
        dropped(c);
        return;
      }
      break;
    case Skip::tag:
      if (b == '>') {
        advance(w, 1);
        a.skip = Skip::none;
        if (a.thenblock && !a.selfclosing) {
          a.skip = Skip::block;
        } else if (a.replacement) {
          emitclean(c, *a.replacement);
        } else {
          dropped(c);
        }
        return;
      }
      a.selfclosing = b == '/';
      break;
    case Skip::block:
      if (b == '<' && ahead(w, 1) == '/' && isnamedat(here(w) + 2, blocknames[a.block])) {
        a.skip = Skip::tag;
        a.thenblock = false;
        a.replacement = nullptr;
        advance(w, 2 + static_cast<std::int64_t>(blocknames[a.block].size()));
        return;
      }
      break;
    case Skip::none:
      break;
  }
  passunit(w);
}

// Only "{{" and "}}" open and close templates, "{|" and "|}" (or the HTML
// tags) tables: a lone brace is text, also inside what goes.
void dropstep(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  std::int64_t taken = 1;
  switch (cur(w)) {
    case '\\':
      passunit(w);
      return;
    case '<':
      // A comment may hold braces and brackets that count for nothing.
      if (ahead(w, 1) == '!' && ahead(w, 2) == '-' && ahead(w, 3) == '-') {
        a.skip = Skip::comment;
        advance(w, 4);
        return;
      }
      if (isnamedat(here(w) + 1, "table")) {
        pushdrop(a, true);
        taken = 6;
      } else if (ahead(w, 1) == '/' && isnamedat(here(w) + 2, "table")) {
        if (istablelevel(a)) --a.braces;
        taken = ahead(w, 7) == '>' ? 8 : 7;
      }
      break;
    case '{':
      if (ahead(w, 1) == '{' || ahead(w, 1) == '|') {
        pushdrop(a, ahead(w, 1) == '|');
        taken = 2;
      }
      break;
    case '}':
      if (ahead(w, 1) == '}' && a.braces > 0 && !istablelevel(a)) {
        --a.braces;
        taken = 2;
      }
      break;
    case '|':
      if (ahead(w, 1) == '}' && istablelevel(a)) {
        --a.braces;
        taken = 2;
      }
      break;
    // Brackets count only outside braces: a template in a caption is passed over whole.
    case '[':
      if (a.braces == 0) ++a.brackets;
      break;
    case ']':
      if (a.braces == 0 && a.brackets > 0) --a.brackets;
      break;
    default:
      break;
  }
  advance(w, taken);
  if (a.braces == 0 && a.brackets == 0) dropped(c);
}

void entity(Cleaning &c) {
  ByteWindow &w = c.w;
  // No entity name holds a quote, which could begin the field's end.
  for (std::int64_t i = 1; i <= static_cast<std::int64_t>(entitynamelimit); ++i) {
    std::uint8_t b = ahead(w, i);
    if (b == ';') break;
    if (b == '\'') {
      emitclean(c, "&");
      advance(w, 1);
      return;
    }
  }
  entitycase(c.m);
}

void urlstep(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  std::uint8_t b = cur(w);
  if (b == ' ') {
    toplink(a)->part = LinkPart::urllabel;
    advance(w, 1);
  } else if (b == ']') {
    --a.linkcount;
    advance(w, 1);
    dropped(c);
  } else if (islinebreak(here(w))) {
    --a.linkcount;  // the line break is the text's again
  } else {
    passunit(w);
  }
}

void textstep(Cleaning &c, TextState &state) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  LinkFrame *top = toplink(a);
  bool linehead = a.linestart && a.linkcount == 0;
  switch (cur(w)) {
    case '\\':
      escape(c);
      return;
    case '<':
      tag(c);
      return;
    case '&':
      entity(c);
      return;
    case '{':
      if (ahead(w, 1) == '{') {
        templatestart(c);
        return;
      }
      if (ahead(w, 1) == '|') {
        pushdrop(a, true);
        advance(w, 2);
        return;
      }
      break;
    case '}':
      if (ahead(w, 1) == '}' && a.framecount > 0) {
        templateend(c);
        return;
      }
      // Closing braces of markup that was never opened.
      if (ahead(w, 1) == '}' || behind(w) == '}') {
        advance(w, 1);
        return;
      }
      break;
    case '[':
      if (ahead(w, 1) == '[') {
        linkstart(c);
        return;
      }
      if (isurlat(here(w) + 1) && a.linkcount < linkdepthlimit) {
        pushlink(c, LinkPart::url);
        advance(w, 1);
        return;
      }
      break;
    case ']':
      if (top && top->part == LinkPart::target && top->named && ahead(w, 1) == ']' && isfiletarget(c, *top, nullptr)) {
        dropfilelink(c);
        advance(w, 2);
        a.brackets = 0;
        dropped(c);
        return;
      }
      if (top && (top->part == LinkPart::target || top->part == LinkPart::label) && ahead(w, 1) == ']') {
        registerpending(c, a.linkcount);
        --a.linkcount;
        advance(w, 2);
        return;
      }
      if (top && top->part == LinkPart::urllabel) {
        --a.linkcount;
        advance(w, 1);
        return;
      }
      if (ahead(w, 1) == ']' || behind(w) == ']') {
        advance(w, 1);
        return;
      }
      break;
    case '|':
      if (top && top->part == LinkPart::target && top->named && isfiletarget(c, *top, here(w) + 1)) {
        dropfilelink(c);
        advance(w, 1);
        return;
      }
      if (top && top->part == LinkPart::target) {
        cut(c, top->mark);
        droppending(a, a.linkcount);
        top->part = LinkPart::label;
        advance(w, 1);
        return;
      }
      if (a.framecount > 0 && a.linkcount <= c.state.frames[a.framecount - 1].linkbase) {
        templateparam(c);
        return;
      }
      break;
    case '_':
      if (ahead(w, 1) == '_') {
        if (std::int64_t n = magicword(here(w))) {
          advance(w, n);
          dropped(c);
          return;
        }
      }
      if (top && top->part == LinkPart::target) {
        emitclean(c, " ");
        advance(w, 1);
        return;
      }
      break;
    case '=':
      if (a.framecount > 0 && templateequals(c)) return;
      if (a.heading) {
        advance(w, 1);
        return;
      }
      if (linehead) {
        headingstart(c);
        return;
      }
      break;
    case '#':
      if (a.articlestart && redirectword(c, state)) return;
      [[fallthrough]];
    case '*':
    case ':':
    case ';':
      if (linehead) {
        listmarker(c);
        return;
      }
      break;
    case '-':
      if (linehead && ahead(w, 1) == '-' && ahead(w, 2) == '-' && ahead(w, 3) == '-') {
        rule(c);
        return;
      }
      break;
    case 0xEF:
      // A full-width "＃" begins redirect words of East Asian wikis.
      if (a.articlestart && redirectword(c, state)) return;
      break;
    default:
      break;
  }
  if (top && top->part == LinkPart::target && cur(w) >= 0x80 && targetcharacter(c)) return;
  character(c);
}

// The bytes that end a steady stretch, for each state the article can be in:
// every other byte is one that the state's step would only pass over (or,
// in text, copy), so a stretch of them is taken at once.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet byteset(std::string_view bytes) {
  ByteSet set{};
  for (char b : bytes) set[static_cast<std::uint8_t>(b)] = true;
  return set;
}

// The quote that may begin the field's end and the backslash of an escape end every stretch.
constexpr ByteSet mutedstops = byteset("\\'");
constexpr ByteSet commentstops = byteset("\\'-");
constexpr ByteSet tagstops = byteset("\\'>/");
constexpr ByteSet blockstops = byteset("\\'<");
constexpr ByteSet bracestops = byteset("\\'<{}");
constexpr ByteSet tablestops = byteset("\\'<{}|");
constexpr ByteSet bracketstops = byteset("\\'<{}[]");
std::int64_t passsteady(ByteWindow &w, const ByteSet &stops) {
  const std::uint8_t *in = here(w);
  std::int64_t n = steadybytes(w), i = 0;
  while (i < n && !stops[in[i]]) ++i;
  advance(w, i);
  return i;
}

void cleansteady(Cleaning &c) {
  CleanArticle &a = c.a;
  ByteWindow &w = c.w;
  if (a.muted >= 0) {
    passsteady(w, mutedstops);
  } else if (a.skip == Skip::comment) {
    passsteady(w, commentstops);
  } else if (a.skip == Skip::tag) {
    if (passsteady(w, tagstops) > 0) a.selfclosing = false;
  } else if (a.skip == Skip::block) {
    passsteady(w, blockstops);
  } else if (a.braces > 0) {
    passsteady(w, istablelevel(a) ? tablestops : bracestops);
  } else if (a.brackets > 0) {
    passsteady(w, bracketstops);
  } else if (!a.linestart && a.droppedat != c.text.length &&
             (a.linkcount == 0 || a.links[a.linkcount - 1].part == LinkPart::label ||
              a.links[a.linkcount - 1].part == LinkPart::urllabel)) {
    // A line's first bytes may be markup, and what follows markup that went
    // may take the blank before it; a link's target is not text yet.
    steadycopy<true>(c.m);
  }
  if (a.framecount > 0 && c.text.length - c.state.frames[0].start > templatetextlimit) templatesabandon(c);
}

// The byte the steady run left, to the handler of the state the article is in.
bool cleanstep(Cleaning &c) {
  CleanArticle &a = c.a;
  ByteWindow &w = c.w;
  if (a.muted >= 0) {
    passunit(w);
  } else if (a.skip != Skip::none) {
    skipstep(c);
  } else if (a.braces > 0 || a.brackets > 0) {
    dropstep(c);
  } else if (a.linkcount > 0 && a.links[a.linkcount - 1].part == LinkPart::url) {
    urlstep(c);
  } else {
    textstep(c, c.m.text);
    if (a.framecount > 0 && c.text.length - c.state.frames[0].start > templatetextlimit) templatesabandon(c);
  }
  return true;
}

}  // namespace

void cut(Cleaning &c, std::int64_t length) {
  clearmarks(c.text, length, c.text.length + unitreach);
  c.text.length = length;
  c.text.bytes[length] = 0;
  // A call's parameters never begin beyond the text (an empty list item
  // that a line break inside a call took away, say).
  for (int k = 0; k < c.a.framecount; ++k) {
    TemplateFrame &f = c.state.frames[k];
    f.start = std::min(f.start, length);
    if (f.cutoff >= 0) f.cutoff = std::min(f.cutoff, length);
    for (int p = 0; p < f.paramcount; ++p) {
      f.paramstart[p] = std::min(f.paramstart[p], length);
      if (f.equals[p] >= 0) f.equals[p] = std::min(f.equals[p], length);
    }
  }
}

// Registers the code points of the targets from this link depth on, which are shown.
void registerpending(Cleaning &c, int depth) {
  CleanArticle &a = c.a;
  while (a.pendingcount > 0 && a.pending[a.pendingcount - 1].depth >= depth)
    mapslot(c.tables, a.pending[--a.pendingcount].code);
}

// A label takes the place of the targets from this link depth on.
void droppending(CleanArticle &a, int depth) {
  while (a.pendingcount > 0 && a.pending[a.pendingcount - 1].depth >= depth) --a.pendingcount;
}

}  // namespace cleanrules

using namespace cleanrules;

// A case's whole text, under the blank rule: it is still one text, and what
// is left of it makes the line visible, blanks too.
void markuprules::cleancase(Markup &m, std::string_view s) {
  TextBuffer &text = m.text.buffer;
  while (!s.empty() && s[0] == ' ' && (text.length == 0 || endsinblank(text))) s.remove_prefix(1);
  std::int64_t from = text.length;
  emitunit(text, s);
  if (text.length > from) {
    m.clean->article.linestart = false;
    m.clean->article.articlestart = false;
  }
}

void markuprules::cleanconvert(Markup &m) {
  CleanState &clean = *m.clean;
  clean.article = CleanArticle{};
  Cleaning c{m, m.window, m.tables, m.text.buffer, clean.names, clean.article, clean};
  if (clean.hastarget) {
    // The export names the redirect's target: whatever the text says after
    // its redirect word, in whatever language, goes.
    emittarget(c, clean.target);
    ++m.text.redirectcount;
    clean.article.muted = c.text.length;
    clean.hastarget = false;
  }
  convertwith<Cleaning, cleansteady, cleanstep>(m.window, c);
  cleanclose(c);
}
