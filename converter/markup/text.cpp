#include "converter/markup/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "tablefile/tablefile.h"

namespace {

// The rules that both the handlers and the steady run below follow; each is
// written once and works on the bytes from at[0] on, whose look-ahead the
// window guarantees after a refill check.

// Up to four more "\n" and three more "\r" after the first line break, in
// this order, with every blank between and after them, make one marker.
constexpr char linebreakletters[] = "nrnrnrn";

inline bool islinebreak(const std::uint8_t *at) { return at[0] == '\\' && (at[1] == 'r' || at[1] == 'n'); }

// An escape other than a line break: the byte it gives and the dump bytes it takes.
struct Escape {
  std::uint8_t byte;
  std::int64_t length;
};
inline Escape escapeat(const std::uint8_t *at) {
  switch (at[1]) {
    case '\'': {
      // Wiki bold and italic come as runs of escaped apostrophes; a run of up
      // to five gives one apostrophe.
      std::int64_t length = 2;
      for (int more = 0; more < 4 && at[length] == '\\' && at[length + 1] == '\''; ++more) length += 2;
      return {'\'', length};
    }
    case '"':
      return {'"', 2};
    case '\\':
      return {'\\', 2};
    default:
      return {'\\', 1};
  }
}

// A run of these bytes gives the run's last byte only.
inline bool isrunbyte(std::uint8_t b) { return b == ' ' || b == '[' || b == ']'; }

// A blank text right after a blank is dropped.
inline bool isdroppedblank(std::string_view text, std::uint8_t last) {
  return text.size() == 1 && text[0] == ' ' && last == ' ';
}

inline std::int64_t depthafter(std::int64_t depth, std::uint8_t brace) { return brace == '{' ? depth + 1 : depth - 1; }

inline std::uint8_t lastbyte(const TextBuffer &text) { return text.length > 0 ? text.bytes[text.length - 1] : 0; }

// The output text of the character whose lead byte (0x80 or more) is at[0],
// and the bytes it takes: a sequence that the end marker cuts is a lone byte,
// and so is one that would take a backslash, which would leave the rest of
// its escape to escape the end marker's quote.
inline std::string_view charactertext(Tables &tables, const std::uint8_t *at, std::int64_t &length) {
  int more = utf8leadlength(at[0]) - 1;
  for (int k = 1; k <= more; ++k) {
    if (at[k] == '\\' || (at[k] == '\'' && isendmarker(at + k))) {
      length = 1;
      return mapchar(tables, replacementchar);
    }
  }
  return sequencetext(tables, at, length);
}

// The rest of a line-break run, after its first pair: at each letter of
// linebreakletters a pair with that letter, then every blank.  The reader
// gives the current byte and the next, advances, and with reach() makes the
// next byte readable; false from reach() leaves the run unfinished.
template <typename Reader>
bool linebreakrest(Reader &r) {
  for (const char *letter = linebreakletters; *letter; ++letter) {
    if (r.cur() == '\\' && r.next() == static_cast<std::uint8_t>(*letter)) r.advance(2);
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

// The handler's reader: the window, reloaded when a run of blanks passes the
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

// The steady run's reader: bytes up to its limit, and the look-ahead after them.
struct SteadyReader {
  const std::uint8_t *in;
  std::int64_t i, limit;
  std::uint8_t cur() const { return in[i]; }
  std::uint8_t next() const { return in[i + 1]; }
  void advance(std::int64_t k) { i += k; }
  bool reach() const { return i < limit; }
};

void linebreak(Markup &m) {
  ByteWindow &w = m.window;
  advance(w, 2);
  WindowReader reader{w};
  linebreakrest(reader);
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
  std::string_view out = b < 0x80 ? mapchar(m.tables, b) : charactertext(m.tables, here(w), length);
  if (!isdroppedblank(out, lastbyte(text))) emitunit(text, out);
  advance(w, length);
}

constexpr std::array<bool, 256> nokeyword{};

// A byte of the dump gives at most this many bytes of text (a slot's text).
constexpr std::int64_t textperbyte = sizeof(SlotText::bytes);

// A stretch of plain bytes and single blanks, from in[i] on (a plain byte
// that starts no keyword), copied to out; gives the bytes taken, at most
// n - i.  Whole blocks are copied, so out must have room for one more.
std::int64_t stretchcopy(const std::uint8_t *in, std::int64_t i, std::int64_t n, std::uint8_t *out,
                         const StretchClasses &stretch, bool inside) {
  std::int64_t start = i;
  if (inside && !stretch.wideinside) {
    // More keyword start bytes than a wide test compares: the byte classes decide.
    for (++i; i < n; ++i) {
      std::uint8_t cls = stretch.inside[in[i]];
      if (cls == 1 || (cls == 2 && in[i + 1] != ' ')) continue;
      break;
    }
    std::memcpy(out, in + start, static_cast<std::size_t>(i - start));
    return i - start;
  }
  for (;;) {
    // The window's zeroed tail lies behind the steady bytes: whole blocks may be read.
    WideBlocks::Block block = WideBlocks::load(in + i);
    std::uint32_t ends = stretchends<WideBlocks>(in + i, stretch, inside);
    WideBlocks::store(out + (i - start), block);
    std::int64_t taken = ends != 0 ? std::countr_zero(ends) : blockbytes;
    if (taken >= n - i) return n - start;
    i += taken;
    if (ends != 0) return i - start;
  }
}

// Does what the loop's iterations would do, from the current byte on, for as
// long as the bytes need neither a refill check nor an end test, and no
// table search: the tag, entity and redirect cases, a keyword that fits and
// the end marker's "'" are left to the iterations, as is a run that may go on
// past the bytes in reach.  Most of a text goes through here.
void steadyrun(Markup &m) {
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
  const std::array<bool, 256> *keyword = depth > 0 ? &keywords.startsany : &nokeyword;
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
      std::int64_t taken = stretchcopy(in, i, n, out, m.stretch, depth > 0);
      i += taken;
      out += taken;
      last = in[i - 1];
      continue;
    }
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
    if (isrunbyte(b)) {
      std::int64_t end = i;
      while (end + 1 < n && in[end + 1] == b) ++end;
      if (in[end + 1] == b) break;
      i = end + 1;
      if (isdroppedblank({reinterpret_cast<const char *>(&b), 1}, last)) continue;
      *out++ = last = b;
      continue;
    }
    if (b == '\\') {
      if (islinebreak(in + i)) {
        // Left to the handler when its blanks run on past the bytes in reach.
        SteadyReader reader{in, i + 2, n};
        if (!linebreakrest(reader)) break;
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
    if (b < 0x20) {
      ++i;
      continue;
    }
    if (b < 0x80) break;  // "'", "<", "#", "&"
    std::int64_t length = 1;
    std::string_view piece = charactertext(m.tables, in + i, length);
    i += length;
    if (piece.empty() || isdroppedblank(piece, last)) continue;
    std::memcpy(out, piece.data(), piece.size());
    markunit(text, out - text.bytes, piece.size());
    out += piece.size();
    last = static_cast<std::uint8_t>(piece.back());
  }
  if (i == 0) return;
  advance(w, i);
  m.text.bracedepth = depth;
  text.length = out - text.bytes;
  *out = 0;
}

}  // namespace

Markup markupfor(ByteWindow &window, Tables &tables, TextState &text, bool clean) {
  Beyond beyond = !clean ? Beyond::question : isutf8encoding(tables.encoding) ? Beyond::own : Beyond::replacement;
  Markup m{window, tables, text, {}, beyond};
  StretchClasses &stretch = m.stretch;
  for (std::size_t b = 0; b < 256; ++b) {
    std::uint8_t cls = plainbytes[b] ? 1 : b == ' ' ? 2 : 0;
    stretch.outside[b] = cls;
    stretch.inside[b] = tables.keywords.startsany[b] ? 0 : cls;
  }
  // The bytes a stretch inside braces leaves out besides those outside: one
  // compare each, a letter whose other case is left out too folded into one.
  stretch.wideinside = true;
  for (std::size_t b = 0; b < 256; ++b) {
    if (stretch.outside[b] == stretch.inside[b]) continue;
    auto byte = static_cast<std::uint8_t>(b);
    std::uint8_t other = byte ^ 0x20;
    bool letter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
    bool folded = letter && stretch.outside[other] != stretch.inside[other];
    if (folded && byte < other) continue;  // taken with its lower case
    if (stretch.insideendcount == stretchendlimit) {
      stretch.wideinside = false;
      break;
    }
    stretch.insideends[static_cast<std::size_t>(stretch.insideendcount++)] = {
        folded ? static_cast<std::uint8_t>(byte | 0x20) : byte, folded};
  }
  return m;
}

void convertarticle(Markup &m) {
  ByteWindow &w = m.window;
  for (;;) {
    steadyrun(m);
    // A run may have left the position at the last byte read in; the end
    // marker must still be seen whole.
    windowreach(w, 2);
    if (cur(w) == '\'' && ahead(w, 1) == ',' && ahead(w, 2) == '\'') return;
    if (isatend(w)) return;
    refillcheck(w);
    std::uint8_t b = cur(w);
    if (b == '{' || b == '}') {
      m.text.bracedepth = depthafter(m.text.bracedepth, b);
      m.text.maxdepth = std::max(m.text.maxdepth, m.text.bracedepth);
    }
    if (m.text.bracedepth > 0 && m.tables.keywords.startsany[cur(w)]) {
      keywordstep(m);
      // A keyword or its value that reached the end marker ends the text there.
      if (isendmarker(here(w))) return;
    }
    switch (cur(w)) {
      case '\\': escape(m); break;
      case '<': tagcase(m); break;
      case '#': redirect(m); break;
      case '&': entitycase(m); break;
      default: character(m); break;
    }
  }
}
