// The plain forms of the topic table and the entry index: a sweep from the
// last hit, and a sorted linked list that each insertion walks.  The fast
// structures must give exactly their results; tests compare the two, and the
// structures benchmark times them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The plain table: slots searched one after the other from the last hit,
// wrapping around once.
struct LinearTopics {
  std::vector<std::string> titles{""};
  std::vector<std::int32_t> entries{0}, written{0};
  std::int32_t lasthit = 0, hits = 0, misses = 0;

  std::int32_t find(const std::string &title) {
    std::int32_t count = static_cast<std::int32_t>(titles.size()) - 1;
    if (count == 0) return 0;
    for (std::int32_t i = lasthit == 0 ? 1 : lasthit; i <= count; ++i)
      if (titles[i] == title) {
        ++hits;
        lasthit = i;
        return i;
      }
    ++misses;
    for (std::int32_t i = 1; i <= lasthit; ++i)
      if (titles[i] == title) {
        lasthit = i;
        return i;
      }
    --misses;
    return 0;
  }
  void add(std::string &title) {
    while (!title.empty() && title.back() == ' ') title.pop_back();
    std::int32_t slot = find(title);
    if (slot) {
      ++entries[slot];
      return;
    }
    titles.push_back(title);
    entries.push_back(1);
    written.push_back(0);
  }
  std::int32_t count(const std::string &title) {
    std::int32_t slot = find(title);
    return slot ? entries[slot] : 0;
  }
  std::int32_t number(const std::string &title) {
    std::int32_t slot = find(title);
    return slot ? ++written[slot] : 0;
  }
};

// The list of the original design: each insertion walks from a hint to its
// place; the outcome is the headword order with ties in insertion order.
struct ListIndex {
  struct Node {
    std::string head;
    int id, prev = -1, next = -1;
  };
  std::vector<Node> nodes;
  int first = -1, cursor = -1;
  int heads[256];
  static bool after(const std::string &a, const std::string &b) { return a > b; }
  void insert(const std::string &h, int id) {
    int n = static_cast<int>(nodes.size());
    nodes.push_back({h, id});
    auto f = static_cast<unsigned char>(h.empty() ? 0 : h[0]);
    auto fb = [&](int i) { return static_cast<unsigned char>(nodes[i].head.empty() ? 0 : nodes[i].head[0]); };
    if (first < 0) {
      first = cursor = n;
      for (int &x : heads) x = n;
      return;
    }
    if (fb(cursor) != f) cursor = heads[f];
    if (after(nodes[cursor].head, h)) {
      while (nodes[cursor].prev >= 0 && after(nodes[cursor].head, h)) cursor = nodes[cursor].prev;
    } else {
      while (nodes[cursor].next >= 0 && !after(nodes[nodes[cursor].next].head, h)) cursor = nodes[cursor].next;
    }
    if (cursor == first && after(nodes[cursor].head, h)) {
      nodes[n].next = cursor;
      nodes[cursor].prev = n;
      first = n;
      heads[f] = n;
      return;
    }
    nodes[n].next = nodes[cursor].next;
    if (nodes[n].next >= 0) nodes[nodes[n].next].prev = n;
    if (fb(cursor) != f) heads[f] = n;
    nodes[n].prev = cursor;
    nodes[cursor].next = n;
  }
  std::vector<int> order() const {
    std::vector<int> out;
    for (int i = first; i >= 0; i = nodes[i].next) out.push_back(nodes[i].id);
    return out;
  }
};
