// Clean mode's template calls: the parameters of a known call are converted
// in place and replaced by what the call shows when it closes.
#include "converter/markup/cleaning.h"

#include <cstring>

namespace cleanrules {

namespace {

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

}  // namespace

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

}  // namespace cleanrules
