// The wiki-file's own bytes: the first stage of the input chain, which every
// later stage (gzip, bzip2, the XML export) reads through wikifilefetch.
//
// The first bytes, read at the open to tell the packing, are given again
// first, so a stream (a pipe, standard input) never has to go back; a plain
// file may be read some blocks ahead on a feeder thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/base/platform.h"
#include "converter/base/threads.h"

// What stopped the input: damaged or cut-off data (what tells how), a failed
// read, no memory, malformed XML (what is the parser's error, at line), or
// input this build cannot read (what says which).  Every stage hands it on as
// a value, up to the driver, which alone turns it into the run's stop.
struct UnpackError {
  std::string what;  // empty: no error
  bool unreadable = false;
  bool nomemory = false;
  bool malformed = false;
  std::int64_t line = 0;
  bool unsupported = false;
};
bool isfailure(const UnpackError &error);

// The name that stands for standard input.
constexpr std::string_view standardinput = "-";

struct ReadAhead;

struct WikiFile {
  RawFile file;
  // The first bytes, given again before the file's own.
  std::vector<std::uint8_t> head;
  std::size_t headat = 0;
  std::int64_t given = 0;  // bytes given so far, those of the head included
  // The file's bytes read on a feeder thread, some blocks ahead.
  ReadAhead *ahead = nullptr;
};

// Opens the named file (standard input for "-") and reads its first bytes,
// up to first of them, into the head; false when it cannot be opened.  A
// failed first read is error's.
bool wikifileopen(WikiFile &file, const std::string &name, std::size_t first, UnpackError &error);
// Bytes in memory in place of a file: the head is all there is, so every
// stage above reads them as it reads a stream.
void wikifilespan(WikiFile &file, const std::uint8_t *bytes, std::size_t count);
// Up to count bytes, fewer only at the end or after a failure, which error
// then tells: going on would read the bytes that failed as nothing.
std::size_t wikifilefetch(WikiFile &file, std::uint8_t *buffer, std::size_t count, UnpackError &error);
// From now on the file is read on a feeder thread of the budget; reads give
// the same bytes and fail where they failed.  False (and nothing changes)
// where there is no feeder or the file is not open.
bool wikifilereadahead(WikiFile &file, ThreadBudget *budget);
// Has the feeder read the file's next count bytes straight into into, which
// the caller leaves alone until wikifiletake.  False (and nothing is asked)
// where there is no feeder or bytes of the head are still to be given.
bool wikifileorder(WikiFile &file, std::uint8_t *into, std::size_t count);
// Waits for the bytes ordered; fewer than asked only at the file's end or
// after a failed read, from which on the file is read in place, so that the
// next fetch meets the failure where it was (a failure to get there is error's).
std::size_t wikifiletake(WikiFile &file, UnpackError &error);
// Whether the rest of the file, after the count bytes at left that a stage
// fetched and did not use, holds a place that starts tells; overlap is the
// bytes such a place needs less one.  fetched counts the bytes read for it.
bool wikifileholds(WikiFile &file, const std::uint8_t *left, std::size_t count, std::size_t overlap,
                   bool (*starts)(const std::uint8_t *bytes, std::size_t count), std::int64_t &fetched,
                   UnpackError &error);
void wikifileclose(WikiFile &file);
