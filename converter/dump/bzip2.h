// bzip2 input, decompressed by worker threads while the conversion goes on.
//
// A multistream file (many bzip2 streams one after the other) is cut at every
// place that looks like the start of a stream, and each piece is a job for a
// worker.  The bytes come out in file order, exactly as one decompressor
// running from the front would give them: a job counts only once the job
// before it ended its last stream right at the job's start.  A place that
// merely looks like a stream start inside a stream costs time, not bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BzipSettings {
  int workers = 0;                // 0: one per core but the converter's own
  std::int64_t falsestart = -1;   // tests: a job start that is no stream's start
};

extern BzipSettings bzipsettings;

// Starts the workers on the named file of filesize bytes.
void bzipopen(const std::string &name, std::int64_t filesize);
// Up to count decompressed bytes, fewer only at the end.  consumed becomes the
// compressed bytes that made the bytes delivered so far.  Damaged or cut-off
// data stops the run.
std::size_t bzipread(std::uint8_t *buffer, std::size_t count, std::int64_t &consumed);
void bzipclose();
