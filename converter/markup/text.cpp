#include "converter/markup/text.h"

#include <algorithm>
#include <array>
#include <cstring>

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

void skipblanks(DumpWindow &w) {
  for (;;) {
    // One byte more than the blank: the caller's next test is a pair.
    windowreach(w, 1);
    if (cur(w) != ' ') return;
    advance(w, 1);
  }
}

void linebreak(Markup &m) {
  DumpWindow &w = m.window;
  advance(w, 2);
  for (const char *letter = linebreakletters; *letter; ++letter) {
    if (cur(w) == '\\' && ahead(w, 1) == static_cast<std::uint8_t>(*letter)) advance(w, 2);
    skipblanks(w);
  }
  emit(m.text.buffer, endsinblank(m.text.buffer) ? "\\ " : " \\ ");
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
  DumpWindow &w = m.window;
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
  DumpWindow &w = m.window;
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
  std::string_view out = b < 0x80 ? mapchar(m.tables, b) : sequencetext(m.tables, here(w), length);
  if (!isdroppedblank(out, lastbyte(text))) emit(text, out);
  advance(w, length);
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

// A byte of the dump gives at most this many bytes of text (a slot's text).
constexpr std::int64_t textperbyte = sizeof(SlotText::bytes);

// Does what the loop's iterations would do, from the current byte on, for as
// long as the bytes need neither a refill check nor an end test, and no
// table search: the tag, entity and redirect cases, a keyword that fits,
// line breaks and the end marker's "'" are left to the iterations, as is a
// run that may go on past the bytes in reach.  Most of a text goes through here.
void steadyrun(Markup &m) {
  DumpWindow &w = m.window;
  TextBuffer &text = m.text.buffer;
  const TableKeywords &keywords = m.tables.keywords;
  std::int64_t n = std::min(steadybytes(w), (textcapacity - text.length) / textperbyte);
  if (n <= 0) return;
  const std::uint8_t *in = here(w);
  std::uint8_t *out = text.bytes + text.length;
  std::uint8_t last = lastbyte(text);
  std::int64_t depth = m.text.bracedepth;
  const std::array<bool, 256> *keyword = depth > 0 ? &keywords.startsany : &nokeyword;
  std::int64_t i = 0;
  while (i < n) {
    std::uint8_t b = in[i];
    if (plainbytes[b]) {
      if ((*keyword)[b]) {
        if (iskeywordpair(keywords, in + i) && keywordfit(keywords, in + i)) break;
        *out++ = last = b;
        ++i;
        continue;
      }
      // Most text is a stretch of such bytes and single blanks: find its
      // end, then copy it whole.
      const std::array<std::uint8_t, 256> &classes = depth > 0 ? m.stretch.inside : m.stretch.outside;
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
      std::int64_t next = depthafter(depth, b);
      if (next > 0 && keywords.startsany[b]) break;
      depth = next;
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
      if (islinebreak(in + i)) break;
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
    std::string_view piece = sequencetext(m.tables, in + i, length);
    i += length;
    if (piece.empty() || isdroppedblank(piece, last)) continue;
    std::memcpy(out, piece.data(), piece.size());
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

Markup markupfor(DumpWindow &window, Tables &tables, TextState &text) {
  Markup m{window, tables, text, {}};
  for (std::size_t b = 0; b < 256; ++b) {
    std::uint8_t cls = plainbytes[b] ? 1 : b == ' ' ? 2 : 0;
    m.stretch.outside[b] = cls;
    m.stretch.inside[b] = tables.keywords.startsany[b] ? 0 : cls;
  }
  return m;
}

void convertarticle(Markup &m) {
  DumpWindow &w = m.window;
  for (;;) {
    steadyrun(m);
    // A run may have left the position at the last byte read in; the end
    // marker must still be seen whole.
    windowreach(w, 2);
    if (cur(w) == '\'' && ahead(w, 1) == ',' && ahead(w, 2) == '\'') return;
    if (isatend(w)) return;
    refillcheck(w);
    std::uint8_t b = cur(w);
    if (b == '{' || b == '}') m.text.bracedepth = depthafter(m.text.bracedepth, b);
    if (m.text.bracedepth > 0 && m.tables.keywords.startsany[cur(w)]) keywordstep(m);
    switch (cur(w)) {
      case '\\': escape(m); break;
      case '<': tagcase(m); break;
      case '#': redirect(m); break;
      case '&': entitycase(m); break;
      default: character(m); break;
    }
  }
}
