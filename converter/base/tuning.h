// The knobs a run leaves at their defaults and that tests, fuzz targets and
// benchmarks set: thread counts, job and piece sizes, the window's length,
// places where speculation is made to fail.  A run holds one Tuning; each
// layer is given it, or its own part of it, where it opens, and reads it
// there, so nothing of it is kept in a layer's state across opens.  No
// command line or table file sets any of it: a run's output never depends
// on it, only how the work is cut up.
#pragma once

#include <cstddef>
#include <cstdint>

// The dump window's length: a refill re-reads only from the current byte on.
constexpr std::int64_t windowlength = 10383360;

// The bzip2 decoder (bzip2.h).
struct BzipSettings {
  int workers = 0;                // 0: from the run's thread budget
  std::int64_t falsestart = -1;   // a job start that is no stream's start
  std::int64_t keptlimit = 0;     // a stream's bytes kept at most (0: per worker)
};

// The XML export's reader (export.h).
struct ExportSettings {
  int workers = 0;  // parsing threads; 0: what the run's thread budget leaves
  // A piece ends at the first page start after this many bytes (the first
  // piece at the first one: the site header), or inside a page at the limit.
  std::size_t piecelength = std::size_t{1} << 19;
  std::size_t piecelimit = std::size_t{4} << 20;
};

struct Tuning {
  // The dump window's length; small ones make refills fall inside titles and texts.
  std::int64_t span = windowlength;
  // No byte of the dump's window is steady, so every scan and the text
  // converter go byte by byte, the reference their steady skips must match.
  bool bytewise = false;
  BzipSettings bzip2;
  ExportSettings xml;
  // Converting threads besides the pass's own; -1: what the run's thread
  // budget leaves (0: the pass converts every article itself).
  int workers = -1;
  // A job goes to the converting threads once it holds this many bytes of
  // text: large enough that waking a worker costs nothing beside converting
  // them (small ones make many guesses of a job's start depth).
  std::size_t jobbytes = std::size_t{1} << 20;
  // Whether the dump is read ahead and the temporary file and the dictionary
  // written on feeding threads where the budget has them (false: all on the
  // run's own thread).
  bool feeding = true;
};

// What a window that was given no Tuning reads: the defaults.
inline constexpr Tuning defaulttuning{};
