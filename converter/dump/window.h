// The window over the dump: a ByteWindow that its refill moves on through
// the dump's source.
#pragma once

#include <cstdint>
#include <string>

#include "converter/base/bytewindow.h"
#include "converter/dump/source.h"

// The window's length: a refill re-reads only from the current byte on.
constexpr std::int64_t windowlength = 10383360;
// Where the start of data is looked for.
constexpr std::int64_t probelength = 10000;

struct DumpWindow : ByteWindow {
  DumpSource source;
  std::int64_t span = windowlength;  // tests shrink it to cross many refills
  bool quiet = false;
};

// Finds "INSERT" in the probe and fills the first window; stops the run with
// exit code 100 when there is none.  The source is open.
void windowsetup(DumpWindow &w);
// (base + position) / size × 100, truncated.
std::int32_t windowpercent(const DumpWindow &w);
// Where no size is known (a pipe) progress is the wiki-file's bytes read so
// far, instead of a percentage.
inline bool issized(const DumpWindow &w) { return issized(w.source); }
std::int64_t windowbytesread(const DumpWindow &w);
