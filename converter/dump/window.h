// The window over the dump: a ByteWindow that its refill moves on through
// the dump's source.
#pragma once

#include <cstdint>
#include <string>

#include "converter/base/bytewindow.h"
#include "converter/dump/source.h"

// Where the start of data is looked for.
constexpr std::int64_t probelength = 10000;

struct DumpWindow : ByteWindow {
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
// (base + position) / size × 100, truncated.
std::int32_t windowpercent(const DumpWindow &w);
// Where no size is known (a pipe) progress is the wiki-file's bytes read so
// far, instead of a percentage.
inline bool issized(const DumpWindow &w) { return issized(w.source); }
std::int64_t windowbytesread(const DumpWindow &w);
