// The entry store: converted texts cut into pieces, the pieces appended to the
// TempStore file, one node per piece in the EntryIndex.
//
// The index keeps the order of a list sorted by headword at every insertion
// (unsigned bytes, a prefix first, equal headwords in insertion order) but is
// built as compact arrays and ordered once after the pass.  A node's headword
// is its title's slot in the TopicTable (equal headwords are the same slot),
// and its stored length is the distance to the next piece's offset, since
// pieces are appended to the TempStore in insertion order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/driver/platform.h"

// Texts longer than this are cut into pieces.
constexpr std::int64_t piecelimit = 2993;
// The break is the last blank between these indices, or a hard cut at hardcut.
constexpr std::int64_t breaklow = 1496;
constexpr std::int64_t hardcut = 1495;
// EntryBuffer and PieceBuffer, each one text with its 0 byte.
constexpr std::int64_t entrybuffersize = 15728640;

struct EntryNode {
  std::uint64_t offset = 0;     // in the TempStore
  std::uint32_t slot = 0;       // the headword's TopicTable slot
  std::uint32_t storedlength = 0;  // text length plus the 0 byte
};

struct EntryIndex {
  std::vector<std::uint64_t> offsets;  // in insertion order
  std::vector<std::uint32_t> slots;    // in insertion order
  std::vector<std::uint32_t> order;    // insertion numbers in headword order, once ordered
  std::uint64_t end = 0;               // the TempStore's size after the last piece
  bool ordered = false;
};

struct TempStore {
  RawFile file;
  std::string name;
  std::uint64_t size = 0;       // bytes stored so far
  std::vector<std::uint8_t> pending;  // written in large blocks
  bool failed = false;          // a write failed; reported once after the pass
};

extern EntryIndex entryindex;
extern TempStore tempstore;
extern std::int32_t storedentries;
extern std::uint8_t *entrybuffer;
extern std::uint8_t *piecebuffer;

void storereset();
// Stores TextBuffer's text under the title (already shortened by addtopic).
void store(const std::string &title, bool quiet);
void tempwrite(const std::uint8_t *bytes, std::size_t count);
void tempflush();
void indexinsert(std::uint32_t slot, std::uint64_t offset, std::uint64_t storedlength);
// Puts the nodes in headword order, stably.
void indexorder();
inline std::size_t indexcount() { return entryindex.offsets.size(); }
// The k-th node: in headword order once ordered, in insertion order before.
inline EntryNode indexnode(std::size_t k) {
  std::size_t i = entryindex.ordered ? entryindex.order[k] : k;
  std::uint64_t next = i + 1 < entryindex.offsets.size() ? entryindex.offsets[i + 1] : entryindex.end;
  return {entryindex.offsets[i], entryindex.slots[i], static_cast<std::uint32_t>(next - entryindex.offsets[i])};
}
