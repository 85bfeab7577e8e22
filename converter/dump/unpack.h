// The wiki-file's bytes as they are, or decompressed (gzip, bzip2): the
// stage of the input chain under the XML reader and the source, which reads
// it through unpackfetch.  Under it each packing is a stage of its own that
// reads the wiki-file (wikifile.h) through its fetch: the gzip inflater, the
// bzip2 workers, or bzip2 on this thread when no worker could be started.
//
// A wiki-file that is no regular file (a pipe, a FIFO, a device) and standard
// input, named "-", are streams: they are read once, front to back, and the
// bytes that told their packing are handed on first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/dump/bzip2.h"
#include "converter/dump/gzip.h"
#include "converter/dump/wikifile.h"

// How the wiki-file is packed, told by its first bytes.
enum class Packing { plain, gzip, bzip2 };

struct Unpacker {
  std::string name;
  Packing packing = Packing::plain;
  bool streaming = false;      // no regular file, or standard input
  std::int64_t filesize = -1;  // -1 when no size is known (a pipe)
  WikiFile file;
  std::int64_t consumed = 0;  // the wiki-file's bytes that made what was delivered
  // One of the packed stages, by the packing.
  GzipStage *gzip = nullptr;
  BzipState *bzip = nullptr;
  BzipStream *bzipstream = nullptr;  // bzip2 on this thread, when no worker could be started
  // The first bytes, read ahead to tell the format and read again first.
  std::vector<std::uint8_t> peek;
  std::size_t peekat = 0;
};

Packing packingof(const std::uint8_t *first, std::size_t count);
// The packing whose header the first bytes are but for one bit of its magic:
// such a file is damaged compressed data, not a dump.  Plain when there is none.
Packing nearpacking(const std::uint8_t *first, std::size_t count);

// Opens the file and tells its packing; false when it cannot be opened.  A
// file that opens yet cannot be used (its first read failed, a packing this
// build cannot read) is error's.  The bzip2 workers come from the budget
// (null: sized on their own).
bool unpackopen(Unpacker &unpack, const std::string &name, UnpackError &error, const BzipSettings &settings = {},
                ThreadBudget *budget = nullptr);
// Reads up to count bytes ahead, which unpackfetch then gives first.
void unpackpeek(Unpacker &unpack, std::size_t count, UnpackError &error);
// Up to count bytes, fewer only at the end or after a failure, which error
// then tells.  Stops nothing, so any one thread may read.
std::size_t unpackfetch(Unpacker &unpack, std::uint8_t *buffer, std::size_t count, UnpackError &error);
// The wiki-file's bytes that made the bytes fetched so far.
inline std::int64_t unpackconsumed(const Unpacker &unpack) { return unpack.consumed; }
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
// Has the feeder read the next count bytes straight into into, which the
// caller leaves alone until unpacktake.  False (and nothing is asked) but for
// a plain wiki-file read ahead whose first bytes have all been given.
bool unpackorder(Unpacker &unpack, std::uint8_t *into, std::size_t count);
// Waits for the bytes ordered: what unpackfetch would have given (fewer only
// at the end or where the next read meets a failure, which error then tells).
std::size_t unpacktake(Unpacker &unpack, UnpackError &error);
// Makes a read waiting on another thread for the bzip2 workers give up.
void unpackcancel(Unpacker &unpack);
void unpackclose(Unpacker &unpack);
