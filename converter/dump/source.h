// Where the dump's bytes come from.  The window only ever reads forward, so a
// source is a stream: the wiki-file as it is, or decompressed (gzip, bzip2),
// and an XML export re-encoded into the records of the SQL layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/base/console.h"
#include "converter/dump/export.h"
#include "converter/dump/unpack.h"

// The size a streamed source gives until its end: larger than any dump, yet
// far from overflowing when the window adds offsets to it.
constexpr std::int64_t unknownsize = INT64_C(1) << 62;

// The totals of a streamed source at one moment.
struct ProgressMark {
  std::int64_t delivered = 0;
  std::int64_t consumed = 0;
};

struct DumpSource {
  Console *console = nullptr;  // where the window's status lines go
  Unpacker unpack;
  ExportReader *reader = nullptr;  // an XML export, handed on as SQL-layout records
  bool streamed = false;  // size is unknownsize until sourceread meets the end
  std::int64_t size = 0;  // bytes the window will see
  bool failed = false;    // a read failed; reported once after the pass
  // Input that cannot be used: from its first failure on no read gives a
  // byte, and the run's driver makes it the stop.
  UnpackError error;
  // Progress of a streamed source: the wiki-file's bytes consumed to make the
  // bytes delivered so far, against its size (-1 for a pipe: no size known).
  std::int64_t filesize = 0;
  std::int64_t delivered = 0;
  std::int64_t consumed = 0;
  // Where the last two reads began.  The window's current byte lies in one of
  // them, and interpolating inside a read keeps the percentage from going back.
  ProgressMark before, last;
  // Pages of an XML export that give no record (another namespace, no text);
  // the record counter counts them all the same.
  std::int64_t skippedpages = 0;
};

// False when the wiki-file cannot be opened; a wiki-file that opens but
// cannot be used is the source's error.  The workers of the bzip2 decoder and
// of the XML reader come from the budget (null: sized on their own).
bool sourceopen(DumpSource &source, Console &console, const std::string &name, const Tuning &tuning,
                ThreadBudget *budget = nullptr);
// Reads up to count bytes; fewer only at the end or after a failure (damaged
// compressed data, malformed XML), which is then the source's error.
std::size_t sourceread(DumpSource &source, std::uint8_t *buffer, std::size_t count);
// Has the next count bytes read ahead straight into into, which the caller
// leaves alone until sourcetake.  False (and nothing is asked) but for a plain
// SQL dump in a file, read ahead on a feeder.
bool sourceorder(DumpSource &source, std::uint8_t *into, std::size_t count);
// Waits for the bytes ordered: what sourceread would have given them.
std::size_t sourcetake(DumpSource &source);
void sourceclose(DumpSource &source);
// For a dump without start of data: damage can hide it, since compressed data
// is checked only at the end of its block or member.  Makes it the source's
// error when the first bytes are a damaged compressed header or when
// decompressing on finds damage.
void sourcedamagecheck(DumpSource &source);
// The wiki-file's bytes consumed to make the window's done bytes of a
// streamed source, and the progress percentage they give against its size.
std::int64_t sourceconsumed(const DumpSource &source, std::int64_t done);
std::int32_t sourcepercent(const DumpSource &source, std::int64_t done);
inline bool issized(const DumpSource &source) { return source.filesize >= 0; }
// An optional byte-order mark, then an XML declaration, comments, processing
// instructions and a document type declaration, in any order, with white
// space between them, then a "mediawiki" element.
bool isexport(const std::uint8_t *first, std::size_t count);
// A bzip2 wiki-file that held one stream: it was decompressed on one core.
// Known once the source has been read to its end.
bool isonestream(const DumpSource &source);
// Bytes after the compressed data were passed over (known at the end).
bool istrailing(const DumpSource &source);
inline bool isxml(const DumpSource &source) { return source.reader != nullptr; }
// The facts that came with the record of this number, counted from 1 in the
// order the window gives the records (an export's redirect targets): false
// when it has none, as every record of an SQL dump.  Asked record by record,
// in order: the facts of the records before it are forgotten.
inline bool sourcefacts(DumpSource &source, std::int64_t record, RecordFacts &facts) {
  return source.reader && exportfacts(*source.reader, record, facts);
}
// The namespaces an export's <siteinfo> names, all of them once the window
// has been set up (they come before its first page); none for an SQL dump.
const std::vector<ExportNamespace> &sourcenamespaces(const DumpSource &source);
