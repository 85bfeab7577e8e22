// The writing pass: the EntryIndex in order, one line per piece, into one
// dictionary file or, split by first letter, into three.
#pragma once

#include <cstdint>
#include <string>

#include "converter/base/console.h"
#include "converter/dictionary/store.h"
#include "converter/dictionary/topics.h"

// What stopped the writing pass: the file and the system's reason ("" for none).
struct WriteError {
  enum class Kind { create, write, readtemp } kind = Kind::write;
  std::string name;
  std::string reason;
};
// The driver's answer to a failure, while the pass's files are still as the
// failure left them; it does not return.
using WriteFailed = void (*)(Console &console, const WriteError &error);

struct WriterSettings {
  std::string dictionaryname;  // changed in place when the split moves on
  std::int64_t markerposition = 0;  // 1-based position of the marker's "a"
  bool split = false;
  // Where the lines may be written on a feeder thread; null: in place.
  ThreadBudget *budget = nullptr;
  WriteFailed failed = nullptr;
};

// Returns normally when every line is written; hands settings.failed the
// failure when a dictionary file cannot be created or written or the
// TempStore cannot be read back.  The TempStore's file stays open, as it came.  With
// split all three files are written, empty when no headword sorts there.
void writingpass(Console &console, EntryStore &store, TopicTable &topics, WriterSettings &settings);

// The dictionary file name with the split marker's letters (at the marker
// position and two further on) made from and to: "_a-i" becomes "_j-r".
std::string splitname(const std::string &name, std::int64_t markerposition, char from, char to);

// " (k/m)" for the k-th of m entries, k with leading zeros to m's width.
std::string numbering(std::int32_t k, std::int32_t m);
