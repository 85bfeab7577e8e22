// Clean mode's rules, shared by its files: what converting one article
// touches, the small helpers every handler uses, and the handlers that
// clean.cpp's step hands bytes to.  Only converter/markup/clean*.cpp include this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/markup/clean.h"
#include "converter/markup/rules.h"

namespace cleanrules {

using namespace markuprules;

// Tags whose content goes with them: references, formulas, pictures and the
// extensions whose content is data, not prose.  Compared in any case.
inline constexpr std::string_view blocknames[] = {
    "ref",    "references", "math",     "gallery", "timeline",     "score",          "graph",
    "chem",   "ce",         "hiero",    "syntaxhighlight", "source", "imagemap", "mapframe",
    "maplink", "templatedata", "inputbox", "categorytree", "charinsert", "templatestyles", "indicator",
    "includeonly", "section"};

inline bool isletter(std::uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

inline bool isdigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

inline std::uint8_t lower(std::uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + 32) : b; }

inline bool islistbyte(std::uint8_t b) { return b == '*' || b == '#' || b == ':' || b == ';'; }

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

inline void visible(Cleaning &c) {
  c.a.linestart = false;
  c.a.articlestart = false;
}

// Blanks go only between words: none first, none after a blank.
inline void emitclean(Cleaning &c, std::string_view s) {
  while (!s.empty() && s[0] == ' ' && (c.text.length == 0 || endsinblank(c.text))) s.remove_prefix(1);
  if (s.empty()) return;
  emitunit(c.text, s);
  if (s.find_first_not_of(' ') != std::string_view::npos) visible(c);
}

inline void passunit(ByteWindow &w) { advance(w, unitlength(here(w))); }

inline void dropped(Cleaning &c) { c.a.droppedat = c.text.length; }

inline void pushdrop(CleanArticle &a, bool table) {
  if (a.braces < droplevels) {
    std::uint64_t bit = std::uint64_t{1} << a.braces;
    a.tablelevels = table ? a.tablelevels | bit : a.tablelevels & ~bit;
  }
  ++a.braces;
}

inline bool istablelevel(const CleanArticle &a) {
  return a.braces > 0 && a.braces <= droplevels && ((a.tablelevels >> (a.braces - 1)) & 1) != 0;
}

inline LinkFrame *toplink(CleanArticle &a) { return a.linkcount > 0 ? &a.links[a.linkcount - 1] : nullptr; }

inline void pushlink(Cleaning &c, LinkPart part) {
  c.a.links[c.a.linkcount++] = {c.text.length, part};
}

// The tag name at at[0], in any case, followed by what may end a tag's name.
inline bool isnamedat(const std::uint8_t *at, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lower(at[i]) != static_cast<std::uint8_t>(name[i])) return false;
  std::uint8_t after = at[name.size()];
  return after == ' ' || after == '>' || after == '/' || after == '\\' || after == '\t';
}

// Sorted name lists are ordered by length first: a lookup compares the bytes
// of names of its own length only.
struct ShorterFirst {
  bool operator()(std::string_view x, std::string_view y) const {
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  }
};

// Folds n bytes from at on into out, as cleanfold does.
void foldinto(const std::uint8_t *at, std::size_t n, std::uint8_t *out);
// An interlanguage prefix, folded (and as it stands in the dump).
bool isinterwiki(const CleanNames &names, const std::uint8_t *folded, std::size_t length, std::string_view raw);
// A file, media or category namespace name, folded.
bool isdroppedname(const CleanNames &names, const std::uint8_t *folded, std::size_t length);

// Cuts the text back to length bytes.
void cut(Cleaning &c, std::int64_t length);
// Registers the code points of the targets from this link depth on, which are shown.
void registerpending(Cleaning &c, int depth);
// A label takes the place of the targets from this link depth on.
void droppending(CleanArticle &a, int depth);

// Links (cleanlinks.cpp).
bool isurlat(const std::uint8_t *at);
bool isfiletarget(Cleaning &c, const LinkFrame &link, const std::uint8_t *at);
void dropfilelink(Cleaning &c);
void linkstart(Cleaning &c);

// Template calls (cleantemplates.cpp): "{{", "|", "=", "}}", and a call that grew too long.
void templatestart(Cleaning &c);
void templateparam(Cleaning &c);
bool templateequals(Cleaning &c);
void templateend(Cleaning &c);
void templatesabandon(Cleaning &c);

// Lines (cleanlines.cpp): escapes and line breaks, the redirect word,
// headings, list markers, rules, the export's redirect target and the text's end.
void escape(Cleaning &c);
bool redirectword(Cleaning &c, TextState &state);
void headingstart(Cleaning &c);
void listmarker(Cleaning &c);
void rule(Cleaning &c);
void emittarget(Cleaning &c, std::string_view target);
void cleanclose(Cleaning &c);

}  // namespace cleanrules
