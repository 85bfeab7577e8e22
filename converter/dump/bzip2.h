// bzip2 input, decompressed by worker threads while the conversion goes on.
//
// A multistream file (many bzip2 streams one after the other) is cut at
// places that look like the start of a stream, at least a batch of
// compressed bytes apart, and each piece is a job for a worker.  The bytes
// come out in file order, exactly as one decompressor running from the front
// would give them: a job counts only once the job before it ended its last
// stream right at the job's start.  A place that merely looks like a stream
// start inside a stream costs time, not bytes.
//
// All threads read the file through one descriptor, at their own offsets.
// From a stream (a pipe, standard input) one thread reads the bytes once, as
// they arrive, and keeps them in memory until no job can need them any more;
// the workers read them there as from the file.
// Bytes after the last stream that are no bzip2 data at all (and hold no
// stream start) are passed over, as bzip2 -dc does, and reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/base/platform.h"
#include "converter/base/threads.h"

struct BzipSettings {
  int workers = 0;                // 0: from the run's thread budget
  std::int64_t falsestart = -1;   // tests: a job start that is no stream's start
  std::int64_t keptlimit = 0;     // tests: a stream's bytes kept at most (0: per worker)
};

// The workers and the decompressed pieces on their way; made by bzipopen.
struct BzipState;

// What stopped a read: the data is damaged or cut off, the file cannot be
// read, or there was no memory.
struct BzipError {
  std::string what;  // empty: no error
  bool unreadable = false;
  bool nomemory = false;
};

// Starts the workers on the named file of filesize bytes, leaving a share of
// the budget for the XML parsers that may follow; null in a build that reads
// no bzip2, or when not even one worker can be started.
BzipState *bzipopen(const BzipSettings &settings, const std::string &name, std::int64_t filesize,
                    ThreadBudget *budget);
// The same for bzip2 from a stream, which is read from the front once; first
// are the bytes already read from it to tell its packing.  The file stays the
// caller's and must stay open until bzipclose.
BzipState *bzipopenstream(const BzipSettings &settings, RawFile &file, const std::vector<std::uint8_t> &first,
                          ThreadBudget *budget);
// The data is no XML export: its share of the budget goes to more workers.
void bzipwiden(BzipState &state);
// Bytes after the last stream were passed over (known at the end).
bool bziptrailing(BzipState &state);
// Up to count decompressed bytes, fewer only at the end or after an error.
// consumed becomes the compressed bytes that made the bytes delivered so far.
std::size_t bzipread(BzipState &state, std::uint8_t *buffer, std::size_t count, std::int64_t &consumed,
                     BzipError &error);
// Streams decompressed and read so far: one for the whole file means it was
// decompressed on one core.
std::int64_t bzipstreams(BzipState &state);
// Makes every read from now on give nothing, for a reader on another thread
// that is to stop.
void bzipcancel(BzipState &state);
// Stops the workers and frees the state; null afterwards.
void bzipclose(BzipState *&state);

// bzip2 from a stream that cannot be read twice (a pipe, standard input),
// decompressed on the caller's thread, one stream after the other: when not
// even one worker can be started.
struct BzipStream;
// notbzip2: the bytes after a stream are no bzip2 data (not even its magic).
enum class BzipStep { going, streamend, damaged, nomemory, notbzip2 };

// Null in a build that reads no bzip2.
BzipStream *bzipstreamopen();
// The next compressed bytes; they must stay where they are until taken.
void bzipstreamfeed(BzipStream &stream, const std::uint8_t *bytes, std::size_t count);
// Of the bytes fed, those not taken yet.
std::size_t bzipstreamleft(const BzipStream &stream);
// Where the bytes not taken yet begin.
const std::uint8_t *bzipstreamnext(const BzipStream &stream);
// True between two streams: the last one ended and no other has begun.
bool bzipstreamatstart(const BzipStream &stream);
// Decompresses into out, of which outleft bytes are left afterwards.  After
// streamend the next step begins a new stream with the bytes left.
BzipStep bzipstreamstep(BzipStream &stream, std::uint8_t *out, std::size_t &outleft);
void bzipstreamclose(BzipStream *&stream);
// Whether the bytes hold something that looks like the start of a stream.
bool hasstreamstart(const std::uint8_t *bytes, std::size_t count);
// The bytes a stream start is told by.
constexpr std::size_t streamstartlength = 10;
