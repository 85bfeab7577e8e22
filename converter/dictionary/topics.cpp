/*
 * Gives each distinct title a slot number and finds it again through a hash index with linear
 * probing. The title's bytes go into one arena, its slot holds where they lie, and an index entry
 * joins the slot number to the hash. Searches by text go through findbucket, whose remembered
 * result spares addtopic a second probe unless the index grows. Lookups that find a title pass
 * through findtopicslot, which counts them or notes them for countlookups; topicslot alone does
 * neither.
 */
#include "converter/dictionary/topics.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t hashof(std::string_view s) {
  // FNV-1a: titles are short, and this is plenty to spread them.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Buckets are picked by the low bits, so higher bits are folded into them first.
  return static_cast<std::uint32_t>(h ^ (h >> 29));
}

std::uint32_t slotof(std::uint64_t entry) { return static_cast<std::uint32_t>(entry); }
std::uint32_t hashofentry(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32); }

// Gives the bucket holding the title, or the free one where it would go. The index must not be
// empty; addtopic keeps it at most half full, so probing always reaches a free bucket.
std::size_t findbucket(TopicTable &topics, std::string_view title) {
  TopicMemo &memo = topics.memo;
  if (memo.count == topics.count && memo.size == topics.index.size() && memo.title == title) return memo.bucket;
  std::size_t mask = topics.index.size() - 1;
  std::uint32_t hash = hashof(title);
  std::size_t i = hash & mask;
  for (;;) {
    std::uint64_t entry = topics.index[i];
    if (entry == 0) break;
    if (hashofentry(entry) == hash && topictitle(topics, static_cast<std::int32_t>(slotof(entry))) == title) break;
    i = (i + 1) & mask;
  }
  memo.title.assign(title);
  memo.hash = hash;
  memo.bucket = i;
  memo.size = topics.index.size();
  memo.count = topics.count;
  return i;
}

void growindex(TopicTable &topics) {
  std::vector<std::uint64_t> old = std::move(topics.index);
  // Sizes stay powers of two, which the masks rely on.
  topics.index.assign(old.empty() ? 1024 : old.size() * 2, 0);
  std::size_t mask = topics.index.size() - 1;
  // Titles are distinct: each goes to the first free bucket from its hash.
  for (std::uint64_t entry : old) {
    if (entry == 0) continue;
    std::size_t i = hashofentry(entry) & mask;
    while (topics.index[i] != 0) i = (i + 1) & mask;
    topics.index[i] = entry;
  }
}

}  // namespace

// The view points into the arena, so adding a new title may invalidate it.
std::string_view topictitle(const TopicTable &topics, std::int32_t slot) {
  const TopicSlot &s = topics.slots[static_cast<std::size_t>(slot)];
  return std::string_view(topics.arena).substr(s.title >> titlelengthbits, s.title & ((1u << titlelengthbits) - 1));
}

std::int32_t topicslot(TopicTable &topics, std::string_view title) {
  if (topics.index.empty()) return 0;
  return static_cast<std::int32_t>(slotof(topics.index[findbucket(topics, title)]));
}

std::int32_t findtopic(TopicTable &topics, std::string_view title) {
  if (topics.count == 0) return 0;
  std::int32_t slot = topicslot(topics, title);
  return slot == 0 ? 0 : findtopicslot(topics, slot);
}

namespace {

// With lasthit 5, slot 7 is a hit, slot 3 after it a miss, and slot 3 again a hit.
void countlookup(TopicTable &topics, std::int32_t slot) {
  // A sweep from the last hit (or from slot 1 before the first hit) to the
  // end finds the slot as a hit; otherwise it is found after wrapping around.
  if (slot >= topics.lasthit) {
    ++topics.hits;
  } else {
    ++topics.misses;
  }
  topics.lasthit = slot;
}

}  // namespace

std::int32_t findtopicslot(TopicTable &topics, std::int32_t slot) {
  if (topics.deferred) {
    topics.deferred->slots.push_back(slot);
  } else {
    countlookup(topics, slot);
  }
  return slot;
}

void countlookups(TopicTable &topics, DeferredLookups &lookups, std::int64_t mark) {
  // Marks count from the first lookup ever noted: with 100 dropped, mark 103 reaches the first 3
  // of slots, and mark 90 reaches none.
  auto upto = static_cast<std::size_t>(std::max<std::int64_t>(mark - lookups.dropped, 0));
  upto = std::min(upto, lookups.slots.size());
  for (; lookups.counted < upto; ++lookups.counted) countlookup(topics, lookups.slots[lookups.counted]);
  if (lookups.counted == lookups.slots.size()) {
    lookups.dropped += static_cast<std::int64_t>(lookups.slots.size());
    lookups.slots.clear();
    lookups.counted = 0;
  }
}

// Shortens the caller's string in place; the other lookups take a title as it is, so they need the
// shortened form.
void addtopic(TopicTable &topics, std::string &title) {
  if (title.size() > (1u << titlelengthbits) - 1) title.resize((1u << titlelengthbits) - 1);
  while (!title.empty() && title.back() == ' ') title.pop_back();
  std::int32_t slot = findtopic(topics, title);
  if (slot != 0) {
    ++topics.slots[static_cast<std::size_t>(slot)].entrycount;
    return;
  }
  // With 1024 buckets, the 513th title doubles the index, as 513 * 2 is 1026.
  if ((static_cast<std::size_t>(topics.count) + 1) * 2 > topics.index.size()) growindex(topics);
  TopicSlot fresh;
  fresh.title = (static_cast<std::uint64_t>(topics.arena.size()) << titlelengthbits) | title.size();
  fresh.entrycount = 1;
  topics.arena.append(title);
  topics.slots.push_back(fresh);
  // Searched again because growing moves the buckets; without growth the memo still matches, as
  // long as count has not gone up yet.
  std::size_t bucket = findbucket(topics, title);
  ++topics.count;
  topics.index[bucket] = (static_cast<std::uint64_t>(topics.memo.hash) << 32) | static_cast<std::uint32_t>(topics.count);
  // The search for the title now ends on its own bucket.
  topics.memo.count = topics.count;
}

std::int32_t topiccount(TopicTable &topics, std::string_view title) {
  std::int32_t slot = findtopic(topics, title);
  return slot == 0 ? 0 : topics.slots[static_cast<std::size_t>(slot)].entrycount;
}

std::int32_t topicnumber(TopicTable &topics, std::string_view title) {
  std::int32_t slot = findtopic(topics, title);
  return slot == 0 ? 0 : ++topics.slots[static_cast<std::size_t>(slot)].writtencount;
}

std::int32_t topiccountslot(TopicTable &topics, std::int32_t slot) {
  return topics.slots[static_cast<std::size_t>(findtopicslot(topics, slot))].entrycount;
}

std::int32_t topicnumberslot(TopicTable &topics, std::int32_t slot) {
  return ++topics.slots[static_cast<std::size_t>(findtopicslot(topics, slot))].writtencount;
}
