#include "converter/markup/clean.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "converter/base/platform.h"
#include "converter/markup/rules.h"
#include "tablefile/tablefile.h"

namespace {

using namespace markuprules;

// Tags whose content goes with them: references, formulas, pictures and the
// extensions whose content is data, not prose.  Compared in any case.
constexpr std::string_view blocknames[] = {
    "ref",    "references", "math",     "gallery", "timeline",     "score",          "graph",
    "chem",   "ce",         "hiero",    "syntaxhighlight", "source", "imagemap", "mapframe",
    "maplink", "templatedata", "inputbox", "categorytree", "charinsert", "templatestyles", "indicator",
    "includeonly", "section"};

// The HTML and wiki tags that go with their attributes while their content
// stays: a "<" before another word is text ("a <b" in a formula).
constexpr std::string_view tagnames[] = {
    "abbr", "b", "bdi", "bdo", "big", "blockquote", "br", "caption", "center", "cite", "code", "data", "dd", "del",
    "dfn", "div", "dl", "dt", "em", "font", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i", "ins", "kbd", "li",
    "mark", "nowiki", "ol", "p", "poem", "pre", "q", "rb", "rp", "rt", "rtc", "ruby", "s", "samp", "small", "span",
    "strike", "strong", "sub", "sup", "tbody", "td", "tfoot", "th", "thead", "time", "tr", "tt", "u", "ul", "var",
    "wbr", "onlyinclude", "noinclude", "languages", "translate", "tvar"};

// A link whose target ends so is a file link, under whatever namespace name.
constexpr std::string_view fileextensions[] = {".jpg", ".jpeg", ".png", ".gif", ".svg", ".tif", ".tiff", ".webp",
                                               ".ogg", ".oga", ".ogv", ".webm", ".mp3", ".flac", ".wav", ".pdf",
                                               ".djvu", ".mid", ".midi", ".xcf", ".stl"};
// So is one whose first parameter is an image option, in the wikis' languages.
constexpr std::string_view imageoptions[] = {
    "thumb", "thumbnail", "frame", "framed", "frameless", "upright", "left", "right", "center", "centre", "none",
    "border", "mini", "miniatur", "hochkant", "rechts", "links", "zentriert", "ohne", "rahmenlos", "gerahmt",
    "vignette", "gauche", "droite", "centré", "néant", "cadre", "redresse", "miniaturadeimagen", "miniatura",
    "izquierda", "derecha", "centro", "ninguno", "marco", "sinistra", "destra", "nessuno", "miniatuur", "gecentreerd",
    "geen", "mały", "lewo", "prawo", "centruj", "brak", "miniaturadaimagem", "esquerda", "direita", "miniatyr",
    "vänster", "höger", "mitten", "ingen", "мини", "миниатюра", "слева", "справа", "центр", "без", "мініатюра",
    "ліворуч", "праворуч", "μικρογραφία", "αριστερά", "δεξιά", "サムネイル", "左", "右", "中央", "なし", "缩略图",
    "縮圖", "居中", "无", "thumbnail", "küçükresim", "sol", "sağ", "náhled", "vlevo", "vpravo", "bélyeg", "balra",
    "jobbra", "pienoiskuva", "vasen", "oikea", "miniatyr", "venstre", "høyre", "højre", "섬네일", "왼쪽", "오른쪽",
    "jmpl", "kiri", "kanan", "нахлед", "ממוזער", "שמאל", "ימין", "بندانگشتی", "چپ",
    "راست", "مصغر", "يسار", "يمين"};

// What an external link's address may begin with, in any case.
constexpr std::string_view schemes[] = {
    "http://", "https://", "//",      "ftp://",  "ftps://", "sftp://",  "mailto:", "news:",   "irc://",
    "ircs://", "gopher://", "nntp://", "telnet://", "git://", "svn://",  "mms://",  "ssh://", "worldwind://",
    "urn:",    "xmpp:",    "sip:",    "sips:",   "sms:",    "tel:",     "geo:",    "magnet:", "bitcoin:"};

// An interlanguage prefix is a language code: two or three small letters, or
// small letters with hyphens up to this length (zh-min-nan, zh-classical).
constexpr std::int64_t languagereach = 12;

// Apostrophe runs longer than this give no more than this many apostrophes.
constexpr std::int64_t apostrophecap = 16;

// The canonical names MediaWiki accepts on every wiki, whatever its language.
constexpr std::string_view canonicaldropped[] = {"file", "image", "media", "category"};
constexpr std::string_view canonicaltemplates[] = {"template"};
constexpr std::string_view canonicalredirects[] = {"#redirect"};

inline bool isletter(std::uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
inline bool isdigit(std::uint8_t b) { return b >= '0' && b <= '9'; }
inline std::uint8_t lower(std::uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + 32) : b; }
inline bool islistbyte(std::uint8_t b) { return b == '*' || b == '#' || b == ':' || b == ';'; }
// Bytes that stand right after the word before them.
inline bool isclosing(std::uint8_t b) {
  return b == ' ' || b == ')' || b == ',' || b == '.' || b == ';' || b == ':' || b == '!' || b == '?';
}

void foldinto(const std::uint8_t *at, std::size_t n, std::uint8_t *out) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = at[i];
    out[i] = b == '_' ? ' ' : lower(b);
    if ((b != 0xC3 && b != 0xD0) || i + 1 >= n) continue;
    std::uint8_t c = at[i + 1];
    out[i + 1] = c;
    if (b == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97) {
      out[i + 1] = static_cast<std::uint8_t>(c + 0x20);  // À..Þ
    } else if (b == 0xD0 && c >= 0x90 && c <= 0x9F) {
      out[i + 1] = static_cast<std::uint8_t>(c + 0x20);  // А..П
    } else if (b == 0xD0 && c >= 0xA0 && c <= 0xAF) {
      out[i] = 0xD1;
      out[i + 1] = static_cast<std::uint8_t>(c - 0x20);  // Р..Я
    } else if (b == 0xD0 && c >= 0x80 && c <= 0x8F) {
      out[i] = 0xD1;
      out[i + 1] = static_cast<std::uint8_t>(c + 0x10);  // Ѐ..Џ
    }
    ++i;
  }
}

// Sorted name lists are ordered by length first: a lookup compares the bytes
// of names of its own length only.
struct ShorterFirst {
  bool operator()(std::string_view x, std::string_view y) const {
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  }
};

bool isnameof(const std::vector<std::string> &sorted, std::string_view name) {
  return std::binary_search(sorted.begin(), sorted.end(), name, ShorterFirst());
}

void sortnames(std::vector<std::string> &names) { std::sort(names.begin(), names.end(), ShorterFirst()); }

// The tag name at at[0], in any case, followed by what may end a tag's name.
bool isnamedat(const std::uint8_t *at, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lower(at[i]) != static_cast<std::uint8_t>(name[i])) return false;
  std::uint8_t after = at[name.size()];
  return after == ' ' || after == '>' || after == '/' || after == '\\' || after == '\t';
}

bool isurlat(const std::uint8_t *at) {
  for (std::string_view scheme : schemes) {
    std::size_t i = 0;
    while (i < scheme.size() && lower(at[i]) == static_cast<std::uint8_t>(scheme[i])) ++i;
    if (i == scheme.size()) return true;
  }
  return false;
}

bool islanguage(std::string_view name) {
  if (name.size() < 2 || static_cast<std::int64_t>(name.size()) > languagereach) return false;
  bool hyphen = false;
  for (char ch : name) {
    if (ch == '-') {
      hyphen = true;
    } else if (ch < 'a' || ch > 'z') {
      return false;
    }
  }
  return name[0] != '-' && (hyphen || name.size() <= 3);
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

// What converting one article touches.
struct Cleaning {
  Markup &m;
  ByteWindow &w;
  Tables &tables;
  TextBuffer &text;
  CleanNames &names;
  CleanArticle &a;
  CleanState &state;
};

// The line-break marker is " \ " or, after a blank, "\ ".
inline bool endsinmarker(const TextBuffer &text) {
  return text.length >= 2 && text.bytes[text.length - 1] == ' ' && text.bytes[text.length - 2] == '\\';
}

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

void visible(Cleaning &c) {
  c.a.linestart = false;
  c.a.articlestart = false;
}

// Blanks go only between words: none first, none after a blank.
void emitclean(Cleaning &c, std::string_view s) {
  while (!s.empty() && s[0] == ' ' && (c.text.length == 0 || endsinblank(c.text))) s.remove_prefix(1);
  if (s.empty()) return;
  emitunit(c.text, s);
  if (s.find_first_not_of(' ') != std::string_view::npos) visible(c);
}

}  // namespace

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

namespace {

void passunit(ByteWindow &w) { advance(w, unitlength(here(w))); }

void dropped(Cleaning &c) { c.a.droppedat = c.text.length; }

void pushdrop(CleanArticle &a, bool table) {
  if (a.braces < droplevels) {
    std::uint64_t bit = std::uint64_t{1} << a.braces;
    a.tablelevels = table ? a.tablelevels | bit : a.tablelevels & ~bit;
  }
  ++a.braces;
}

bool istablelevel(const CleanArticle &a) {
  return a.braces > 0 && a.braces <= droplevels && ((a.tablelevels >> (a.braces - 1)) & 1) != 0;
}

// The handlers of rare cases (full-width marks, template calls, file links
// found late, links) are kept out of line: the text step they come from runs
// for every byte of markup and stays small enough to be part of the loop.

// The same for the full-width marks of East Asian text: "（）" and "（、）"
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
    const SlotText &slot = c.tables.utf8map.slots[mark];
    std::string_view t = slot.view();
    auto n = static_cast<std::int64_t>(t.size());
    if (slot.length == 0 || n > c.text.length) return 0;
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

LinkFrame *toplink(CleanArticle &a) { return a.linkcount > 0 ? &a.links[a.linkcount - 1] : nullptr; }

void pushlink(Cleaning &c, LinkPart part) {
  c.a.links[c.a.linkcount++] = {c.text.length, part};
}

// The language codes of names.lxt, or without them a code's shape.
bool isinterwiki(const CleanNames &names, const std::uint8_t *folded, std::size_t length, std::string_view raw) {
  if (names.interwiki.empty()) return islanguage(raw);
  std::string_view name(reinterpret_cast<const char *>(folded), length);
  return isnameof(names.interwiki, name);
}

// A link target shown so far (from mark on) that names a file by its
// extension, or a first parameter (at[0] on, after the "|") that is an
// image option: a file link in any language.
[[gnu::noinline]] bool isfiletarget(Cleaning &c, const LinkFrame &link, const std::uint8_t *at) {
  std::string_view target(reinterpret_cast<const char *>(c.text.bytes + link.mark),
                          static_cast<std::size_t>(c.text.length - link.mark));
  std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::size_t dot = target.rfind('.');
  for (std::string_view extension : fileextensions) {
    if (dot == std::string_view::npos || target.size() - dot != extension.size()) continue;
    std::string_view tail = target.substr(target.size() - extension.size());
    bool same = true;
    for (std::size_t k = 0; k < extension.size() && same; ++k)
      same = lower(static_cast<std::uint8_t>(tail[k])) == static_cast<std::uint8_t>(extension[k]);
    if (same) return true;
  }
  if (!at) return false;
  std::int64_t n = 0;
  while (n < namereach && at[n] != '|' && at[n] != ']' && at[n] != 0 && at[n] != '\\' && at[n] != '\'') ++n;
  if (n == namereach || n == 0 || (at[n] != '|' && at[n] != ']')) return false;
  std::int64_t first = 0, last = n;
  while (first < last && at[first] == ' ') ++first;
  while (last > first && at[last - 1] == ' ') --last;
  std::uint8_t folded[namereach];
  foldinto(at + first, static_cast<std::size_t>(last - first), folded);
  std::string_view option(reinterpret_cast<const char *>(folded), static_cast<std::size_t>(last - first));
  // "220px", "220x124px", "x124px"
  if (option.size() > 2 && option.ends_with("px") &&
      option.find_first_not_of("0123456789x") == option.size() - 2)
    return true;
  if (option.starts_with("upright")) return true;
  static const std::vector<std::string_view> sorted = [] {
    std::vector<std::string_view> v(std::begin(imageoptions), std::end(imageoptions));
    std::sort(v.begin(), v.end(), ShorterFirst());
    return v;
  }();
  return std::binary_search(sorted.begin(), sorted.end(), option, ShorterFirst());
}

// A file link found so at its "|" or "]]" goes whole from its "[[" on.
[[gnu::noinline]] void dropfilelink(Cleaning &c) {
  CleanArticle &a = c.a;
  cut(c, toplink(a)->mark);
  droppending(a, a.linkcount);
  --a.linkcount;
  a.brackets = 2;
}

bool isdroppedname(const CleanNames &names, const std::uint8_t *folded, std::size_t length) {
  std::string_view name(reinterpret_cast<const char *>(folded), length);
  return isnameof(names.droppedsorted, name);
}

// "[[": a link read as text, or a file, category or interlanguage link that goes whole.
[[gnu::noinline]] void linkstart(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  const std::uint8_t *at = here(w);
  std::int64_t i = 2;
  while (at[i] == ' ' && i < 8) ++i;
  bool colon = at[i] == ':';
  if (colon) ++i;
  std::int64_t from = i, end = -1;
  for (std::int64_t k = from; k < from + namereach; ++k) {
    std::uint8_t b = at[k];
    if (b == ':') {
      end = k;
      break;
    }
    if (b == '|' || b == '[' || b == ']' || b == '{' || b == '}' || b == '<' || b == '\\' || b == 0) break;
  }
  bool named = end > from && !colon;
  if (named) {
    std::int64_t last = end;
    while (last > from && at[last - 1] == ' ') --last;
    std::uint8_t folded[namereach];
    std::size_t length = static_cast<std::size_t>(last - from);
    foldinto(at + from, length, folded);
    std::string_view raw(reinterpret_cast<const char *>(at + from), length);
    if (isdroppedname(c.names, folded, length) || isinterwiki(c.names, folded, length, raw)) {
      a.brackets = 2;
      advance(w, 2);
      return;
    }
  }
  if (a.linkcount == linkdepthlimit) {
    advance(w, 2);
    return;
  }
  pushlink(c, LinkPart::target);
  toplink(a)->named = named;
  // "[[:Category:X]]" shows "Category:X": the leading colon only makes it a link.
  advance(w, colon ? i : 2);
}

// "{{": the name of the call, folded and without its namespace, and the bytes
// up to the "|" or "}}" after it; 0 when it is no plain name (a parser
// function, a template in the name, a name beyond the look-ahead).
std::int64_t templatename(Cleaning &c, std::uint8_t (&folded)[namereach], std::size_t &length) {
  const std::uint8_t *at = here(c.w);
  std::int64_t i = 2, limit = 2 + namereach;
  while (i < limit && at[i] == ' ') ++i;
  std::int64_t from = i;
  while (i < limit && at[i] != '|' && !(at[i] == '}' && at[i + 1] == '}') && at[i] != '\\') {
    std::uint8_t b = at[i];
    if (b == '{' || b == '}' || b == '[' || b == ']' || b == '<' || b == '\'' || b == 0) return 0;
    ++i;
  }
  std::int64_t last = i;
  while (last > from && at[last - 1] == ' ') --last;
  // Blanks and line breaks may stand between the name and its first "|".
  while (i < limit && (at[i] == ' ' || (islinebreak(at + i)))) i += at[i] == ' ' ? 1 : 2;
  if (i >= limit || last == from || !(at[i] == '|' || (at[i] == '}' && at[i + 1] == '}'))) return 0;
  length = static_cast<std::size_t>(last - from);
  foldinto(at + from, length, folded);
  // "Template:Lang" and "Vorlage:Lang" are "lang".
  std::string_view name(reinterpret_cast<const char *>(folded), length);
  if (std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    std::string_view space = name.substr(0, colon);
    while (!space.empty() && space.back() == ' ') space.remove_suffix(1);
    if (std::find(c.names.templates.begin(), c.names.templates.end(), space) != c.names.templates.end()) {
      std::size_t rest = colon + 1;
      while (rest < length && folded[rest] == ' ') ++rest;
      std::memmove(folded, folded + rest, length - rest);
      length -= rest;
    }
  }
  return i;
}

// "{{formatnum:1234}}": a parser function's name with its colon, folded,
// and the bytes up to its argument, which is then the first parameter; 0
// when no letters and colon begin the call.
std::int64_t functionname(Cleaning &c, std::uint8_t (&folded)[namereach], std::size_t &length) {
  const std::uint8_t *at = here(c.w);
  std::int64_t i = 2;
  while (i < 2 + namereach && (isletter(at[i]) || at[i] == '#')) ++i;
  if (i == 2 || i == 2 + namereach || at[i] != ':') return 0;
  length = static_cast<std::size_t>(i - 1);
  foldinto(at + 2, length, folded);
  return i + 1;
}

[[gnu::noinline]] void templatestart(Cleaning &c) {
  ByteWindow &w = c.w;
  CleanArticle &a = c.a;
  std::uint8_t folded[namereach];
  std::size_t length = 0;
  std::int64_t taken = templatename(c, folded, length);
  auto find = [&] { return templatefind(c.state.templates, {reinterpret_cast<const char *>(folded), length}); };
  const TemplateName *name = taken > 0 && length > 0 ? find() : nullptr;
  bool function = false;
  if (!name) {
    taken = functionname(c, folded, length);
    name = taken > 0 ? find() : nullptr;
    function = name != nullptr;
  }
  if (!name || name->nothing || a.framecount == templatedepthlimit) {
    pushdrop(a, false);
    advance(w, 2);
    return;
  }
  TemplateFrame &f = c.state.frames[a.framecount++];
  f = TemplateFrame{};
  f.start = c.text.length;
  f.name = name;
  f.linkbase = a.linkcount;
  advance(w, taken);
  if (function || cur(w) == '|') {
    f.paramstart[0] = c.text.length;
    f.equals[0] = -1;
    f.paramcount = 1;
    if (!function) advance(w, 1);
  }
}

// "|" between a call's parameters.
[[gnu::noinline]] void templateparam(Cleaning &c) {
  TemplateFrame &f = c.state.frames[c.a.framecount - 1];
  if (f.paramcount < paramlimit) {
    f.paramstart[f.paramcount] = c.text.length;
    f.equals[f.paramcount] = -1;
    ++f.paramcount;
  } else if (f.cutoff < 0) {
    f.cutoff = c.text.length;
  }
  advance(c.w, 1);
}

// "=" that makes the current parameter a named one, or false.
[[gnu::noinline]] bool templateequals(Cleaning &c) {
  CleanArticle &a = c.a;
  TemplateFrame &f = c.state.frames[a.framecount - 1];
  if (f.paramcount == 0 || f.cutoff >= 0 || a.linkcount > f.linkbase || f.equals[f.paramcount - 1] >= 0) return false;
  f.equals[f.paramcount - 1] = c.text.length;
  advance(c.w, 1);
  return true;
}

inline bool ismarked(const TextBuffer &text, std::int64_t i) { return ((text.continued[i >> 6] >> (i & 63)) & 1) != 0; }
inline void setmark(TextBuffer &text, std::int64_t i) { text.continued[i >> 6] |= std::uint64_t{1} << (i & 63); }

// Converted bytes with their marks, under the blank rule.
void emitcopy(Cleaning &c, std::string_view bytes, const std::uint8_t *marks) {
  std::size_t k = 0;
  while (k < bytes.size() && bytes[k] == ' ' && (c.text.length == 0 || endsinblank(c.text))) ++k;
  if (k == bytes.size()) return;
  std::int64_t start = c.text.length;
  emit(c.text, bytes.substr(k));
  for (std::int64_t i = start; i < c.text.length; ++i)
    if (marks[k + static_cast<std::size_t>(i - start)]) setmark(c.text, i);
  if (bytes.find_first_not_of(' ', k) != std::string_view::npos) visible(c);
}

// The table's own text, each character through the tables.
void emitliteral(Cleaning &c, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint8_t padded[8] = {};
    std::memcpy(padded, bytes.data() + i, std::min<std::size_t>(4, bytes.size() - i));
    std::int64_t length = 1;
    char utf8[4];
    std::string_view out = padded[0] < 0x80 ? mapchar(c.tables, padded[0]) : charactertext<true>(c.m, padded, length, utf8);
    emitclean(c, out);
    i += static_cast<std::size_t>(length);
  }
}

// A value without the blanks and line-break markers around it.
std::string_view trimmed(std::string_view v) {
  for (;;) {
    if (!v.empty() && v.front() == ' ') {
      v.remove_prefix(1);
    } else if (v.size() >= 2 && v[0] == '\\' && v[1] == ' ') {
      v.remove_prefix(2);
    } else if (!v.empty() && v.back() == ' ') {
      v.remove_suffix(1);
    } else if (!v.empty() && v.back() == '\\' && (v.size() == 1 || v[v.size() - 2] == ' ')) {
      v.remove_suffix(1);
    } else {
      return v;
    }
  }
}

// What went from a call's text leaves no "()", "(, ", ",," or blank before
// a punctuation mark behind; only bytes that are a character's whole text count.
void tidy(Cleaning &c, std::int64_t from) {
  std::string &s = c.state.scratch;
  std::vector<std::uint8_t> &marks = c.state.scratchmarks;
  s.clear();
  marks.clear();
  TextBuffer &text = c.text;
  auto single = [&](std::size_t k) { return marks[k] == 0 && (k + 1 >= marks.size() || marks[k + 1] == 0); };
  auto endsin = [&](char ch) { return !s.empty() && s.back() == ch && single(s.size() - 1); };
  auto drop = [&] {
    s.pop_back();
    marks.pop_back();
  };
  for (std::int64_t i = from; i < text.length; ++i) {
    auto b = static_cast<char>(text.bytes[i]);
    bool whole = !ismarked(text, i) && (i + 1 >= text.length || !ismarked(text, i + 1));
    if (whole && b == ' ' && (endsin(' ') || endsin('('))) continue;
    if (whole && (b == ',' || b == ';' || b == '.' || b == ':' || b == ')' || b == '!' || b == '?')) {
      if (endsin(' ')) drop();
      if (b == ',' || b == ';') {
        if (endsin('(') || endsin(',') || endsin(';')) continue;
      }
      if (b == ')') {
        while (endsin(',') || endsin(';') || endsin(' ')) drop();
        if (endsin('(')) {
          drop();
          if (endsin(' ')) drop();
          continue;
        }
      }
    }
    s.push_back(b);
    marks.push_back(ismarked(text, i) ? 1 : 0);
  }
  if (static_cast<std::int64_t>(s.size()) == text.length - from) return;
  cut(c, from);
  emitcopy(c, s, marks.data());
}

// "}}" of a call: its parameters are replaced by what it shows.
[[gnu::noinline]] void templateend(Cleaning &c) {
  CleanArticle &a = c.a;
  CleanState &state = c.state;
  TextBuffer &text = c.text;
  TemplateFrame &f = c.state.frames[a.framecount - 1];
  // Links opened inside it end with it; the targets they show are shown.
  registerpending(c, f.linkbase + 1);
  a.linkcount = std::min(a.linkcount, f.linkbase);
  std::int64_t start = f.start, end = f.cutoff >= 0 ? f.cutoff : text.length;
  state.scratch.assign(reinterpret_cast<const char *>(text.bytes + start), static_cast<std::size_t>(text.length - start));
  state.scratchmarks.resize(state.scratch.size());
  for (std::int64_t i = start; i < text.length; ++i) state.scratchmarks[static_cast<std::size_t>(i - start)] = ismarked(text, i);
  std::string_view all(state.scratch);
  auto part = [&](std::int64_t from, std::int64_t to) {
    return trimmed(all.substr(static_cast<std::size_t>(from - start), static_cast<std::size_t>(to - from)));
  };
  state.params.clear();
  for (int k = 0; k < f.paramcount; ++k) {
    std::int64_t from = f.paramstart[k], to = k + 1 < f.paramcount ? f.paramstart[k + 1] : end;
    std::int64_t eq = f.equals[k];
    state.params.push_back(eq >= 0 ? TemplateParam{part(from, eq), part(eq, to)} : TemplateParam{{}, part(from, to)});
  }
  state.pieces.clear();
  bool shown = templaterender(state.templates, *f.name, state.params.data(), f.paramcount, state.pieces);
  --a.framecount;
  cut(c, start);
  advance(c.w, 2);
  // Marks of what was inside belong to text that is no more.
  if (a.itemline && a.itemstart >= start) a.itemline = false;
  while (a.headingcount > 0 && a.headings[a.headingcount - 1].start >= start) --a.headingcount;
  if (shown) {
    for (const TemplatePiece &piece : state.pieces) {
      if (piece.literal) {
        emitliteral(c, piece.bytes);
      } else {
        auto offset = static_cast<std::size_t>(piece.bytes.data() - all.data());
        emitcopy(c, piece.bytes, state.scratchmarks.data() + offset);
      }
    }
    tidy(c, start);
  }
  if (text.length == start || (text.length == start + 1 && text.bytes[start] == ' ')) {
    cut(c, start);
    dropped(c);
  }
}

// A call that grew beyond its limit goes whole, with the calls inside it.
[[gnu::noinline]] void templatesabandon(Cleaning &c) {
  CleanArticle &a = c.a;
  cut(c, c.state.frames[0].start);
  a.linkcount = std::min(a.linkcount, c.state.frames[0].linkbase);
  for (int k = 0; k < a.framecount; ++k) pushdrop(a, false);
  a.framecount = 0;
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

// Headings of this level and deeper end here; one that had nothing under it goes.
void closeheadings(Cleaning &c, int level) {
  CleanArticle &a = c.a;
  while (a.headingcount > 0 && a.headings[a.headingcount - 1].level >= level) {
    const HeadingMark &h = a.headings[--a.headingcount];
    if (h.end >= 0 && c.text.length == h.end) cut(c, h.start);
  }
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

void steady(Cleaning &c) {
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

std::string cleanfold(std::string_view name) {
  std::string out(name.size(), '\0');
  foldinto(reinterpret_cast<const std::uint8_t *>(name.data()), name.size(),
           reinterpret_cast<std::uint8_t *>(out.data()));
  return out;
}

namespace {

void addname(std::vector<std::string> &to, std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '_')) name.remove_suffix(1);
  while (!name.empty() && (name.front() == ' ' || name.front() == '_')) name.remove_prefix(1);
  if (name.empty() || static_cast<std::int64_t>(name.size()) > namereach) return;
  std::string folded = cleanfold(name);
  if (std::find(to.begin(), to.end(), folded) == to.end()) to.push_back(std::move(folded));
}

}  // namespace

void cleannames(CleanNames &names, const std::vector<std::uint8_t> &table) {
  names = CleanNames{};
  for (std::string_view name : canonicaldropped) addname(names.dropped, name);
  for (std::string_view word : canonicalredirects) addname(names.redirects, word);
  for (std::string_view name : canonicaltemplates) addname(names.templates, name);
  for (const std::string &line : splitlines(table)) {
    std::string_view text(line);
    std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string_view kind = text.substr(0, blank), name = text.substr(blank + 1);
    if (kind == "file" || kind == "media" || kind == "category") {
      addname(names.dropped, name);
    } else if (kind == "redirect") {
      addname(names.redirects, name);
    } else if (kind == "template") {
      addname(names.templates, name);
    } else if (kind == "interwiki") {
      addname(names.interwiki, name);
    }
  }
  // Every link with a colon is looked up: hundreds of names are searched, not walked.
  sortnames(names.interwiki);
  names.droppedsorted = names.dropped;
  sortnames(names.droppedsorted);
}

void cleanload(CleanNames &names, const std::string &programdirectory) {
  FileBytes file = readfile(pathof(programdirectory + namestablename));
  cleannames(names, file.status == FileStatus::ok ? file.bytes : std::vector<std::uint8_t>{});
}

void cleannamespace(CleanNames &names, std::int64_t key, std::string_view name) {
  // Media (-2), File (6) and Category (14) are the same numbers on every wiki.
  if (key == -2 || key == 6 || key == 14) {
    addname(names.dropped, name);
    names.droppedsorted = names.dropped;
    sortnames(names.droppedsorted);
  }
  if (key == 10) addname(names.templates, name);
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
  convertwith<Cleaning, steady, cleanstep>(m.window, c);
  cleanclose(c);
}
