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
#include "converter/base/tuning.h"
#include "converter/dump/wikifile.h"

// The workers and the decompressed pieces on their way; made by bzipopen.
struct BzipState;

// What stopped a read: the data is damaged or cut off, the file cannot be
// read, or there was no memory.
using BzipError = UnpackError;

// Starts the workers on the named file of filesize bytes, leaving a share of
// the budget for the XML parsers that may follow; null in a build that reads
// no bzip2, or when not even one worker can be started.
BzipState *bzipopen(const BzipSettings &settings, const std::string &name, std::int64_t filesize,
                    ThreadBudget *budget);
// The same for bzip2 from a stream, which is read from the front once,
// through the file's fetch on the state's own thread.  The file stays the
// caller's and must stay open until bzipclose.
BzipState *bzipopenstream(const BzipSettings &settings, WikiFile &file, ThreadBudget *budget);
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
// decompressed on the reader's thread, one stream after the other: when not
// even one worker can be started.
struct BzipStream;

// Null in a build that reads no bzip2.
BzipStream *bzipstreamopen();
// Up to count decompressed bytes of the file's streams, fewer only at the end
// or after a failure, which error then tells.
std::size_t bzipstreamfetch(BzipStream &stream, WikiFile &file, std::uint8_t *buffer, std::size_t count,
                            UnpackError &error);
// The wiki-file's bytes that made the bytes given so far.
std::int64_t bzipstreamconsumed(const BzipStream &stream);
// Bytes after the last stream were passed over (known at the end).
bool bzipstreamtrailing(const BzipStream &stream);
void bzipstreamclose(BzipStream *&stream);
// Whether the bytes hold something that looks like the start of a stream.
bool hasstreamstart(const std::uint8_t *bytes, std::size_t count);
// The bytes a stream start is told by.
constexpr std::size_t streamstartlength = 10;
