// Whole conversions in a scratch directory, run as the driver runs them, for
// the targets that compare two runs of the same content (a plain and a packed
// dump, an export and its SQL twin).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ScratchRun {
  int code = 0;            // the exit code, also of a stop
  std::string dictionary;  // the dictionary file afterwards
  std::string output;      // the console
};

// The scratch directory of this process, made on first use and removed at its
// end; names in it end in a separator.
const std::string &scratchdirectory();
void putscratch(const std::string &name, std::string_view bytes);
// Converts the wiki-file (a full name) with the fixed tables of fuzzinput.h,
// quietly; bzip2 is decompressed by two workers.
ScratchRun runscratch(const std::string &wikifile);
// Converts bytes that a thread writes into a pipe, read as the wiki-file.
ScratchRun runscratchpiped(std::string_view bytes);
// The statistics block without the record counter, empty without one.
std::string laterstatistics(const std::string &output);
// What a stop printed last; empty when the run was not stopped.
std::string lastline(const std::string &output);
[[noreturn]] void fuzzfail(const char *target, const std::string &what);
