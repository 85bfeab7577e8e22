// The writing pass: the EntryIndex in order, one line per piece, into one
// dictionary file or, split by first letter, into three.
#pragma once

#include <cstdint>
#include <string>

#include "converter/base/console.h"
#include "converter/dictionary/store.h"
#include "converter/dictionary/topics.h"

struct WriterSettings {
  std::string dictionaryname;  // changed in place when the split moves on
  std::int64_t markerposition = 0;  // 1-based position of the marker's "a"
  bool split = false;
  // Where the lines may be written on a feeder thread; null: in place.
  ThreadBudget *budget = nullptr;
};

// Returns normally when every line is written; stops the run with 103 when a
// dictionary file cannot be created or written, 102 when the TempStore
// cannot be read back.  The TempStore's file stays open, as it came.  With
// split all three files are written, empty when no headword sorts there.
void writingpass(Console &console, EntryStore &store, TopicTable &topics, WriterSettings &settings);

// The dictionary file name with the split marker's letters (at the marker
// position and two further on) made from and to: "_a-i" becomes "_j-r".
std::string splitname(const std::string &name, std::int64_t markerposition, char from, char to);

// " (k/m)" for the k-th of m entries, k with leading zeros to m's width.
std::string numbering(std::int32_t k, std::int32_t m);
