#include "converter/dump/scanner.h"

#include <algorithm>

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

