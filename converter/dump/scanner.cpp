#include "converter/dump/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "converter/base/widescan.h"

namespace {

void appendtitle(std::string &title, std::string_view text) {
  std::size_t room = titlelimit - title.size();
  title.append(text.substr(0, room));
}

bool isrecordstart(const std::uint8_t *at) { return at[0] == '('; }
bool istitlestart(const std::uint8_t *at) { return at[0] == '\'' && at[-1] == ','; }
bool istextend(const std::uint8_t *at) { return at[0] == '\'' && at[1] == ',' && at[2] == '\''; }
bool isrecordend(const std::uint8_t *at) { return at[0] == '\n' || (at[0] == ',' && at[-1] == ')' && at[1] == '('); }

// A pattern of the SQL layout: its test at the current byte, and the one or
// two values the current byte must have for the test to hold, which a wide
// search looks for first.
struct Pattern {
  bool (*isat)(const std::uint8_t *at);
  std::uint8_t first, orfirst;
};
constexpr Pattern recordstart{isrecordstart, '(', '('};
constexpr Pattern titlestart{istitlestart, '\'', '\''};
constexpr Pattern textend{istextend, '\'', '\''};
constexpr Pattern recordend{isrecordend, '\n', ','};

// Passes over the bytes, from the current one on, that need neither a refill
// check nor an end test and at which the pattern does not stand; at[-1] is
// the byte before the current one.  Gives the bytes passed.  The loops below
// then go on byte by byte as before, so every refill and every stop falls
// where it did.
std::int64_t steadyskip(DumpWindow &w, const Pattern &pattern) {
  const std::uint8_t *in = here(w);
  std::int64_t n = steadybytes(w), i = 0;
  while (i < n) {
    // The window's zeroed tail lies behind the steady bytes: whole blocks may be read.
    i += widefindeither(in + i, n - i, pattern.first, pattern.orfirst);
    if (i == n || pattern.isat(in + i)) break;
    ++i;
  }
  advance(w, i);
  return i;
}

// For a loop that advances, then checks: the byte the skip ends on was
// reached by an advance, so it gets the check the byte loop gives it (the
// only one of the skip's that can refill, since the skip ends right before the
// window's margin).
void steadyskipchecked(DumpWindow &w, const Pattern &pattern) {
  if (steadyskip(w, pattern) > 0) refillcheck(w);
}

// The byte loop after the skip: advance, then check.
void scanto(DumpWindow &w, const Pattern &pattern) {
  steadyskipchecked(w, pattern);
  while (!pattern.isat(here(w)) && !isatend(w)) {
    advance(w, 1);
    refillcheck(w);
  }
}

}  // namespace

void recordstartscan(DumpWindow &w) { scanto(w, recordstart); }

void titlestartscan(DumpWindow &w) { scanto(w, titlestart); }

void skippedtextscan(DumpWindow &w) {
  advance(w, 3);
  // This loop checks before it advances: the byte the skip ends on is tested
  // before any check, as in the byte loop.
  steadyskip(w, textend);
  while (!istextend(here(w)) && !isatend(w)) {
    refillcheck(w);
    advance(w, 1);
  }
}

void recordendscan(DumpWindow &w) { scanto(w, recordend); }

namespace {

constexpr std::int64_t stridebytes = 64;
// How far a text's field grows at once.
constexpr std::size_t growstep = std::size_t{1} << 14;

// Bit k set where at[k] is c, for the 64 bytes from at on.
std::uint64_t stridemask(const std::uint8_t *at, std::uint8_t c) {
  using B = WideBlocks;
  std::uint64_t m = 0;
  for (int b = 0; b < 4; ++b)
    m |= static_cast<std::uint64_t>(B::mask(B::equal(B::load(at + b * blockbytes), c))) << (b * blockbytes);
  return m;
}

// The same for the quote, with the 64 bytes copied to out on the way: the
// text is copied by the scan that looks for its end, not read a second time.
std::uint64_t stridecopy(const std::uint8_t *at, std::uint8_t *out) {
  using B = WideBlocks;
  std::uint64_t m = 0;
  for (int b = 0; b < 4; ++b) {
    typename B::Block block = B::load(at + b * blockbytes);
    B::store(out + b * blockbytes, block);
    m |= static_cast<std::uint64_t>(B::mask(B::equal(block, '\''))) << (b * blockbytes);
  }
  return m;
}

// Makes room in the field for the bytes of a text up to at[end], the "','"
// and the zeroed tail behind it, in steps of growstep (but not beyond count,
// what the window holds); what the field holds beyond that is reserved,
// never touched.
void fieldroom(std::vector<std::uint8_t> &field, std::int64_t end, std::int64_t count) {
  auto room = static_cast<std::size_t>(1 + end + 3 + windowtail);
  if (field.size() >= room) return;
  std::size_t step =
      std::min((room + growstep - 1) / growstep * growstep, static_cast<std::size_t>(1 + count + 3 + windowtail));
  if (field.capacity() < step) field.reserve(std::max(step, 2 * field.capacity()));
  field.resize(step);
}

// Looks, 64 bytes at a time, for the "','" that ends the text that begins at
// at[0]: the first one whose quote no backslash escapes, which is the one
// after an even run of backslashes.  Gives its place, or -1 when it does not
// stand whole among the count bytes.  Whole strides are read, and two bytes
// after them: the window's zeroed tail lies behind its valid bytes.  Each
// stride read is copied to field from field[1] on, which grows as it must;
// most strides hold no quote, and cost only that copy and one test.
std::int64_t textendof(const std::uint8_t *at, std::int64_t count, std::vector<std::uint8_t> &field) {
  // The field's room is asked for once a growstep, not once a stride.
  std::int64_t room = -1;
  for (std::int64_t i = 0; i < count; i += stridebytes) {
    const std::uint8_t *stride = at + i;
    if (i + stridebytes > room) {
      fieldroom(field, i + stridebytes, count + stridebytes);
      room = static_cast<std::int64_t>(field.size()) - 1 - 3 - windowtail;
    }
    std::uint64_t quotes = stridecopy(stride, field.data() + 1 + i);
    if (quotes == 0) continue;
    std::uint64_t commas = stridemask(stride, ',');
    std::uint64_t next = static_cast<std::uint64_t>(stride[stridebytes] == '\'') |
                         static_cast<std::uint64_t>(stride[stridebytes + 1] == '\'') << 1;
    std::uint64_t ends = quotes & (commas >> 1 | static_cast<std::uint64_t>(stride[stridebytes] == ',') << 63) &
                         (quotes >> 2 | next << 62);
    for (; ends != 0; ends &= ends - 1) {
      std::int64_t k = i + std::countr_zero(ends);
      if (k + 2 >= count) return -1;
      std::int64_t run = 0;
      while (k - run > 0 && at[k - run - 1] == '\\') ++run;
      if (run % 2 == 0) return k;
    }
  }
  return -1;
}

}  // namespace

bool textfieldscan(DumpWindow &w, std::vector<std::uint8_t> &field, std::int64_t &length, std::int64_t known) {
  for (;;) {
    std::int64_t valid = std::min(w.filled, w.size - w.base) - w.position + 1;
    std::int64_t end = -1;
    if (known < 0) {
      end = valid > 0 ? textendof(here(w), valid, field) : -1;
    } else if (known + 2 < valid) {
      // Where the scan would find it: the text's end must stand whole.
      fieldroom(field, known, valid);
      std::memcpy(field.data() + 1, here(w), static_cast<std::size_t>(known));
      end = known;
    }
    if (end >= 0) {
      length = end;
      // Grown only, never zeroed whole: the "','" may lie beyond the last
      // stride copied, and the tail is cleared.
      field[0] = behind(w);
      std::memcpy(field.data() + 1 + end, here(w) + end, 3);
      std::memset(field.data() + 1 + end + 3, 0, windowtail);
      advance(w, end);
      return true;
    }
    // A window that begins at the text, or holds the rest of the dump, cannot hold more of it.
    if (w.position == 1 || w.base + w.filled >= w.size) return false;
    windowrefill(w);
  }
}

std::int64_t namespacescan(DumpWindow &w) {
  // No namespace number has more digits; larger ones only compare as large.
  constexpr std::int64_t namespacecap = 999999999;
  while (cur(w) != ',' && !isatend(w)) {
    advance(w, 1);
    refillcheck(w);
  }
  if (isatend(w)) return -1;
  advance(w, 1);
  refillcheck(w);
  std::int64_t value = -1;
  while (cur(w) >= '0' && cur(w) <= '9' && !isatend(w)) {
    value = std::min((value < 0 ? 0 : value * 10) + (cur(w) - '0'), namespacecap);
    advance(w, 1);
    refillcheck(w);
  }
  return value;
}

void titlescan(DumpWindow &w, Tables &tables, std::string &title, bool exported) {
  for (;;) {
    if (istextend(here(w)) || isatend(w)) return;
    refillcheck(w);
    std::uint8_t b = cur(w);
    if (exported && b == '\\') {
      advance(w, 1);
      b = cur(w);
      b = b == 'n' ? '\n' : b == 'r' ? '\r' : b == '0' ? 0 : b;
      appendtitle(title, mapchar(tables, b));
      advance(w, 1);
      continue;
    }
    if (b == '\\' && ahead(w, 1) == '\\') {
      // A doubled backslash is one pair taken whole, so its second backslash
      // can never start an escape (a title ending in a backslash would
      // otherwise run on into the article text).
      appendtitle(title, "\\\\");
      advance(w, 2);
      continue;
    }
    if (b == '\\' && ahead(w, 1) == '\'') {
      for (int more = 0; more < 2 && ahead(w, 2) == '\\' && ahead(w, 3) == '\''; ++more) advance(w, 2);
      advance(w, 1);
      b = cur(w);
    } else if (b == '\\' && ahead(w, 1) == '"') {
      advance(w, 1);
      b = cur(w);
    }
    if (b == '_') {
      appendtitle(title, " ");
      advance(w, 1);
    } else if (b >= 0x80) {
      std::int64_t length = 1;
      appendtitle(title, sequencetext(tables, here(w), length));
      advance(w, length);
    } else {
      appendtitle(title, mapchar(tables, b));
      advance(w, 1);
    }
  }
}

void trimtitle(std::string &title) {
  std::size_t lead = 0;
  while (title.size() - lead > 1 && title[lead] == ' ') ++lead;
  title.erase(0, lead);
  while (title.size() > 1 && title.back() == ' ') title.pop_back();
}

