// The table-driven cases: keywords inside braces, tags and entities.  Each
// table is searched in file order and the first fitting entry wins; the
// per-first-byte lists only skip entries that cannot fit.
#include <bit>
#include <cstring>

#include "converter/markup/rules.h"
#include "converter/markup/text.h"

namespace {

using namespace markuprules;

// A numeric reference without a table entry needs its ";" this close to the "&".
constexpr int numericreach = 14;
// Numbers only need to compare as "0xFFFF or more" once they get there.
constexpr std::int64_t numbercap = 0xFFFFFF;

// The entry is a prefix of the look-ahead text, the upper-cased bytes from
// at[0] on.  Compared byte by byte, most entries fail at once.
bool doesfit(const std::string &entry, const std::uint8_t *at) {
  if (entry.size() > lookaheadlength) return false;
  for (std::size_t k = 0; k < entry.size(); ++k)
    if (static_cast<std::uint8_t>(entry[k]) != upcase(at[k])) return false;
  return true;
}

// The distance to the first byte of at[0] to at[n - 1] that is stopbyte or
// begins the end marker, or n.  Whole blocks are read: the window's zeroed
// tail lies behind the steady bytes.
std::int64_t stopdistance(const std::uint8_t *at, std::int64_t n, std::uint8_t stopbyte) {
  using B = WideBlocks;
  for (std::int64_t i = 0; i < n; i += blockbytes) {
    B::Block block = B::load(at + i);
    std::uint32_t found = B::mask(B::either(B::equal(block, stopbyte), B::equal(block, '\'')));
    for (; found != 0; found &= found - 1) {
      std::int64_t k = i + std::countr_zero(found);
      if (k >= n) return n;
      if (at[k] == stopbyte || isendmarker(at + k)) return k;
    }
  }
  return n;
}

// Advances one byte at a time, with a refill check after each, until the
// current byte is stopbyte, begins the end marker or is the dump's last byte.
// True when it stopped on stopbyte.
bool skipto(ByteWindow &w, std::uint8_t stopbyte) {
  // Over the bytes that need no refill check and no end test at once; then
  // byte by byte, so refills and the end fall where they did.
  std::int64_t steady = steadybytes(w);
  if (steady > 0) {
    std::int64_t passed = stopdistance(here(w), steady, stopbyte);
    advance(w, passed);
    // The byte reached by the last advance gets its check, as in the loop.
    if (passed > 0) refillcheck(w);
  }
  while (cur(w) != stopbyte && !isendmarker(here(w)) && !isatend(w)) {
    advance(w, 1);
    refillcheck(w);
  }
  return cur(w) == stopbyte && !isendmarker(here(w));
}

int hexdigit(std::uint8_t c) {
  c = upcase(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const std::string *keywordfit(const TableKeywords &keywords, const std::uint8_t *at) {
  for (std::uint16_t i : keywords.byfirst[upcase(at[0])])
    if (doesfit(keywords.keywords[i], at)) return &keywords.keywords[i];
  return nullptr;
}

void keywordstep(Markup &m) {
  ByteWindow &w = m.window;
  const std::string *hit = keywordfit(m.tables.keywords, here(w));
  if (!hit) return;
  // The keyword and the byte after it, in an attribute setting the "=";
  // where the end marker begins among them, the text ends there.
  auto taken = static_cast<std::int64_t>(hit->size()) + 1;
  for (std::int64_t k = 1; k < taken; ++k) {
    if (isendmarker(here(w) + k)) {
      advance(w, k);
      return;
    }
  }
  advance(w, taken);
  if (cur(w) == '\\') {
    // A quoted value, opened by the dump's escaped double quote; a backslash
    // whose pair the keyword took leaves the end marker after it.
    if (isendmarker(here(w) + 1)) {
      advance(w, 1);
      return;
    }
    advance(w, 2);
    if (skipto(w, '"')) advance(w, 1);
  } else {
    skipto(w, ' ');
  }
}

const TagEntry *tagfit(const TagTable &tags, const std::uint8_t *at) {
  for (std::uint16_t i : tags.byfirst[upcase(at[0])])
    if (doesfit(tags.entries[i].name, at)) return &tags.entries[i];
  return nullptr;
}

void tagcase(Markup &m) {
  ByteWindow &w = m.window;
  const TagTable &tags = m.tables.tags;
  advance(w, 1);
  const TagEntry *hit = nullptr;
  for (std::uint16_t i : tags.byfirst[upcase(cur(w))]) {
    if (doesfit(tags.entries[i].name, here(w))) {
      hit = &tags.entries[i];
      break;
    }
  }
  if (!hit) {
    emitbyte(m.text.buffer, '<');
    return;
  }
  bool closed = skipto(w, '>');
  emitunit(m.text.buffer, hit->replacement);
  if (closed) advance(w, 1);
}

std::int64_t hexreading(std::string_view digits) {
  std::int64_t result = 0;
  for (char c : digits) {
    int value = hexdigit(static_cast<std::uint8_t>(c));
    result = result * 16 + (value < 0 ? 16 : value);
    if (result > numbercap) result = numbercap;
  }
  return result;
}

std::int64_t numericcode(std::string_view name) {
  if (!name.empty() && upcase(static_cast<std::uint8_t>(name[0])) == 'X') return hexreading(name.substr(1));
  std::size_t i = 0;
  while (i < name.size() && name[i] == ' ') ++i;
  bool negative = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
  std::int64_t value = 0;
  bool anydigit = false;
  if (i < name.size() && name[i] == '$') {
    for (++i; i < name.size(); ++i) {
      int d = hexdigit(static_cast<std::uint8_t>(name[i]));
      if (d < 0) return 0;
      value = value * 16 + d;
      if (value > numbercap) value = numbercap;
      anydigit = true;
    }
  } else {
    for (; i < name.size(); ++i) {
      char c = name[i];
      if (c < '0' || c > '9') return 0;
      value = value * 10 + (c - '0');
      if (value > numbercap) value = numbercap;
      anydigit = true;
    }
  }
  if (!anydigit) return 0;
  return negative ? -value : value;
}

void entitycase(Markup &m) {
  ByteWindow &w = m.window;
  const EntityTable &entities = m.tables.entities;
  constexpr int namelimit = static_cast<int>(entitynamelimit);
  char name[namelimit];
  int length = 0;
  int distance = namelimit + 1;
  for (int i = 1; i <= namelimit; ++i) {
    std::uint8_t b = ahead(w, i);
    if (b == ';') {
      distance = i;
      break;
    }
    name[length++] = static_cast<char>(b);
  }
  // A name that would take the end marker, or the byte after it that would,
  // makes no reference.
  for (int i = 1; i <= length + 1 && i <= namelimit + 1; ++i) {
    if (ahead(w, i) == '\'' && isendmarker(here(w) + i)) {
      emitcase(m, "&");
      advance(w, 1);
      return;
    }
  }
  std::string_view collected(name, static_cast<std::size_t>(length));
  const EntityEntry *hit = nullptr;
  if (length == 0) {
    if (entities.emptyname >= 0) hit = &entities.entries[static_cast<std::size_t>(entities.emptyname)];
  } else {
    for (std::uint16_t i : entities.byfirst[static_cast<std::uint8_t>(name[0])]) {
      if (entities.entries[i].name == collected) {
        hit = &entities.entries[i];
        break;
      }
    }
  }
  bool numeric = length > 0 && name[0] == '#';
  if (!hit && !(numeric && distance <= numericreach)) {
    emitcase(m, "&");
    advance(w, 1);
    return;
  }
  advance(w, length + 2);
  if (!numeric) {
    emitcase(m, hit->replacement);
    return;
  }
  std::int64_t code = numericcode(collected.substr(1));
  if (code == 0) return;
  if (code >= 0x10000 && code <= 0x10FFFF && m.beyond != Beyond::question) {
    char utf8[4];
    emitcase(m, beyondtext(m.tables, m.beyond, static_cast<std::uint32_t>(code), utf8));
    return;
  }
  if (code < 0 || code >= 0xFFFF) {
    emitcase(m, "?");
    return;
  }
  emitcase(m, mapslot(m.tables, static_cast<std::uint32_t>(code)));
}
