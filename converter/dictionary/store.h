// The entry store: converted texts cut into pieces, the pieces appended to the
// TempStore file, one node per piece in the EntryIndex.
//
// The index keeps the order of a list sorted by headword at every insertion
// (unsigned bytes, a prefix first, equal headwords in insertion order) but is
// built as an array of compact nodes and ordered once after the pass.  A
// node's headword is its title's slot in the TopicTable: equal headwords are
// the same slot.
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
  std::vector<EntryNode> nodes;  // in insertion order until indexorder() runs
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
// Puts the nodes in headword order, stably.
void indexorder();
