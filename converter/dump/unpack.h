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
  // A failed read of a plain file is remembered; with stoponfailure (the bytes
  // are re-encoded, so going on would only show a misleading damage) it stops.
  bool stoponfailure = false;
  bool failed = false;
  std::int64_t fileread = 0;  // bytes read from the wiki-file itself
  std::int64_t consumed = 0;  // of them, the bytes that made what was delivered
  z_stream zip{};
  bool zipopen = false;
  bool zipended = false;
  std::vector<std::uint8_t> zipinput;
  BzipSettings bzipsettings;  // kept across opens: tests set them first
  BzipState *bzip = nullptr;
  // bzip2 from a stream, on this thread: the workers need a file to seek in.
  BzipStream *bzipstream = nullptr;
  bool bzipended = false;
  // The first bytes, read ahead to tell the format and read again first.
  std::vector<std::uint8_t> peek;
  std::size_t peekat = 0;
};

Packing packingof(const std::uint8_t *first, std::size_t count);
// The packing whose header the first bytes are but for one bit of its magic:
// such a file is damaged compressed data, not a dump.  Plain when there is none.
Packing nearpacking(const std::uint8_t *first, std::size_t count);

// The name that stands for standard input.
constexpr std::string_view standardinput = "-";

// Opens the file and tells its packing; false when it cannot be opened.
bool unpackopen(Unpacker &unpack, Console &console, const std::string &name);
// Reads up to count bytes ahead, which unpackread then gives first.
void unpackpeek(Unpacker &unpack, std::size_t count);
// Up to count bytes, fewer only at the end or after a failure of a plain file.
// Damaged compressed data stops the run with exit code 101.
std::size_t unpackread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count);
void unpackclose(Unpacker &unpack);

// The stops of input that cannot be used.
[[noreturn]] void wikidamaged(Unpacker &unpack, std::string_view what);
[[noreturn]] void wikiunreadable(Unpacker &unpack);
