// The window over the dump: a ByteWindow that its refill moves on through
// the dump's source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/base/bytewindow.h"
#include "converter/dump/source.h"

// Where the start of data is looked for.
constexpr std::int64_t probelength = 10000;

struct DumpWindow : ByteWindow {
  // A plain dump's next bytes are read by the feeder straight into a second
  // buffer, which the refill swaps in once it has put the kept bytes in
  // front of them.  What that read gave beyond the new window's length waits
  // in carry, for the next refill.  Both come before the source, whose close
  // waits for a read under way.
  std::vector<std::uint8_t> spare;
  bool readingahead = false;  // a feeder reads the dump
  bool ordered = false;       // it reads into spare
  std::vector<std::uint8_t> carry;
  std::size_t carryat = 0;  // carry's bytes before it are taken
  DumpSource source;
  // Refills come from any scan, through reload, and draw their status
  // lines unless the run is quiet: the pass sets it before the setup.
  bool quiet = false;
};

// Finds "INSERT" in the probe and fills the first window; false when there is
// none.  The source is open.  The window reads its length and bytewise in
// tuning, which must outlast it.
//
// Input that cannot be used, met here or by any refill (inside a scan or a
// text's conversion), stays the source's error, and the window then reads as
// ended at the last byte it got: whoever scans it asks for the error before
// anything it scanned counts.
bool windowsetup(DumpWindow &w, const Tuning &tuning);
bool windowsetup(DumpWindow &w, Tuning &&tuning) = delete;
// From now on the dump's next bytes are read while the window's are scanned,
// on a feeder of the budget, where the dump is a plain file and there is one.
void windowreadahead(DumpWindow &w, ThreadBudget *budget);
// (base + position) / size × 100, truncated.
std::int32_t windowpercent(const DumpWindow &w);
// Where no size is known (a pipe) progress is the wiki-file's bytes read so
// far, instead of a percentage.
inline bool issized(const DumpWindow &w) { return issized(w.source); }
std::int64_t windowbytesread(const DumpWindow &w);
