// An XML export of a wiki, read as the SQL layout the record scanner knows.
//
// Each page of the main namespace that has a text becomes one record
// (n,0,'title','text','') of one INSERT statement, with the title's blanks as
// underscores and both strings escaped as an SQL dump escapes them, so that
// everything after the reader treats it exactly like a record of an SQL dump.
// Other pages give no record; the reader counts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/dump/unpack.h"

// The parser and the page being read; made by exportopen.
struct ExportReader;

ExportReader *exportopen(Unpacker &unpack);
// Up to count bytes of the SQL layout, fewer only at the end; malformed XML
// stops the run.
std::size_t exportread(ExportReader &reader, std::uint8_t *buffer, std::size_t count);
// Pages that gave no record (another namespace, no text) so far.
std::int64_t exportskipped(const ExportReader &reader);
// A namespace of the export's <siteinfo>.
struct ExportNamespace {
  std::int64_t key = 0;
  std::string name;
};
// The namespaces of the <siteinfo>, as far as it has been read (all of it
// before the first record).
const std::vector<ExportNamespace> &exportnamespaces(const ExportReader &reader);
// From now on the reader keeps the targets of redirect pages (a <redirect>
// element) until exportredirect asks for them.
void exportkeepredirects(ExportReader &reader);
// Whether the page whose text begins at this offset of the SQL layout is a
// redirect, and to which title.  Asked in the order of the texts; the targets
// of earlier texts are forgotten.
bool exportredirect(ExportReader &reader, std::int64_t textoffset, std::string &target);
// Frees the reader; null afterwards.
void exportclose(ExportReader *&reader);

// Appends bytes escaped as in a quoted string of an SQL dump.
void sqlescape(std::string &to, std::string_view bytes);
