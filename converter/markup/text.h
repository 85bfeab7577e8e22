// The article text converter: one forward pass over an article's text field,
// read through the window, into TextBuffer.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "converter/base/widescan.h"
#include "converter/base/bytewindow.h"
#include "converter/tables/tables.h"

// A converted text keeps at most this many bytes; what would come after is
// dropped while the conversion still runs to the text field's end.
constexpr std::int64_t textcapacity = 15728640;

// A piece cut where no blank is moves back to the first byte of the table
// text (a character, a tag, an entity) that the cut would split, when that
// is as near as a character's text is long: only the converter knows where
// those begin, since the bytes cannot tell for every encoding (Shift_JIS).
constexpr std::int64_t unitreach = mappingtextsize;

// The marks' words, zero pages from the system until a text sets one.
struct FreeMarks {
  void operator()(std::uint64_t *words) const { std::free(words); }
};
constexpr std::size_t markwords = (textcapacity + unitreach) / 64 + 2;

struct TextBuffer {
  std::int64_t length = 0;
  std::uint8_t bytes[textcapacity + 1];  // the text and the 0 byte after it
  // Bit i: byte i continues the table text that began before it, for the
  // first unitreach bytes of each; none is set from markedend on.
  std::unique_ptr<std::uint64_t[], FreeMarks> continued{
      static_cast<std::uint64_t *>(std::calloc(markwords, sizeof(std::uint64_t)))};
  std::int64_t markedend = 0;
};

struct TextState {
  TextBuffer buffer;
  // Counted across articles on purpose: an unbalanced brace in one article
  // changes keyword removal in the articles after it.
  // 64 bits: a dump can hold more than 2^31 braces or redirects.
  std::int64_t bracedepth = 0;
  std::int64_t redirectcount = 0;
  // The highest BraceDepth since the caller set it: a text that never came
  // above 0 converts the same from any depth that keeps it there.
  std::int64_t maxdepth = 0;
};

// A byte that ends a stretch, for a wide compare: with folded, the byte is
// compared with 0x20 set in the text's bytes, so that it and the byte 0x20
// below it end a stretch with one compare.
struct StretchEnd {
  std::uint8_t byte = 0;
  bool folded = false;
};

// The bytes that end a stretch as wide compares: folded where the byte 0x20
// apart ends a stretch too (a bracket and a brace, a case byte and a control byte).
struct StretchEnds {
  std::array<StretchEnd, 16> ends{};
  int count = 0;
};

// Printable ASCII but the special bytes, which a stretch leaves to the handlers.
template <std::size_t n>
constexpr std::array<bool, 256> plainbytesbut(const std::uint8_t (&special)[n]) {
  std::array<bool, 256> plain{};
  for (int b = 0x21; b <= 0x7F; ++b) plain[static_cast<std::size_t>(b)] = true;
  for (std::uint8_t b : special) plain[b] = false;
  return plain;
}

template <std::size_t n>
constexpr StretchEnds stretchendsfor(const std::uint8_t (&special)[n]) {
  std::array<bool, 256> plain = plainbytesbut(special);
  StretchEnds e;
  auto ends = [&](std::uint8_t b) { return !plain[b] && b != ' '; };
  for (std::uint8_t c : special) {
    auto low = static_cast<std::uint8_t>(c | 0x20);
    bool folded = ends(low) && ends(static_cast<std::uint8_t>(low & ~0x20));
    StretchEnd end{folded ? low : c, folded};
    bool known = false;
    for (int k = 0; k < e.count; ++k) known = known || (e.ends[k].byte == end.byte && e.ends[k].folded == end.folded);
    if (!known) e.ends[e.count++] = end;
  }
  return e;
}

// The bytes that a case, a brace or a run takes; every other printable ASCII
// byte only copies itself.
constexpr std::uint8_t casebytes[] = {'\\', '<', '#', '&', '\'', '{', '}', '[', ']'};
// Bytes that an iteration only copies to TextBuffer: printable ASCII with no
// case, no brace and no run of its own.
constexpr std::array<bool, 256> plainbytes = plainbytesbut(casebytes);
constexpr StretchEnds caseends = stretchendsfor(casebytes);

// In clean mode also the bytes of links, templates, tables, headings and
// magic words, which its handlers read.
constexpr std::uint8_t cleancasebytes[] = {'\\', '\'', '<', '&', '{', '}', '[', ']', '|', '_', '='};
constexpr std::array<bool, 256> cleanplainbytes = plainbytesbut(cleancasebytes);
constexpr StretchEnds cleanends = stretchendsfor(cleancasebytes);

// At most this many compares for the bytes that end a stretch inside braces
// (they can start a keyword); with more, the classes decide byte by byte.
constexpr int stretchendlimit = 8;

// Bytes in a stretch that is copied whole: 0 ends it, 1 is copied, 2 (a
// blank) is copied unless another blank follows.  Inside braces a byte that
// can start a keyword ends it too, so the classes depend on the keywords.
struct StretchClasses {
  std::array<std::uint8_t, 256> outside{}, inside{};
  // What inside leaves out that outside copies, when it fits the wide compares.
  std::array<StretchEnd, stretchendlimit> insideends{};
  int insideendcount = 0;
  bool wideinside = false;
};

// The special bytes' compares, each a constant of its own.
template <typename B, const StretchEnds &ends, std::size_t... k>
typename B::Block caseendsof(typename B::Block block, typename B::Block lower, std::index_sequence<k...>) {
  typename B::Block found = B::none();
  ((found = B::either(found, B::equal(ends.ends[k].folded ? lower : block, ends.ends[k].byte))), ...);
  return found;
}

template <typename B>
typename B::Block stretchendsof(typename B::Block block, typename B::Block lower, const StretchEnd *ends, int count,
                                typename B::Block found) {
  for (int k = 0; k < count; ++k) found = B::either(found, B::equal(ends[k].folded ? lower : block, ends[k].byte));
  return found;
}

// Bit k set where at[k] ends a stretch of the classes (outside braces or
// inside), 16 bytes at once; at[16] is read too, for the blank rule.  ends
// are the mode's special bytes.
template <typename B, const StretchEnds &ends = caseends>
std::uint32_t stretchends(const std::uint8_t *at, const StretchClasses &stretch, bool inside) {
  typename B::Block block = B::load(at), lower = B::lowered(block);
  typename B::Block found = caseendsof<B, ends>(block, lower, std::make_index_sequence<ends.count>());
  if (inside) found = stretchendsof<B>(block, lower, stretch.insideends.data(), stretch.insideendcount, found);
  typename B::Block single = B::butnot(B::equal(block, ' '), B::equal(B::load(at + 1), ' '));
  typename B::Block copied = B::butnot(B::either(B::above(block, 0x20), single), found);
  return ~B::mask(copied) & 0xFFFFu;
}

// What a character beyond U+FFFF becomes, which the 16-bit table cannot
// hold: "?" as it always has, or in clean mode its own UTF-8 bytes where the
// tables write UTF-8, and the text of U+FFFD where they write a code page.
enum class Beyond : std::uint8_t { question, own, replacement };

struct CleanState;

// What converting articles touches: the window it reads, the tables that give
// its bytes and the text state it writes; in clean mode also the clean
// state, whose rules then convert.
struct Markup {
  ByteWindow &window;
  Tables &tables;
  TextState &text;
  StretchClasses stretch;  // the mode's
  Beyond beyond = Beyond::question;
  CleanState *clean = nullptr;
};

// A Markup over the three, with what it derives from the tables as they are
// now; with clean, in clean mode.
Markup markupfor(ByteWindow &window, Tables &tables, TextState &text, CleanState *clean = nullptr);

// The text of a code point from U+10000 to U+10FFFF where beyond is own or
// replacement; own gives its UTF-8 bytes, written into utf8.
inline std::string_view beyondtext(Tables &tables, Beyond beyond, std::uint32_t code, char (&utf8)[4]) {
  if (beyond != Beyond::own) return mapchar(tables, replacementchar);
  utf8[0] = static_cast<char>(0xF0 | (code >> 18));
  utf8[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  utf8[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  utf8[3] = static_cast<char>(0x80 | (code & 0x3F));
  return {utf8, 4};
}

// The "','" that ends an article's text field: no step of a conversion goes
// past the first one after its position, but an escape's pair.
inline bool isendmarker(const std::uint8_t *at) { return at[0] == '\'' && at[1] == ',' && at[2] == '\''; }

// Clears the marks of the bytes from on to before to.
inline void clearmarks(TextBuffer &text, std::int64_t from, std::int64_t to) {
  to = std::min(to, text.markedend);
  if (to <= from) return;
  auto first = static_cast<std::uint64_t>(from), last = static_cast<std::uint64_t>(to);
  std::uint64_t fw = first >> 6, lw = (last - 1) >> 6;
  std::uint64_t head = ~std::uint64_t{0} << (first & 63), tail = ~std::uint64_t{0} >> (63 - ((last - 1) & 63));
  if (fw == lw) {
    text.continued[fw] &= ~(head & tail);
    return;
  }
  text.continued[fw] &= ~head;
  std::memset(text.continued.get() + fw + 1, 0, (lw - fw - 1) * sizeof(std::uint64_t));
  text.continued[lw] &= ~tail;
}

// The n bytes from start on are one table text.
inline void markunit(TextBuffer &text, std::int64_t start, std::size_t n) {
  if (n < 2) return;
  auto m = static_cast<unsigned>(std::min<std::size_t>(n, unitreach) - 1);
  auto first = static_cast<std::uint64_t>(start) + 1;
  std::uint64_t bits = (std::uint64_t{1} << m) - 1;
  unsigned shift = first & 63;
  text.continued[first >> 6] |= bits << shift;
  if (shift + m > 64) text.continued[(first >> 6) + 1] |= bits >> (64 - shift);
  text.markedend = std::max(text.markedend, static_cast<std::int64_t>(first + m));
}

inline void textreset(TextBuffer &text) {
  // Only as far as marks were set: most texts of most wikis have few.
  clearmarks(text, 0, text.markedend);
  text.markedend = 0;
  text.length = 0;
  text.bytes[0] = 0;
}

inline void emit(TextBuffer &text, std::string_view s) {
  std::int64_t n = static_cast<std::int64_t>(s.size());
  if (n > textcapacity - text.length) n = textcapacity - text.length;
  // An empty text may come without any data pointer (a character below 0x20).
  if (n > 0) std::memcpy(text.bytes + text.length, s.data(), static_cast<std::size_t>(n));
  text.length += n;
  text.bytes[text.length] = 0;
}

// A table text: a cut of the piece keeps it whole.
inline void emitunit(TextBuffer &text, std::string_view s) {
  std::int64_t start = text.length;
  emit(text, s);
  markunit(text, start, static_cast<std::size_t>(text.length - start));
}

inline void emitbyte(TextBuffer &text, std::uint8_t b) {
  if (text.length >= textcapacity) return;
  text.bytes[text.length++] = b;
  text.bytes[text.length] = 0;
}

inline bool endsinblank(const TextBuffer &text) { return text.length > 0 && text.bytes[text.length - 1] == ' '; }

inline std::string_view textview(const TextBuffer &text) {
  return {reinterpret_cast<const char *>(text.bytes), static_cast<std::size_t>(text.length)};
}

// Converts the text field that starts at the current byte, in the markup's
// mode; stops on the first "'" of the "','" that ends it, or at the dump's end.
void convertarticle(Markup &m);

// The three table-driven cases, on the same position and TextBuffer.
void keywordstep(Markup &m);
// The first table keyword that fits the look-ahead text from at[0] on, or null.
const std::string *keywordfit(const TableKeywords &keywords, const std::uint8_t *at);
void tagcase(Markup &m);
// The first tag entry that fits the look-ahead text from at[0] (the byte after the "<") on, or null.
const TagEntry *tagfit(const TagTable &tags, const std::uint8_t *at);
void entitycase(Markup &m);
// Hexadecimal reading of a numeric reference; values of 0xFFFF and more only compare as such.
std::int64_t hexreading(std::string_view digits);
// The code of a numeric reference's name without its "#".
std::int64_t numericcode(std::string_view name);
