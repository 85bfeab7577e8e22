// The four in-memory tables, the UTF-8 decoder and the code-point mapping.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/base/console.h"
#include "tablefile/limits.h"
#include "tablefile/utf8.h"
#include "tablefile/places.h"

constexpr std::uint32_t replacementchar = 0xFFFD;  // what a byte that starts no sequence decodes to

struct SlotText {
  std::uint8_t length = 0;
  char bytes[mappingtextsize] = {};
  std::string_view view() const { return {bytes, length}; }
};

struct Utf8Map {
  std::array<SlotText, codepointslots> slots;
  // The codes this run registered: what the rewrite adds to the table as the
  // file holds it then, which another run may have grown meanwhile.
  std::bitset<codepointslots> registered;
  // A worker's copy: a code it meets without a text goes here instead (once
  // per text, marked in registered until taken) and its slot stays as loaded,
  // since only the pass knows whether the text's conversion counts.
  std::vector<std::uint32_t> *deferred = nullptr;
};

struct TagEntry {
  std::string name;
  std::string replacement;
};

// Entries in file order; the per-byte lists hold, for each possible first
// byte, the numbers of the entries that can fit, still in file order, so a
// search finds the same first fitting entry as a scan from the top.
struct TagTable {
  std::vector<TagEntry> entries;
  std::array<std::vector<std::uint16_t>, 256> byfirst;
};

struct TableKeywords {
  std::vector<std::string> keywords;
  std::array<std::vector<std::uint16_t>, 256> byfirst;
  std::array<bool, 256> startsany{};  // some keyword can start with this byte, upper-cased
  // Bit b1 of pairs[b0]: some keyword can begin with the upper-cased bytes b0, b1.
  std::array<std::array<std::uint64_t, 4>, 256> pairs{};
};

struct EntityEntry {
  std::string name;
  std::string replacement;
};

struct EntityTable {
  std::vector<EntityEntry> entries;
  std::array<std::vector<std::uint16_t>, 256> byfirst;  // by the name's first byte
  int emptyname = -1;  // the first entry with an empty name, if any
};

// The four tables of a run.
struct Tables {
  Utf8Map utf8map;
  TagTable tags;
  TableKeywords keywords;
  EntityTable entities;
  std::string encoding;  // what table.lxt says the texts are in, "" when it does not say
};

// Reads the four files from their places, with the loading line's dots.
// Returns the system's reason when utf8.lxt exists but cannot be read (the
// run must not go on with an empty map), else an empty string.
std::string loadtables(Console &console, Tables &tables, const TablePlaces &places);
inline std::string loadtables(Console &console, Tables &tables, const std::string &programdirectory) {
  return loadtables(console, tables, folderplaces(programdirectory));
}
// The same tables from bytes, for tests and fuzzing (no console output, no files).
void settables(Tables &tables, const std::vector<std::uint8_t> &utf8, const std::vector<std::uint8_t> &html,
               const std::vector<std::uint8_t> &table, const std::vector<std::uint8_t> &htmlesc);
// Writes utf8.lxt anew: what the file holds at that moment with this run's
// registrations added, and only when that changes its bytes.  Returns the
// file's name when it could not be written, also when it exists but cannot
// be read, for then it is never written.  An installed program's own copy is
// made from the shared table only when this run registered a code.  reason,
// when given, gets the system's reason of a failure.
bool savemap(const Tables &tables, const TablePlaces &places, std::string &failedname,
             std::string *reason = nullptr);
inline bool savemap(const Tables &tables, const std::string &programdirectory, std::string &failedname) {
  return savemap(tables, folderplaces(programdirectory), failedname);
}
std::vector<std::uint8_t> mapbytes(const Tables &tables);  // what savemap writes while nothing else changed the file

std::uint32_t decodechar(std::uint32_t packed);

// The text that stands for one mark in converted text: its slot's, unless the
// slot is empty or "?", which stands for any unknown character (and is what
// a registration gives, so it would make the answer depend on which texts
// were converted before).
std::string_view marktext(const Tables &tables, std::uint32_t code);
// The texts the code-point table gives the full-width marks that end a
// sentence or a clause (。！？、，；：), those that have one, without registering any.
std::vector<std::string> clauseendtexts(const Tables &tables);

// The slot's text; an empty slot is registered, its text becoming "?".
inline std::string_view mapslot(Tables &tables, std::uint32_t code) {
  SlotText &slot = tables.utf8map.slots[code];
  if (slot.length == 0 && tables.utf8map.deferred) {
    if (!tables.utf8map.registered[code]) tables.utf8map.deferred->push_back(code);
    tables.utf8map.registered[code] = true;
    return "?";
  }
  if (slot.length == 0) {
    slot.length = 1;
    slot.bytes[0] = '?';
    tables.utf8map.registered[code] = true;
  }
  return slot.view();
}

namespace tablesdetail {
extern const char asciitext[128];
}

inline std::string_view mapchar(Tables &tables, std::uint32_t code) {
  if (code < 0x20) return {};
  if (code < 0x80) return {&tablesdetail::asciitext[code], 1};
  return mapslot(tables, code);
}

// The table's code of the sequence at at[0] that takes length bytes (its
// lead byte's length, or 1 for a lone byte), its further bytes read
// whatever they are.
inline std::uint32_t sequencecode(const std::uint8_t *at, int length) {
  std::uint32_t b = at[0];
  switch (length) {
    case 2: return decodechar(b | (std::uint32_t(at[1]) << 8));
    case 3: return decodechar(b | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16));
    default: return decodechar(b);
  }
}

// The output text of the character whose lead byte (0x80 or more) is at[0],
// and the dump bytes it takes.  The bytes after the lead are read whatever
// they are, up to three of them.
inline std::string_view sequencetext(Tables &tables, const std::uint8_t *at, std::int64_t &length) {
  length = utf8leadlength(at[0]);
  // Beyond the table's 16 bits: nothing is looked up or registered.
  if (length == 4) return "?";
  return mapchar(tables, sequencecode(at, static_cast<int>(length)));
}

inline std::uint8_t upcase(std::uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 32) : b; }

// Some table keyword can begin with the two bytes at[0], at[1], in any case;
// a quick test before the search in file order.
inline bool iskeywordpair(const TableKeywords &keywords, const std::uint8_t *at) {
  std::uint8_t second = upcase(at[1]);
  return (keywords.pairs[upcase(at[0])][second >> 6] >> (second & 63)) & 1;
}
