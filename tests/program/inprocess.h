// Whole runs of the converter inside the test process, with reader settings
// that no command line gives (workers, piece sizes, a window that refills
// often, a terminal), and everything a run leaves behind.
#pragma once

#include <string>
#include <string_view>

#include "converter/dump/bzip2.h"
#include "converter/dump/export.h"
#include "tests/support/testsupport.h"

struct ReaderSettings {
  ExportSettings xml;
  BzipSettings bzip2;
  std::int64_t span = 0;  // the window's length; 0: as in a real run
  bool terminal = false;  // status lines and cursor moves in the console
};

// What a run leaves: its exit code, its console and its files.
struct Outcome {
  int code = -1;
  std::string console, dictionary, temp, utf8;
  bool operator==(const Outcome &) const = default;
};

// A directory with the converter's tables, in which runs read "dump" and
// write "out.txt"; every run starts from the same utf8.lxt.
struct InProcess {
  TempDir dir;
  std::string utf8;  // the table each run starts from
  explicit InProcess(const TableFiles &tables);
  Outcome run(std::string_view dump, const ReaderSettings &settings = {}, bool quiet = true,
              const std::string &more = "") const;
  std::string name() const { return (dir / "dump").string(); }
};

// What differs, for a failure message; empty when the outcomes are the same.
std::string difference(const Outcome &got, const Outcome &want);
// The same without the progress lines, which count the bytes of the file
// read so far: they tell no difference in what was read.
std::string differencebutprogress(Outcome got, Outcome want);
// The last line of a console, without its line end.
std::string lastline(const std::string &console);
