// The window over the dump.  It is the only code that indexes its buffer;
// scanners use the accessors below.
//
// Layout of the buffer: index 0 holds the dump byte just before position 1
// (so looking one behind works right after a refill), positions 1..filled hold
// dump bytes, and a zeroed tail follows them, so fixed look-aheads need no
// bounds test and never see stale bytes of an earlier fill.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/dump/source.h"

// The window's length: a refill re-reads only from the current byte on.
constexpr std::int64_t windowlength = 10383360;
// A refill is due when the current byte comes this close to the window's end;
// every fixed look-ahead of the scanners fits inside it.
constexpr std::int64_t refillmargin = 50;
// Where the start of data is looked for.
constexpr std::int64_t probelength = 10000;
// Zero bytes after the valid ones.  Positions run at most a few dozen bytes
// past the dump's end before an end test stops the scan, so this is ample.
constexpr std::int64_t windowtail = 4096;

struct DumpWindow {
  DumpSource source;
  std::vector<std::uint8_t> buffer;
  std::int64_t base = 0;      // dump offset of the byte at position 1
  std::int64_t length = 0;    // positions 1..length are the window
  std::int64_t filled = 0;    // valid bytes in the buffer, at least length
  std::int64_t position = 1;  // the current byte
  std::int64_t size = 0;      // the dump's size
  std::int64_t span = windowlength;  // tests shrink it to cross many refills
  bool quiet = false;
  // Tests set it: no byte is steady, so every scan and the text converter go
  // byte by byte, the reference their steady skips must match.
  bool bytewise = false;
};

// Finds "INSERT" in the probe and fills the first window; stops the run with
// exit code 100 when there is none.  The source is open.
void windowsetup(DumpWindow &w);
// Reloads the window so that it begins at the current byte.
void windowrefill(DumpWindow &w);
// Reloads the window from the current byte when it has come within the margin
// of the window's end and the dump goes on.
inline void refillcheck(DumpWindow &w) {
  if (w.position <= w.length - refillmargin || w.base + w.length >= w.size) return;
  windowrefill(w);
}
// Makes sure the byte k places ahead is in the buffer (for runs that may be
// longer than the margin); reloads from the current byte if it is not.
inline void windowreach(DumpWindow &w, std::int64_t k) {
  if (w.position + k <= w.filled || w.base + w.filled >= w.size) return;
  windowrefill(w);
}

// True when the current byte is the dump's last byte or lies beyond it.
inline bool isatend(const DumpWindow &w) { return w.base + w.position >= w.size; }
// True when the position has reached the window's length.
inline bool isexhausted(const DumpWindow &w) { return w.position >= w.length; }
// The current byte; 0 past the dump's end.
inline std::uint8_t cur(const DumpWindow &w) { return w.buffer[static_cast<std::size_t>(w.position)]; }
// The byte k places ahead, valid up to the margin after a refill check; 0 past the dump's end.
inline std::uint8_t ahead(const DumpWindow &w, std::int64_t k) {
  assert(w.position + k < w.filled + windowtail);
  return w.buffer[static_cast<std::size_t>(w.position + k)];
}
// The dump byte just before the current one, also at position 1.
inline std::uint8_t behind(const DumpWindow &w) { return w.buffer[static_cast<std::size_t>(w.position - 1)]; }
inline void advance(DumpWindow &w, std::int64_t n) { w.position += n; }
// (base + position) / size × 100, truncated.
std::int32_t windowpercent(const DumpWindow &w);
// Where no size is known (a pipe) progress is the wiki-file's bytes read so
// far, instead of a percentage.
inline bool issized(const DumpWindow &w) { return issized(w.source); }
std::int64_t windowbytesread(const DumpWindow &w);
// The dump offset of the current byte.
inline std::int64_t offsetnow(const DumpWindow &w) { return w.base + w.position - 1; }

// How many bytes from the current one on a scan may take one by one without a
// refill check and without an end test: none of them needs a refill and none
// is the dump's last byte.  Their look-ahead is as valid as after a refill check.
inline std::int64_t steadybytes(const DumpWindow &w) {
  if (w.bytewise) return 0;
  std::int64_t last = w.size - w.base - 1;  // the position just before the dump's last byte
  if (w.base + w.length < w.size) last = std::min(last, w.length - refillmargin);
  return last >= w.position ? last - w.position + 1 : 0;
}
// The current byte and those after it, for a scan over steadybytes() of them.
inline const std::uint8_t *here(const DumpWindow &w) { return w.buffer.data() + w.position; }
