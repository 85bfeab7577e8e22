// The run driver: command line, the files of a run, the phases in order, the
// statistics block.  A Run holds the whole state of one conversion; each
// module owns its record in it, and the phases get what they use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/base/console.h"
#include "converter/base/threads.h"
#include "converter/base/tuning.h"
#include "converter/dictionary/store.h"
#include "converter/dictionary/topics.h"
#include "converter/driver/pass.h"
#include "converter/dump/window.h"
#include "converter/markup/clean.h"
#include "converter/markup/text.h"
#include "converter/tables/tables.h"

struct RunSettings {
  std::string wikifile;
  std::string dicargument;
  std::string tempname;
  bool quiet = false;
  bool split = false;
  bool clean = false;  // article texts become readable text, articles only
  std::string dictionaryname;
  std::int64_t markerposition = 0;
  std::string programdirectory;
  TablePlaces tables;  // the program directory's own, or an installed program's
};

// About 16 MB (the text buffer): made with make_unique, never on the stack.
struct Run {
  Console console;
  RunSettings settings;
  Tuning tuning;         // the defaults, but where a test, a fuzz target or a benchmark sets them
  ThreadBudget threads;  // every worker thread of the run comes from it
  Tables tables;
  DumpWindow window;
  TextState text;
  CleanState clean;
  PassState pass;
  TopicTable topics;
  EntryStore store;
};

// Default-initialised, not value-initialised: the text buffer's pages are
// touched only as far as texts fill them.
inline std::unique_ptr<Run> makerun() { return std::unique_ptr<Run>(new Run); }

struct Options {
  bool quiet = false;
  bool split = false;
  bool clean = false;
};

// Arguments 3 and later, upper-cased and joined (at most 255 bytes).
Options findoptions(const std::vector<std::string> &arguments);
// The dictionary file name and, with the split option, the marker position.
void dictionaryname(const std::string &dicargument, bool split, std::string &name, std::int64_t &marker);

// The suffix of the dictionary written from a temporary file that lost data.
constexpr const char *partialsuffix = ".partial";

// Sets the new handler: memory that cannot be had stops with 203 ("Out of
// memory."), also before a run is made.  runlexiform sets it too.
void guardmemory();

// The whole run, with its tables in programdirectory (ending in a separator);
// returns the exit code of a run that was not stopped.  The console is set up
// (consoleinit, or by hand in tests).
int runlexiform(Run &run, const std::vector<std::string> &arguments, const std::string &programdirectory);
