// The run driver: command line, the files of a run, the phases in order, the
// statistics block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RunSettings {
  std::string wikifile;
  std::string dicargument;
  std::string tempname;
  bool quiet = false;
  bool split = false;
  std::string dictionaryname;
  std::int64_t markerposition = 0;
  std::string programdirectory;
};

struct Options {
  bool quiet = false;
  bool split = false;
};

// Arguments 3 and later, upper-cased and joined (at most 255 bytes).
Options findoptions(const std::vector<std::string> &arguments);
// The dictionary file name and, with the split option, the marker position.
void dictionaryname(const std::string &dicargument, bool split, std::string &name, std::int64_t &marker);

// The whole run; returns the exit code of a run that was not stopped.
int runlexiform(const std::vector<std::string> &arguments);
