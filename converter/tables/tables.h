// The four in-memory tables, the UTF-8 decoder and the code-point mapping.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t tagcapacity = 200;      // the last entry is always "/"
constexpr std::size_t keywordcapacity = 200;
constexpr std::size_t entitycapacity = 2000;
constexpr std::uint32_t replacementchar = 0xFFFD;  // what a byte that starts no sequence decodes to

struct SlotText {
  std::uint8_t length = 0;
  char bytes[10] = {};
  std::string_view view() const { return {bytes, length}; }
};

struct Utf8Map {
  std::array<SlotText, 65536> slots;
  // The codes this run registered: what the rewrite adds to the table as the
  // file holds it then, which another run may have grown meanwhile.
  std::bitset<65536> registered;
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

extern Utf8Map utf8map;
// Counts the loadings of the tables, so that what is derived from them
// elsewhere knows when to derive it again.
extern std::uint64_t tablesgeneration;
extern TagTable tagtable;
extern TableKeywords tablekeywords;
extern EntityTable entitytable;

void loadtables(const std::string &programdirectory);
// The same tables from bytes, for tests and fuzzing (no console output, no files).
void settables(const std::vector<std::uint8_t> &utf8, const std::vector<std::uint8_t> &html,
               const std::vector<std::uint8_t> &table, const std::vector<std::uint8_t> &htmlesc);
// Writes utf8.lxt anew: what the file holds at that moment with this run's
// registrations added, and only when that changes its bytes.  Returns the
// file's name when it could not be written, also when it exists but cannot
// be read, for then it is never written.
bool savemap(const std::string &programdirectory, std::string &failedname);
std::vector<std::uint8_t> mapbytes();  // what savemap writes while nothing else changed the file

std::uint32_t decodechar(std::uint32_t packed);

inline std::string_view mapslot(std::uint32_t code) {
  SlotText &slot = utf8map.slots[code];
  if (slot.length == 0) {
    slot.length = 1;
    slot.bytes[0] = '?';
    utf8map.registered[code] = true;
  }
  return slot.view();
}

namespace tablesdetail {
extern const char asciitext[128];
}

inline std::string_view mapchar(std::uint32_t code) {
  if (code < 0x20) return {};
  if (code < 0x80) return {&tablesdetail::asciitext[code], 1};
  return mapslot(code);
}

inline std::uint8_t upcase(std::uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 32) : b; }

// Some table keyword can begin with the two bytes at[0], at[1], in any case;
// a quick test before the search in file order.
inline bool keywordpair(const std::uint8_t *at) {
  std::uint8_t second = upcase(at[1]);
  return (tablekeywords.pairs[upcase(at[0])][second >> 6] >> (second & 63)) & 1;
}
