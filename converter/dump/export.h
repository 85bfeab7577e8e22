// An XML export of a wiki, read as the SQL layout the record scanner knows
// (pageparser.h says what a page becomes).
//
// The export is cut into pieces where a page may start ("<page": a text
// cannot hold it, its "<" is escaped), and worker threads parse the pieces at
// once, each with a parser primed with the export's opening.  The records come
// out in file order, exactly as one parser running from the front would give
// them: a piece's own parse counts only when the pieces before it ended
// between two pages; else the parser that read the piece before it reads it
// again, on the reading thread.  A place that merely looks like a page start
// (in a comment or a CDATA section, or a cut inside a long page) costs time,
// not bytes.
//
// The export's bytes are read and cut on a thread of their own, from the file
// or from the bzip2 workers; gzip data is inflated on the reading thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/base/tuning.h"
#include "converter/dump/pageparser.h"
#include "converter/dump/unpack.h"

// What an export knows of one of its records beyond the record's bytes.
struct RecordFacts {
  bool redirect = false;  // its page is a redirect (a <redirect> element)
  std::string target;     // to this title
  std::int64_t textlength = -1;  // its text's bytes up to the "','" that ends it, where known
};

// The threads and the pieces on their way; made by exportopen.
struct ExportReader;

// Starts reading the export from the unpacker, whose peek holds its start,
// with as many parsing threads as the budget gives (null: sized on its own).
// Null in a build that reads no exports.
ExportReader *exportopen(Unpacker &unpack, const ExportSettings &settings, ThreadBudget *budget = nullptr);
// Up to count bytes of the SQL layout, fewer only at the end or after a
// failure (malformed XML, damaged or unreadable input), which error then
// tells; the export has ended there.
std::size_t exportread(ExportReader &reader, std::uint8_t *buffer, std::size_t count, UnpackError &error);
// Pages that gave no record (another namespace, no text) so far.
std::int64_t exportskipped(const ExportReader &reader);
// The wiki-file's bytes that made the bytes read so far.
std::int64_t exportconsumed(const ExportReader &reader);
// Bytes the parsers have scanned so far, open tokens scanned again included.
std::int64_t exportwork(ExportReader &reader);
// The namespaces of the <siteinfo>, as far as it has been read (all of it
// before the first record).
const std::vector<ExportNamespace> &exportnamespaces(const ExportReader &reader);
// The facts of the record with this number (the "n" of its "(n", from 1):
// false when it has none.  Asked in the order of the records; the facts of
// earlier records are forgotten.
bool exportfacts(ExportReader &reader, std::int64_t record, RecordFacts &facts);
// Stops the threads and frees the reader; null afterwards.
void exportclose(ExportReader *&reader);
