// A run's window opened over a dump file and the text converter run on it,
// the way the record scanner hands an article over: shared by the tests and
// the fuzz targets.  Needs no test framework.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/driver/run.h"

// What a test's stop hook throws, so that a stopped run unwinds with its exit code.
struct Stopped {
  int code;
};
[[noreturn]] void throwstop(int code);

// The whole program inside the test process, on these arguments (its name
// first) with the tables of directory (ending in a separator), under the
// run's tuning and console as the caller set them: its exit code, a stop's
// too.  The console's bytes go to console.
int runinprocess(Run &run, const std::vector<std::string> &arguments, const std::string &directory,
                 std::string &console);

// Opens the dump in run's window with the given span, as the driver does;
// false when the file cannot be opened.  Status texts are left out.
bool openwindow(Run &run, const std::string &dumpname, std::int64_t span = windowlength);
// Walks forward to the byte at a dump offset, with the refill checks a scanner makes.
void moveto(DumpWindow &w, std::int64_t offset);

struct Converted {
  std::string text;                       // TextBuffer after the conversion
  std::int64_t stop = 0;                  // the dump offset where it stopped
  std::int64_t redirects = 0;             // RedirectCount, counted from 0
  std::int64_t bracedepth = 0;            // BraceDepth afterwards
  std::vector<std::uint32_t> registered;  // code points whose empty slot became "?"
  bool operator==(const Converted &) const = default;
};

// Converts from the current byte with the given BraceDepth; the tables must be
// set.  Telling which slots registration filled costs a copy of the whole map.
// With clean, the clean converter runs instead, with run.clean as it is.
Converted convertnow(Run &run, std::int64_t startdepth = 0, bool registration = true, bool clean = false);
// The same from the current byte of another window, a span in memory say.
Converted convertnow(Run &run, ByteWindow &w, std::int64_t startdepth = 0, bool registration = true,
                     bool clean = false);
// A span window over bytes, its current byte the one at offset.
void spanat(ByteWindow &w, std::string_view bytes, std::int64_t offset);
