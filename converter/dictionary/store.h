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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "converter/base/blockwriter.h"
#include "converter/base/console.h"
#include "converter/base/platform.h"
#include "converter/dictionary/topics.h"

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

// A stretch of the TempStore that a failed write kept out of the file.
struct LostBytes {
  std::uint64_t from = 0, to = 0;
};

struct TempStore {
  RawFile file;
  std::string name;
  std::uint64_t size = 0;       // bytes stored so far
  std::vector<std::uint8_t> pending;  // written in large blocks
  // Every block is written at its own offset, so one failed write costs only
  // its own bytes; they are kept here, in file order.
  std::vector<LostBytes> lost;
  bool failed = false;          // a write failed; reported once after the pass
  // While the pass runs, the blocks may be written on a thread of their own,
  // in the same blocks at the same offsets; their buffers come back to spares.
  BlockWriter *writer = nullptr;
  std::vector<std::vector<std::uint8_t>> spares;
};

// Where a text is cut into pieces, found from its bytes alone, so that it may
// be found beside the pass: the bytes kept (up to a 0 byte, without the
// line-break markers at the end) and each cut's place from the piece's start.
struct TextCuts {
  std::int64_t length = 0;
  std::vector<std::int64_t> breaks;
};

struct EntryStore {
  EntryIndex index;
  TextCuts cuts;  // the cuts of the text being stored, reused
  TempStore temp;
  std::int32_t storedentries = 0;
  // EntryBuffer and PieceBuffer, reserved once at start-up (entrybuffersize each).
  std::unique_ptr<std::uint8_t[]> entrybuffer, piecebuffer;
};

// What the converter knows of a text for a cut where the stretch holds no
// blank: which bytes continue a table text begun before them (bit i % 64 of
// word i / 64 of continued, for the first ten bytes of a text, as long as a
// character's; null: every byte begins one), and in clean mode the texts after
// which a sentence or a clause ends, for a cut after the last of them.
struct CutHints {
  const std::uint64_t *continued = nullptr;
  const std::vector<std::string> *clauseends = nullptr;
};

// Reserves the two buffers; false when there is no memory for them.
bool storereserve(EntryStore &store);
// Stores an article's converted text under the title (already shortened by addtopic).
void store(EntryStore &store, TopicTable &topics, Console &console, std::string_view text, const std::string &title,
           bool quiet, const CutHints &hints = {});
// Finds where the text is cut.
void storecuts(TextCuts &cuts, std::string_view text, const CutHints &hints = {});
// Stores the text's pieces at the cuts found for it under the title; with
// laid, their bytes were laid out by laypieces and are written by templaid.
void storepieces(EntryStore &store, TopicTable &topics, std::string_view text, const std::string &title,
                 const TextCuts &cuts, bool laid = false);
// Appends the bytes the pieces of the text at its cuts take in the
// TempStore, so that they may be laid out beside the pass.
void laypieces(std::vector<std::uint8_t> &laid, std::string_view text, const TextCuts &cuts);
// Where a piece of the text from start on ends when the stretch from
// breaklow to piecelimit holds no blank.
std::int64_t hardbreak(const std::uint8_t *text, std::int64_t start, const CutHints &hints);
void tempwrite(TempStore &temp, const std::uint8_t *bytes, std::size_t count);
void tempflush(TempStore &temp);
// Writes laid[from, to), the bytes laid out for the pieces stored last (with
// laid, after a flush), as a block of their own; all of laid goes as it is,
// and laid gets a buffer for the next.
void templaid(TempStore &temp, std::vector<std::uint8_t> &laid, std::size_t from, std::size_t to);
// Writes the blocks through a thread of its own from now on, where the budget
// gives one; gives false (and writes in place) otherwise.
bool tempwritestart(TempStore &temp, BlockWriter &writer, ThreadBudget *budget);
// Waits until every block handed over is written and its losses are kept;
// the writer's thread ends, and later blocks are written in place.
void tempsettle(TempStore &temp);
// True when every byte of the stretch reached the file.
bool tempholds(const TempStore &temp, std::uint64_t offset, std::uint64_t length);
void indexinsert(EntryIndex &index, std::uint32_t slot, std::uint64_t offset, std::uint64_t storedlength);
// Puts the nodes in headword order, stably.
void indexorder(EntryIndex &index, const TopicTable &topics);
inline std::size_t indexcount(const EntryIndex &index) { return index.offsets.size(); }
// The k-th node: in headword order once ordered, in insertion order before.
inline EntryNode indexnode(const EntryIndex &index, std::size_t k) {
  std::size_t i = index.ordered ? index.order[k] : k;
  std::uint64_t next = i + 1 < index.offsets.size() ? index.offsets[i + 1] : index.end;
  return {index.offsets[i], index.slots[i], static_cast<std::uint32_t>(next - index.offsets[i])};
}
