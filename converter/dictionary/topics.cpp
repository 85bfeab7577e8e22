#include "converter/dictionary/topics.h"

#include <cstring>

TopicTable topics;

namespace {

std::uint64_t hashof(std::string_view s) {
  // FNV-1a: titles are short, and this is plenty to spread them.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

std::size_t findbucket(std::string_view title) {
  std::size_t mask = topics.index.size() - 1;
  std::size_t i = static_cast<std::size_t>(hashof(title)) & mask;
  for (;;) {
    std::uint32_t slot = topics.index[i];
    if (slot == 0 || topictitle(static_cast<std::int32_t>(slot)) == title) return i;
    i = (i + 1) & mask;
  }
}

void growindex() {
  std::vector<std::uint32_t> old = std::move(topics.index);
  topics.index.assign(old.empty() ? 1024 : old.size() * 2, 0);
  for (std::uint32_t slot : old)
    if (slot != 0) topics.index[findbucket(topictitle(static_cast<std::int32_t>(slot)))] = slot;
}

}  // namespace

void topicsreset() {
  topics = TopicTable{};
  growindex();
}

std::string_view topictitle(std::int32_t slot) {
  const TopicSlot &s = topics.slots[static_cast<std::size_t>(slot)];
  return std::string_view(topics.arena).substr(s.title >> titlelengthbits, s.title & ((1u << titlelengthbits) - 1));
}

std::int32_t topicslot(std::string_view title) {
  if (topics.index.empty()) topicsreset();
  return static_cast<std::int32_t>(topics.index[findbucket(title)]);
}

std::int32_t findtopic(std::string_view title) {
  if (topics.count == 0) return 0;
  std::int32_t slot = topicslot(title);
  return slot == 0 ? 0 : findtopicslot(slot);
}

std::int32_t findtopicslot(std::int32_t slot) {
  // A sweep from the last hit (or from slot 1 before the first hit) to the
  // end finds the slot as a hit; otherwise it is found after wrapping around.
  if (slot >= topics.lasthit) {
    ++topics.hits;
  } else {
    ++topics.misses;
  }
  topics.lasthit = slot;
  return slot;
}

void addtopic(std::string &title) {
  if (title.size() > (1u << titlelengthbits) - 1) title.resize((1u << titlelengthbits) - 1);
  while (!title.empty() && title.back() == ' ') title.pop_back();
  std::int32_t slot = findtopic(title);
  if (slot != 0) {
    ++topics.slots[static_cast<std::size_t>(slot)].entrycount;
    return;
  }
  if (topics.index.empty()) topicsreset();
  if ((static_cast<std::size_t>(topics.count) + 1) * 2 > topics.index.size()) growindex();
  TopicSlot fresh;
  fresh.title = (static_cast<std::uint64_t>(topics.arena.size()) << titlelengthbits) | title.size();
  fresh.entrycount = 1;
  topics.arena.append(title);
  topics.slots.push_back(fresh);
  ++topics.count;
  topics.index[findbucket(title)] = static_cast<std::uint32_t>(topics.count);
}

std::int32_t topiccount(std::string_view title) {
  std::int32_t slot = findtopic(title);
  return slot == 0 ? 0 : topics.slots[static_cast<std::size_t>(slot)].entrycount;
}

std::int32_t topicnumber(std::string_view title) {
  std::int32_t slot = findtopic(title);
  return slot == 0 ? 0 : ++topics.slots[static_cast<std::size_t>(slot)].writtencount;
}

std::int32_t topiccountslot(std::int32_t slot) { return topics.slots[static_cast<std::size_t>(findtopicslot(slot))].entrycount; }

std::int32_t topicnumberslot(std::int32_t slot) {
  return ++topics.slots[static_cast<std::size_t>(findtopicslot(slot))].writtencount;
}
