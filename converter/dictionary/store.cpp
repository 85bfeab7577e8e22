#include "converter/dictionary/store.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "converter/dictionary/topics.h"
#include "converter/driver/console.h"
#include "converter/markup/text.h"

EntryIndex entryindex;
TempStore tempstore;
std::int32_t storedentries = 0;
std::uint8_t *entrybuffer = nullptr;
std::uint8_t *piecebuffer = nullptr;

namespace {

constexpr std::size_t tempblock = 1 << 20;

void storepiece(std::int32_t slot, const std::uint8_t *text, std::size_t length, bool withdots) {
  std::size_t total = length + (withdots ? 3 : 0);
  indexinsert(static_cast<std::uint32_t>(slot), tempstore.size, total + 1);
  tempwrite(text, length);
  if (withdots) tempwrite(reinterpret_cast<const std::uint8_t *>("..."), 3);
  static const std::uint8_t zero = 0;
  tempwrite(&zero, 1);
  ++storedentries;
}

}  // namespace

void storereset() {
  entryindex = EntryIndex{};
  tempstore.size = 0;
  tempstore.pending.clear();
  tempstore.failed = false;
  storedentries = 0;
}

void tempwrite(const std::uint8_t *bytes, std::size_t count) {
  tempstore.size += count;
  tempstore.pending.insert(tempstore.pending.end(), bytes, bytes + count);
  if (tempstore.pending.size() >= tempblock) tempflush();
}

void tempflush() {
  if (tempstore.pending.empty()) return;
  if (!isopen(tempstore.file) || !writefull(tempstore.file, tempstore.pending.data(), tempstore.pending.size()))
    tempstore.failed = true;
  tempstore.pending.clear();
}

void store(const std::string &title, bool quiet) {
  if (!quiet) constatus("sorting articles..." + std::string(49, ' '));
  // EntryBuffer holds a text with its 0 byte; a longer text is cut to fit.
  std::int64_t length = std::min<std::int64_t>(textbuffer.length, entrybuffersize - 1);
  if (const void *zero = std::memchr(textbuffer.bytes, 0, static_cast<std::size_t>(length)))
    length = static_cast<const std::uint8_t *>(zero) - textbuffer.bytes;
  std::memcpy(entrybuffer, textbuffer.bytes, static_cast<std::size_t>(length));
  entrybuffer[length] = 0;
  // Line-break markers at the end of a text are dropped.
  while (length >= 3 && std::memcmp(entrybuffer + length - 3, " \\ ", 3) == 0) {
    length -= 3;
    entrybuffer[length] = 0;
  }
  std::int32_t slot = topicslot(title);
  // The rest of a cut text starts with "..." written over bytes already stored,
  // so the text never has to be moved.
  std::int64_t start = 0;
  while (length - start > piecelimit) {
    std::string counted = title;
    addtopic(counted);
    const std::uint8_t *text = entrybuffer + start;
    std::int64_t k = hardcut;
    for (std::int64_t i = piecelimit; i >= breaklow; --i) {
      if (text[i] == ' ') {
        k = i;
        break;
      }
    }
    std::memcpy(piecebuffer, text, static_cast<std::size_t>(k));
    storepiece(slot, piecebuffer, static_cast<std::size_t>(k), true);
    start += k - 3;
    std::memcpy(entrybuffer + start, "...", 3);
  }
  storepiece(slot, entrybuffer + start, static_cast<std::size_t>(length - start), false);
}

void indexinsert(std::uint32_t slot, std::uint64_t offset, std::uint64_t storedlength) {
  entryindex.offsets.push_back(offset);
  entryindex.slots.push_back(slot);
  entryindex.end = offset + storedlength;
}

void indexorder() {
  if (entryindex.ordered) return;
  // Titles are distinct, so sorting the slots gives every headword its rank;
  // a stable counting pass then keeps each slot's pieces in insertion order.
  std::size_t slots = topics.slots.size();
  std::vector<std::uint32_t> rank(slots, 0);
  {
    std::vector<std::uint32_t> byname(slots - 1);
    std::iota(byname.begin(), byname.end(), 1u);
    std::sort(byname.begin(), byname.end(), [](std::uint32_t a, std::uint32_t b) {
      return topictitle(static_cast<std::int32_t>(a)) < topictitle(static_cast<std::int32_t>(b));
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
