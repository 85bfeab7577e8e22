// What both modes of the text converter share: the loop that walks a text
// field, the steady run that copies plain bytes, and the low-level rules of
// the dump's bytes (escapes, line breaks, runs, characters).  Each mode
// decides its byte classes and where a special byte goes; the rules
// themselves are written here once.  Only converter/markup/ includes this.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "converter/markup/text.h"
#include "tablefile/utf8.h"

namespace markuprules {

// Up to four more "\n" and three more "\r" after the first line break, in
// this order, with every blank between and after them, make one marker.
constexpr char linebreakletters[] = "nrnrnrn";

// A byte of the dump gives at most this many bytes of text (a slot's text).
constexpr std::int64_t textperbyte = sizeof(SlotText::bytes);

inline bool islinebreak(const std::uint8_t *at) { return at[0] == '\\' && (at[1] == 'r' || at[1] == 'n'); }

// The byte after a backslash that makes a pair of the two.
inline bool isescapedbyte(std::uint8_t b) { return b == '\'' || b == '"' || b == '\\' || b == 'n' || b == 'r'; }

// The dump bytes that one byte of text takes there: an escape's pair, or the byte.
inline std::int64_t unitlength(const std::uint8_t *at) { return at[0] == '\\' && isescapedbyte(at[1]) ? 2 : 1; }

inline std::uint8_t lastbyte(const TextBuffer &text) { return text.length > 0 ? text.bytes[text.length - 1] : 0; }

// A run of these bytes gives the run's last byte only.
inline bool isrunbyte(std::uint8_t b) { return b == ' ' || b == '[' || b == ']'; }

// A reader of the bytes a rule walks: the current byte and the next,
// advance, and reach() that makes what comes next readable, false where the
// bytes in reach end.

// The handlers' reader: the window, reloaded when a run of blanks passes the
// bytes it holds.
struct WindowReader {
  ByteWindow &w;
  std::uint8_t cur() const { return ::cur(w); }
  std::uint8_t next() const { return ahead(w, 1); }
  void advance(std::int64_t k) { ::advance(w, k); }
  bool reach() {
    windowreach(w, 1);
    return true;
  }
};

// The same with a refill check after each step, for runs as long as they come.
struct CheckedReader {
  ByteWindow &w;
  std::uint8_t cur() const { return ::cur(w); }
  std::uint8_t next() const { return ahead(w, 1); }
  void advance(std::int64_t k) { ::advance(w, k); }
  bool reach() {
    refillcheck(w);
    return true;
  }
};

// Bytes up to a limit, and the look-ahead after them: the steady run's, or
// a look-ahead's with no limit.
struct SpanReader {
  const std::uint8_t *in;
  std::int64_t i, limit;
  std::uint8_t cur() const { return in[i]; }
  std::uint8_t next() const { return in[i + 1]; }
  void advance(std::int64_t k) { i += k; }
  bool reach() const { return i < limit; }
};

// Wiki bold and italic come as runs of escaped apostrophes, from the
// current byte on: how many pairs, at most limit.
template <typename Reader>
std::int64_t apostropherun(Reader &r, std::int64_t limit) {
  std::int64_t n = 0;
  while (n < limit && r.cur() == '\\' && r.next() == '\'') {
    ++n;
    r.advance(2);
    r.reach();
  }
  return n;
}

// An escape other than a line break: the byte it gives and the dump bytes it takes.
struct Escape {
  std::uint8_t byte;
  std::int64_t length;
};
// Apostrophes: a run of up to five gives one.
inline Escape escapeat(const std::uint8_t *at) {
  switch (at[1]) {
    case '\'': {
      SpanReader run{at, 0, 0};
      return {'\'', 2 * apostropherun(run, 5)};
    }
    case '"':
      return {'"', 2};
    case '\\':
      return {'\\', 2};
    default:
      return {'\\', 1};
  }
}

// The rest of a line-break run, after its first pair: at each letter of
// linebreakletters a pair with that letter, then every blank; breaks counts
// the "\n" pairs taken.  False when reach() left the run unfinished.
template <typename Reader>
bool linebreakrest(Reader &r, int &breaks) {
  for (const char *letter = linebreakletters; *letter; ++letter) {
    if (r.cur() == '\\' && r.next() == static_cast<std::uint8_t>(*letter)) {
      breaks += *letter == 'n';
      r.advance(2);
    }
    for (;;) {
      if (!r.reach()) return false;
      if (r.cur() != ' ') break;
      r.advance(1);
    }
  }
  return true;
}

// Its form keeps a blank before the line break and its own first blank apart.
inline std::string_view linebreakmarker(bool endsinblank) { return endsinblank ? "\\ " : " \\ "; }

// The output text of the character whose lead byte (0x80 or more) is at[0],
// and the bytes it takes.  A lone byte gives the replacement character's
// text: in clean mode any sequence whose further bytes are not what UTF-8
// makes them, so it never takes the quote that begins the field's end; as
// the markup stands, one that the end marker cuts or that would take a
// backslash, which would leave the rest of its escape to escape the end
// marker's quote.  A character beyond U+FFFF gets the text the mode gives,
// in utf8 when that is its own bytes.
template <bool clean>
std::string_view charactertext(Markup &m, const std::uint8_t *at, std::int64_t &length, char (&utf8)[4]) {
  std::uint8_t b = at[0];
  int more = utf8leadlength(b) - 1;
  for (int k = 1; k <= more; ++k) {
    bool lone = clean ? (at[k] & 0xC0) != 0x80 : at[k] == '\\' || (at[k] == '\'' && isendmarker(at + k));
    if (lone) {
      length = 1;
      return mapchar(m.tables, replacementchar);
    }
  }
  if (clean && more == 3) {
    std::uint32_t code = (std::uint32_t(b & 0x07) << 18) | (std::uint32_t(at[1] & 0x3F) << 12) |
                         (std::uint32_t(at[2] & 0x3F) << 6) | (at[3] & 0x3F);
    // Overlong forms and codes past U+10FFFF are no characters.
    if (code < 0x10000 || code > 0x10FFFF) {
      length = 1;
      return mapchar(m.tables, replacementchar);
    }
    if (m.beyond != Beyond::question) {
      length = 4;
      return beyondtext(m.tables, m.beyond, code, utf8);
    }
  }
  return sequencetext(m.tables, at, length);
}

// The blank rule of a text about to follow last (0 for none; empty when the
// text has no byte yet): as the markup stands a blank text after a blank
// goes; clean mode keeps blanks between words only, none first, none after a blank.
template <bool clean>
std::string_view blankrule(std::string_view text, std::uint8_t last, bool empty) {
  if constexpr (clean) {
    while (!text.empty() && text[0] == ' ' && (empty || last == ' ')) text.remove_prefix(1);
    return text;
  } else {
    (void)empty;
    return text.size() == 1 && text[0] == ' ' && last == ' ' ? std::string_view() : text;
  }
}

// Clean mode's blank rule for a case's whole text (clean.cpp).
void cleancase(Markup &m, std::string_view s);
// Each mode's conversion of the text field, which convertarticle runs.
void defaultconvert(Markup &m);  // text.cpp
void cleanconvert(Markup &m);    // clean.cpp

// The text of a case that both modes read (an entity), one table text, in the mode's blank rule.
inline void emitcase(Markup &m, std::string_view s) {
  if (m.clean) {
    cleancase(m, s);
  } else {
    emitunit(m.text.buffer, s);
  }
}

inline std::int64_t depthafter(std::int64_t depth, std::uint8_t brace) { return brace == '{' ? depth + 1 : depth - 1; }

constexpr std::array<bool, 256> nokeyword{};

// Inside braces: a plain byte that can start a keyword, but not with the
// byte after it, is only copied, as any plain byte; the stretch goes on.
inline bool plainpair(const StretchClasses &stretch, const TableKeywords &keywords, const std::uint8_t *at) {
  return stretch.outside[at[0]] == 1 && !iskeywordpair(keywords, at);
}

// A stretch of plain bytes and single blanks, from in[i] on (a plain byte
// that starts no keyword), copied to out; gives the bytes taken, at most
// n - i.  Whole blocks are copied, so out must have room for one more.
// Inside braces, keywords are given: a byte that starts one ends the stretch
// only where the byte after it can go on with it.
template <const StretchEnds &ends>
std::int64_t stretchcopy(const std::uint8_t *in, std::int64_t i, std::int64_t n, std::uint8_t *out,
                         const StretchClasses &stretch, const TableKeywords *inside) {
  std::int64_t start = i;
  if (inside && !stretch.wideinside) {
    // More keyword start bytes than a wide test compares: the byte classes decide.
    for (++i; i < n; ++i) {
      std::uint8_t cls = stretch.inside[in[i]];
      if (cls == 1 || (cls == 2 && in[i + 1] != ' ') || (cls == 0 && plainpair(stretch, *inside, in + i))) continue;
      break;
    }
    std::memcpy(out, in + start, static_cast<std::size_t>(i - start));
    return i - start;
  }
  for (;;) {
    // The window's zeroed tail lies behind the steady bytes: whole blocks may be read.
    WideBlocks::Block block = WideBlocks::load(in + i);
    std::uint32_t found = stretchends<WideBlocks, ends>(in + i, stretch, inside != nullptr);
    WideBlocks::store(out + (i - start), block);
    if (inside)
      while (found != 0 && plainpair(stretch, *inside, in + i + std::countr_zero(found))) found &= found - 1;
    std::int64_t taken = found != 0 ? std::countr_zero(found) : blockbytes;
    if (taken >= n - i) return n - start;
    i += taken;
    if (found != 0) return i - start;
  }
}

// The steady run of a mode that copies text: does what the mode's
// handlers would do, from the current byte on, for as long as the bytes
// need neither a refill check nor an end test, and no table search.  Plain
// bytes (the mode's classes), blanks, control bytes and characters are
// taken by both modes; as the markup stands braces, runs, escapes and line
// breaks too.  Every other byte, a keyword that fits and a run that may go
// on past the bytes in reach are left to the handlers.  Most of a text goes
// through here.
template <bool clean>
void steadycopy(Markup &m) {
  constexpr const StretchEnds &ends = clean ? cleanends : caseends;
  ByteWindow &w = m.window;
  TextBuffer &text = m.text.buffer;
  const TableKeywords &keywords = m.tables.keywords;
  // Room for the text of every byte and for the last whole block a stretch copies.
  std::int64_t n = std::min(steadybytes(w), (textcapacity - text.length - blockbytes) / textperbyte);
  if (n <= 0) return;
  const std::uint8_t *in = here(w);
  std::uint8_t *out = text.bytes + text.length;
  std::uint8_t last = lastbyte(text);
  std::int64_t depth = m.text.bracedepth;
  // Keywords count inside braces only, and clean mode has none.
  const std::array<bool, 256> *keyword = !clean && depth > 0 ? &keywords.startsany : &nokeyword;
  std::int64_t i = 0;
  while (i < n) {
    std::uint8_t b = in[i];
    if (m.stretch.outside[b] == 1) {
      if ((*keyword)[b]) {
        if (iskeywordpair(keywords, in + i) && keywordfit(keywords, in + i)) break;
        *out++ = last = b;
        ++i;
        continue;
      }
      // Most text is a stretch of such bytes and single blanks: find its
      // end, then copy it whole.
      std::int64_t taken = stretchcopy<ends>(in, i, n, out, m.stretch, !clean && depth > 0 ? &keywords : nullptr);
      i += taken;
      out += taken;
      last = in[i - 1];
      continue;
    }
    if constexpr (!clean) {
      if (b == '{' || b == '}') {
        std::int64_t next = depthafter(depth, b);
        if (next > 0 && keywords.startsany[b]) break;
        depth = next;
        m.text.maxdepth = std::max(m.text.maxdepth, depth);
        keyword = depth > 0 ? &keywords.startsany : &nokeyword;
        *out++ = last = b;
        ++i;
        continue;
      }
      if ((*keyword)[b]) break;
    }
    if (clean ? b == ' ' : isrunbyte(b)) {
      std::int64_t end = i;
      while (end + 1 < n && in[end + 1] == b) ++end;
      if (in[end + 1] == b) break;
      i = end + 1;
      if (blankrule<clean>({reinterpret_cast<const char *>(&b), 1}, last, out == text.bytes).empty()) continue;
      *out++ = last = b;
      continue;
    }
    if constexpr (!clean) {
      if (b == '\\') {
        if (islinebreak(in + i)) {
          // Left to the handler when its blanks run on past the bytes in reach.
          SpanReader reader{in, i + 2, n};
          int breaks = 0;
          if (!linebreakrest(reader, breaks)) break;
          i = reader.i;
          std::string_view marker = linebreakmarker(last == ' ');
          std::memcpy(out, marker.data(), marker.size());
          out += marker.size();
          last = ' ';
          continue;
        }
        Escape e = escapeat(in + i);
        i += e.length;
        *out++ = last = e.byte;
        continue;
      }
    }
    if (b < 0x20) {
      ++i;
      continue;
    }
    if (b < 0x80) break;
    std::int64_t length = 1;
    char utf8[4];
    std::string_view piece = blankrule<clean>(charactertext<clean>(m, in + i, length, utf8), last, out == text.bytes);
    i += length;
    if (piece.empty()) continue;
    std::memcpy(out, piece.data(), piece.size());
    markunit(text, out - text.bytes, piece.size());
    out += piece.size();
    last = static_cast<std::uint8_t>(piece.back());
  }
  if (i == 0) return;
  advance(w, i);
  if constexpr (!clean) m.text.bracedepth = depth;
  text.length = out - text.bytes;
  *out = 0;
}

// The one loop of both modes over a text field, from the current byte to
// the first "'" of the "','" that ends it, or to the dump's end: the mode's
// steady run, then its step on the byte the run left, which false ends the text.
template <typename Rules, void (*steady)(Rules &), bool (*step)(Rules &)>
void convertwith(ByteWindow &w, Rules &rules) {
  for (;;) {
    steady(rules);
    // A run may have left the position at the last byte read in; the end
    // marker must still be seen whole.
    windowreach(w, 2);
    if (isendmarker(here(w))) return;
    if (isatend(w)) return;
    refillcheck(w);
    if (!step(rules)) return;
  }
}

}  // namespace markuprules
