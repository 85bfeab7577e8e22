// The titles converted so far, in first-converted order, with their entry
// and written counts.  Lookups go through a hash index; the hit and miss
// counters come out exactly as a sweep from the last hit would count them.
//
// A record's title is looked up several times in a row (the skip rule, the
// registration, the store): the last lookup is remembered, so a record costs
// one search, and the index keeps 32 bits of each title's hash beside its
// slot, so a search touches a title only where the hashes agree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Titles have at most 255 bytes, so the length shares a word with the offset.
constexpr int titlelengthbits = 8;

struct TopicSlot {
  std::uint64_t title = 0;  // offset in the title arena, then the length
  std::int32_t entrycount = 0;
  std::int32_t writtencount = 0;
};

// The last title searched for and the bucket the search ended on: valid while
// the index has the same size and count.
struct TopicMemo {
  std::string title;
  std::uint32_t hash = 0;
  std::size_t bucket = 0;
  std::size_t size = 0;
  std::int32_t count = -1;
};

// Lookups that found a title, noted in order to be counted later: the pass
// looks titles up before the articles ahead of them are stored, and counts
// each lookup where one thread, storing every article before reading the
// next, would have made it.
struct DeferredLookups {
  std::vector<std::int32_t> slots;
  std::size_t counted = 0;   // of slots
  std::int64_t dropped = 0;  // counted and cleared away before slots[0]
};

struct TopicTable {
  std::vector<TopicSlot> slots{TopicSlot{}};  // slot numbers run from 1
  std::string arena;                          // every title, one after the other
  // Open addressing: the hash's low 32 bits above the slot number; 0 is free.
  std::vector<std::uint64_t> index;
  TopicMemo memo;
  std::int32_t count = 0;
  std::int32_t lasthit = 0;
  // A lookup is made for every record: 64 bits, as the record counter.
  std::int64_t hits = 0;
  std::int64_t misses = 0;
  DeferredLookups *deferred = nullptr;  // while set, lookups are noted there, not counted
};

std::int32_t findtopic(TopicTable &topics, std::string_view title);
void addtopic(TopicTable &topics, std::string &title);
std::int32_t topiccount(TopicTable &topics, std::string_view title);
std::int32_t topicnumber(TopicTable &topics, std::string_view title);
// The same three for a title whose slot the caller knows (1..count): the
// lookup is counted exactly as findtopic would count it.
std::int32_t findtopicslot(TopicTable &topics, std::int32_t slot);
std::int32_t topiccountslot(TopicTable &topics, std::int32_t slot);
std::int32_t topicnumberslot(TopicTable &topics, std::int32_t slot);
// The slot of a title without touching the lookup counters (0 when absent).
std::int32_t topicslot(TopicTable &topics, std::string_view title);
std::string_view topictitle(const TopicTable &topics, std::int32_t slot);
// The lookups noted so far, as a mark to count up to.
inline std::int64_t lookupmark(const DeferredLookups &lookups) {
  return lookups.dropped + static_cast<std::int64_t>(lookups.slots.size());
}
// Counts the noted lookups before the mark that are not counted yet.
void countlookups(TopicTable &topics, DeferredLookups &lookups, std::int64_t mark);
