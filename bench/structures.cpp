// Times the topic table and the entry index against their plain forms on the
// same title streams, and checks on the way that both give the same results.
// The plain forms cost a sweep of the table per lookup and a walk of the list
// per insertion, so their time per title grows with the table; the fast ones
// stay flat.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "converter/dictionary/store.h"
#include "converter/dictionary/topics.h"
#include "tests/support/plainforms.h"

namespace {

// Distinct titles in random order, as a dump gives them; about one in ten
// has further pieces.
std::vector<std::string> titlestream(std::size_t n) {
  std::mt19937_64 random(n);
  std::vector<std::string> titles;
  titles.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string t = std::to_string(random() % 1000000000);
    t.insert(0, 1, static_cast<char>('A' + random() % 26));
    t += '_';
    t += std::to_string(i);
    titles.push_back(std::move(t));
  }
  return titles;
}

template <typename F>
double seconds(F &&work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Outcome {
  double seconds = 0;
  std::int64_t hits = 0, misses = 0, checksum = 0;
};

// What a run asks of the table: the duplicate test and addtopic per record,
// addtopic per extra piece, then topiccount, topicnumber, topiccount per piece.
Outcome fasttopics(const std::vector<std::string> &titles) {
  Outcome o;
  TopicTable topics;
  o.seconds = seconds([&] {
    for (std::size_t i = 0; i < titles.size(); ++i) {
      std::string t = titles[i];
      if (findtopic(topics, t) != 0) continue;
      addtopic(topics, t);
      if (i % 10 == 0) addtopic(topics, t);
    }
    for (const std::string &t : titles) {
      o.checksum += topiccount(topics, t);
      o.checksum += topicnumber(topics, t);
      o.checksum += topiccount(topics, t);
    }
  });
  o.hits = topics.hits;
  o.misses = topics.misses;
  return o;
}

Outcome lineartopics(const std::vector<std::string> &titles) {
  Outcome o;
  LinearTopics plain;
  o.seconds = seconds([&] {
    for (std::size_t i = 0; i < titles.size(); ++i) {
      std::string t = titles[i];
      if (plain.find(t) != 0) continue;
      plain.add(t);
      if (i % 10 == 0) plain.add(t);
    }
    for (const std::string &t : titles) {
      o.checksum += plain.count(t);
      o.checksum += plain.number(t);
      o.checksum += plain.count(t);
    }
  });
  o.hits = plain.hits;
  o.misses = plain.misses;
  return o;
}

Outcome fastindex(const std::vector<std::string> &titles) {
  Outcome o;
  TopicTable topics;
  EntryIndex index;
  o.seconds = seconds([&] {
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < titles.size(); ++i) {
      std::string t = titles[i];
      addtopic(topics, t);
      auto slot = static_cast<std::uint32_t>(topicslot(topics, t));
      for (int piece = 0; piece < (i % 10 == 0 ? 2 : 1); ++piece) indexinsert(index, slot, offset++, 1);
    }
    indexorder(index, topics);
  });
  for (std::size_t k = 0; k < indexcount(index); ++k)
    o.checksum = o.checksum * 31 + static_cast<std::int64_t>(indexnode(index, k).offset);
  return o;
}

Outcome listindex(const std::vector<std::string> &titles) {
  Outcome o;
  ListIndex list;
  o.seconds = seconds([&] {
    int id = 0;
    for (std::size_t i = 0; i < titles.size(); ++i)
      for (int piece = 0; piece < (i % 10 == 0 ? 2 : 1); ++piece) list.insert(titles[i], id++);
  });
  for (int id : list.order()) o.checksum = o.checksum * 31 + id;
  return o;
}

void row(std::FILE *out, const char *what, std::size_t n, const Outcome &fast, const Outcome *plain) {
  double fastper = fast.seconds / static_cast<double>(n) * 1e9;
  if (plain) {
    double plainper = plain->seconds / static_cast<double>(n) * 1e9;
    bool same = fast.checksum == plain->checksum && fast.hits == plain->hits && fast.misses == plain->misses;
    std::fprintf(out, "%-12s %9zu %12.0f %12.0f %9.1f  %s\n", what, n, fastper, plainper, plainper / fastper,
                 same ? "same results" : "RESULTS DIFFER");
  } else {
    std::fprintf(out, "%-12s %9zu %12.0f %12s %9s\n", what, n, fastper, "-", "-");
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::FILE *file = argc > 1 ? std::fopen(argv[1], "w") : nullptr;
  bool differ = false;
  for (std::FILE *out : {stdout, file}) {
    if (!out) continue;
    std::fprintf(out, "%-12s %9s %12s %12s %9s\n", "structure", "titles", "fast ns/t", "plain ns/t", "plain/fast");
  }
  // The plain forms take quadratic time: they are run up to where it hurts.
  for (std::size_t n : {1000u, 4000u, 16000u, 64000u, 1000000u, 3000000u}) {
    std::vector<std::string> titles = titlestream(n);
    bool plain = n <= 64000;
    Outcome ft = fasttopics(titles), fi = fastindex(titles);
    Outcome lt, li;
    if (plain) {
      lt = lineartopics(titles);
      li = listindex(titles);
      differ |= ft.checksum != lt.checksum || ft.hits != lt.hits || ft.misses != lt.misses || fi.checksum != li.checksum;
    }
    for (std::FILE *out : {stdout, file}) {
      if (!out) continue;
      row(out, "TopicTable", n, ft, plain ? &lt : nullptr);
      row(out, "EntryIndex", n, fi, plain ? &li : nullptr);
      std::fflush(out);
    }
  }
  if (file) std::fclose(file);
  return differ ? 1 : 0;
}
