// The wiki-file's bytes as they are, or decompressed (gzip, bzip2).  The
// layer under the XML reader and the source.
//
// A wiki-file that is no regular file (a pipe, a FIFO, a device) and standard
// input, named "-", are streams: they are read once, front to back, and the
// bytes that told their packing are handed on first.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/base/console.h"
#include "converter/base/platform.h"
#include "converter/dump/bzip2.h"

// How the wiki-file is packed, told by its first bytes.
enum class Packing { plain, gzip, bzip2 };

struct ReadAhead;

struct Unpacker {
  Console *console = nullptr;  // for the stops of damaged or unreadable input
  RawFile file;
  std::string name;
  Packing packing = Packing::plain;
  bool streaming = false;      // no regular file, or standard input
  std::int64_t filesize = -1;  // -1 when no size is known (a pipe)
  // The first bytes of a stream, read to tell its packing.
  std::vector<std::uint8_t> head;
  std::size_t headat = 0;
  bool failed = false;  // the file could not be set back to its start
  bool trailing = false;  // bytes after the last member were passed over
  std::int64_t fileread = 0;  // bytes read from the wiki-file itself
  std::int64_t consumed = 0;  // of them, the bytes that made what was delivered
  z_stream zip{};
  bool zipopen = false;
  bool zipended = false;
  std::vector<std::uint8_t> zipinput;
  BzipSettings bzipsettings;  // kept across opens: tests set them first
  BzipState *bzip = nullptr;
  // bzip2 on this thread, when no worker could be started.
  BzipStream *bzipstream = nullptr;
  bool bzipended = false;
  std::int64_t bzipstreams = 0;  // streams ended on this thread
  // The first bytes, read ahead to tell the format and read again first.
  std::vector<std::uint8_t> peek;
  std::size_t peekat = 0;
  // A plain file's bytes read on a feeder thread, some blocks ahead.
  ReadAhead *ahead = nullptr;
};

Packing packingof(const std::uint8_t *first, std::size_t count);
// The packing whose header the first bytes are but for one bit of its magic:
// such a file is damaged compressed data, not a dump.  Plain when there is none.
Packing nearpacking(const std::uint8_t *first, std::size_t count);

// The name that stands for standard input.
constexpr std::string_view standardinput = "-";

// What stopped a read: damaged or cut-off data, a failed read, no memory.
using UnpackError = BzipError;
bool isfailure(const UnpackError &error);

// Opens the file and tells its packing; false when it cannot be opened.  The
// bzip2 workers come from the budget (null: sized on their own).
bool unpackopen(Unpacker &unpack, Console &console, const std::string &name, ThreadBudget *budget = nullptr);
// Reads up to count bytes ahead, which unpackread then gives first.
void unpackpeek(Unpacker &unpack, std::size_t count);
// Up to count bytes, fewer only at the end or after a failure, which error
// then tells.  Stops nothing, so any one thread may read.
std::size_t unpackfetch(Unpacker &unpack, std::uint8_t *buffer, std::size_t count, UnpackError &error);
// The same, and a failure stops the run with exit code 101 (203 without memory).
std::size_t unpackread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count);
[[noreturn]] void unpackstop(Unpacker &unpack, const UnpackError &error);
// Whether reading ahead on another thread gains anything: the bytes are the
// file's own, or other threads decompress them.
bool unpackahead(const Unpacker &unpack);
// Bytes after the last bzip2 stream or gzip member were passed over, as
// bzip2 -dc and gzip -dc do (known at the end).
bool unpacktrailing(const Unpacker &unpack);
// Bytes read ahead (to tell the format) that the next read gives first.
std::size_t unpackpending(const Unpacker &unpack);
inline bool ispacked(const Unpacker &unpack) { return unpack.packing != Packing::plain; }
// From now on a plain wiki-file is read on a feeder thread of the budget,
// some blocks ahead of what is asked for; reads give the same bytes and fail
// where they failed.  False (and nothing changes) where there is no feeder, or
// the bytes are no plain file's.
bool unpackreadahead(Unpacker &unpack, ThreadBudget *budget);
// Makes a read waiting on another thread for the bzip2 workers give up.
void unpackcancel(Unpacker &unpack);
void unpackclose(Unpacker &unpack);

// The stops of input that cannot be used.
[[noreturn]] void wikidamaged(Unpacker &unpack, std::string_view what);
[[noreturn]] void wikiunreadable(Unpacker &unpack);
[[noreturn]] void wikimalformed(Unpacker &unpack, std::int64_t line, std::string_view why);
