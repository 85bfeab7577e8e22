#include "converter/dictionary/store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "tablefile/limits.h"

namespace {

constexpr std::size_t tempblock = 1 << 20;
// The pass commits the jobs its workers finish in bursts; with eight blocks
// in hand it waited for the writer in them.
constexpr std::size_t tempblocksinhand = 16;

const std::uint8_t ellipsis[3] = {'.', '.', '.'};
const std::uint8_t pieceend = 0;  // the 0 byte after each piece

// A piece: with lead, "..." and then the text, and with dots, "..." after
// it, and a 0 byte.  Where its bytes were laid out beforehand (laid), they
// are counted only.
void storepiece(EntryStore &store, std::int32_t slot, bool lead, const std::uint8_t *text, std::size_t length,
                bool dots, bool laid) {
  std::size_t total = length + (lead ? 3 : 0) + (dots ? 3 : 0);
  indexinsert(store.index, static_cast<std::uint32_t>(slot), store.temp.size, total + 1);
  if (laid) {
    store.temp.size += total + 1;
  } else {
    if (lead) tempwrite(store.temp, ellipsis, 3);
    tempwrite(store.temp, text, length);
    if (dots) tempwrite(store.temp, ellipsis, 3);
    tempwrite(store.temp, &pieceend, 1);
  }
  ++store.storedentries;
}

// Calls piece(lead, start, length, dots) for each piece of the text at its
// cuts, in order, with start and length those of its own bytes in the text.
// The rest of a cut text starts with "..." in place of the three bytes
// before the cut.
template <class Piece>
void eachpiece(const TextCuts &cuts, Piece piece) {
  std::int64_t start = 0;
  bool lead = false;
  for (std::int64_t k : cuts.breaks) {
    std::int64_t skip = lead ? 3 : 0;
    piece(lead, start + skip, k - skip, true);
    start += k - 3;
    lead = true;
  }
  std::int64_t skip = lead ? 3 : 0;
  piece(lead, start + skip, cuts.length - start - skip, false);
}

}  // namespace

bool storereserve(EntryStore &store) {
  store.entrybuffer.reset(new (std::nothrow) std::uint8_t[entrybuffersize]);
  store.piecebuffer.reset(new (std::nothrow) std::uint8_t[entrybuffersize]);
  return store.entrybuffer && store.piecebuffer;
}

void tempwrite(TempStore &temp, const std::uint8_t *bytes, std::size_t count) {
  temp.size += count;
  temp.pending.insert(temp.pending.end(), bytes, bytes + count);
  if (temp.pending.size() >= tempblock) tempflush(temp);
}

namespace {

// What a block's write left out of the file, kept in file order.
void keeplost(TempStore &temp, std::uint64_t offset, std::size_t count, std::size_t written) {
  if (written >= count) return;
  temp.failed = true;
  LostBytes gone{offset + written, offset + count};
  if (!temp.lost.empty() && temp.lost.back().to == gone.from) {
    temp.lost.back().to = gone.to;
  } else {
    temp.lost.push_back(gone);
  }
}

// The blocks the writer has written: their losses, and their buffers back.
void takewritten(TempStore &temp, bool all) {
  std::vector<WriteBlock> blocks;
  writertake(*temp.writer, blocks, all);
  for (WriteBlock &block : blocks) {
    keeplost(temp, static_cast<std::uint64_t>(block.offset), block.bytes.size(), block.written);
    block.bytes.clear();
    temp.spares.push_back(std::move(block.bytes));
  }
}

}  // namespace

namespace {

// Writes the bytes as one block at the offset: handed to the writer, their
// buffer replaced by a spare, or written here and cleared.
void tempblockwrite(TempStore &temp, std::vector<std::uint8_t> &bytes, std::uint64_t offset) {
  if (temp.writer) {
    takewritten(temp, false);
    WriteBlock block;
    block.offset = static_cast<std::int64_t>(offset);
    block.bytes.swap(bytes);
    writerput(*temp.writer, std::move(block));
    if (!temp.spares.empty()) {
      bytes.swap(temp.spares.back());
      temp.spares.pop_back();
    } else {
      bytes.reserve(2 * tempblock);
    }
    return;
  }
  std::size_t written = 0;
  if (isopen(temp.file)) written = writeat(temp.file, static_cast<std::int64_t>(offset), bytes.data(), bytes.size());
  keeplost(temp, offset, bytes.size(), written);
  bytes.clear();
}

}  // namespace

void tempflush(TempStore &temp) {
  if (temp.pending.empty()) return;
  tempblockwrite(temp, temp.pending, temp.size - temp.pending.size());
}

void templaid(TempStore &temp, std::vector<std::uint8_t> &laid, std::size_t from, std::size_t to) {
  if (from == to) return;
  std::uint64_t offset = temp.size - (to - from);
  if (from == 0 && to == laid.size()) {
    tempblockwrite(temp, laid, offset);
    return;
  }
  // In a spare, whose pages are in use already, and given back after.
  std::vector<std::uint8_t> part;
  if (!temp.spares.empty()) {
    part.swap(temp.spares.back());
    temp.spares.pop_back();
  }
  part.assign(laid.begin() + static_cast<std::ptrdiff_t>(from), laid.begin() + static_cast<std::ptrdiff_t>(to));
  tempblockwrite(temp, part, offset);
  temp.spares.push_back(std::move(part));
}

bool tempwritestart(TempStore &temp, BlockWriter &writer, ThreadBudget *budget) {
  RawFile *file = &temp.file;
  bool started = writerstart(writer, budget, [file](WriteBlock &block) {
    block.written = isopen(*file) ? writeat(*file, block.offset, block.bytes.data(), block.bytes.size()) : 0;
  });
  writer.limit = tempblocksinhand;
  temp.writer = started ? &writer : nullptr;
  return started;
}

void tempsettle(TempStore &temp) {
  if (!temp.writer) return;
  takewritten(temp, true);
  writerstop(*temp.writer);
  temp.writer = nullptr;
  temp.spares.clear();
  temp.spares.shrink_to_fit();
}

bool tempholds(const TempStore &temp, std::uint64_t offset, std::uint64_t length) {
  // The first lost stretch that ends after the offset is the only one that may overlap.
  auto after = std::upper_bound(temp.lost.begin(), temp.lost.end(), offset,
                                [](std::uint64_t at, const LostBytes &gone) { return at < gone.to; });
  return after == temp.lost.end() || after->from >= offset + length;
}

namespace {

bool iscontinued(const CutHints &hints, std::int64_t i) {
  return hints.continued && ((hints.continued[static_cast<std::uint64_t>(i) >> 6] >> (i & 63)) & 1);
}

}  // namespace

std::int64_t hardbreak(const std::uint8_t *text, std::int64_t start, const CutHints &hints) {
  const std::uint8_t *piece = text + start;
  if (hints.clauseends) {
    for (std::int64_t k = piecelimit; k >= breaklow; --k) {
      if (iscontinued(hints, start + k)) continue;
      for (const std::string &end : *hints.clauseends) {
        auto n = static_cast<std::int64_t>(end.size());
        if (n <= k && std::memcmp(piece + k - n, end.data(), end.size()) == 0 && !iscontinued(hints, start + k - n))
          return k;
      }
    }
  }
  // Not inside a character's text: back to its first byte, when that is near.
  std::int64_t k = hardcut;
  while (k > hardcut - (static_cast<std::int64_t>(mappingtextsize) - 1) && iscontinued(hints, start + k)) --k;
  return iscontinued(hints, start + k) ? hardcut : k;
}

void storecuts(TextCuts &cuts, std::string_view text, const CutHints &hints) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
  // A text is kept as far as it fits into EntryBuffer with its 0 byte.
  std::int64_t length = std::min<std::int64_t>(static_cast<std::int64_t>(text.size()), entrybuffersize - 1);
  if (const void *zero = std::memchr(bytes, 0, static_cast<std::size_t>(length)))
    length = static_cast<const std::uint8_t *>(zero) - bytes;
  // Line-break markers at the end of a text are dropped.
  while (length >= 3 && std::memcmp(bytes + length - 3, " \\ ", 3) == 0) length -= 3;
  cuts.length = length;
  cuts.breaks.clear();
  // The rest of a cut text starts with "..." in place of the three bytes
  // before the cut; no cut ever looks at those first three bytes.
  std::int64_t start = 0;
  while (length - start > piecelimit) {
    const std::uint8_t *piece = bytes + start;
    std::int64_t k = -1;
    for (std::int64_t i = piecelimit; i >= breaklow; --i) {
      if (piece[i] == ' ') {
        k = i;
        break;
      }
    }
    if (k < 0) k = hardbreak(bytes, start, hints);
    cuts.breaks.push_back(k);
    start += k - 3;
  }
}

void storepieces(EntryStore &store, TopicTable &topics, std::string_view text, const std::string &title,
                 const TextCuts &cuts, bool laid) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
  std::int32_t slot = topicslot(topics, title);
  // The pieces are written from the text as it stands.
  eachpiece(cuts, [&](bool lead, std::int64_t start, std::int64_t length, bool dots) {
    if (dots) {
      std::string counted = title;
      addtopic(topics, counted);
    }
    // Laid-out pieces come without their text.
    storepiece(store, slot, lead, laid ? nullptr : bytes + start, static_cast<std::size_t>(length), dots, laid);
  });
}

void laypieces(std::vector<std::uint8_t> &laid, std::string_view text, const TextCuts &cuts) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
  eachpiece(cuts, [&](bool lead, std::int64_t start, std::int64_t length, bool dots) {
    if (lead) laid.insert(laid.end(), ellipsis, ellipsis + 3);
    laid.insert(laid.end(), bytes + start, bytes + start + length);
    if (dots) laid.insert(laid.end(), ellipsis, ellipsis + 3);
    laid.push_back(pieceend);
  });
}

void store(EntryStore &store, TopicTable &topics, Console &console, std::string_view text, const std::string &title,
           bool quiet, const CutHints &hints) {
  if (!quiet) constatus(console, "sorting articles..." + std::string(49, ' '));
  storecuts(store.cuts, text, hints);
  storepieces(store, topics, text, title, store.cuts);
}

void indexinsert(EntryIndex &entryindex, std::uint32_t slot, std::uint64_t offset, std::uint64_t storedlength) {
  entryindex.offsets.push_back(offset);
  entryindex.slots.push_back(slot);
  entryindex.end = offset + storedlength;
}

void indexorder(EntryIndex &entryindex, const TopicTable &topics) {
  if (entryindex.ordered) return;
  // Titles are distinct, so sorting the slots gives every headword its rank;
  // a stable counting pass then keeps each slot's pieces in insertion order.
  std::size_t slots = topics.slots.size();
  std::vector<std::uint32_t> rank(slots, 0);
  {
    std::vector<std::uint32_t> byname(slots - 1);
    std::iota(byname.begin(), byname.end(), 1u);
    std::sort(byname.begin(), byname.end(), [&](std::uint32_t a, std::uint32_t b) {
      return topictitle(topics, static_cast<std::int32_t>(a)) < topictitle(topics, static_cast<std::int32_t>(b));
    });
    for (std::size_t i = 0; i < byname.size(); ++i) rank[byname[i]] = static_cast<std::uint32_t>(i);
  }
  // rank becomes, slot by slot, where the slot's next piece goes.
  std::vector<std::uint32_t> count(slots, 0);
  for (std::uint32_t slot : entryindex.slots) ++count[rank[slot]];
  std::uint32_t start = 0;
  for (std::uint32_t &c : count) {
    std::uint32_t n = c;
    c = start;
    start += n;
  }
  for (std::size_t slot = 0; slot < slots; ++slot) rank[slot] = count[rank[slot]];
  count = std::vector<std::uint32_t>();
  entryindex.order.resize(entryindex.slots.size());
  for (std::size_t i = 0; i < entryindex.slots.size(); ++i)
    entryindex.order[rank[entryindex.slots[i]]++] = static_cast<std::uint32_t>(i);
  entryindex.ordered = true;
}
