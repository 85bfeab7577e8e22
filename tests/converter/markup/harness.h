// Runs the text converter over the text field of a small dump, in memory or
// written to a temporary file, the way the record scanner hands an article to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "converter/dump/window.h"
#include "tests/support/conversion.h"
#include "tests/support/testsupport.h"

struct TableBytes {
  std::vector<std::uint8_t> utf8, html, table, htmlesc;
};

// The clean converter's set-up: the lines of names.lxt and templates.lxt, and the target an
// export's <redirect> element gives the article.
struct CleanSetup {
  bool on = false;
  std::vector<std::uint8_t> names;
  std::vector<std::uint8_t> templates;  // the lines of templates.lxt
  bool hastarget = false;
  std::string target;
};

struct FieldConverted : Converted {
  std::string rest;  // the dump's bytes from where the conversion stopped
};

// The one-record dump around a text field, as it stands in the dump.
std::string fielddump(std::string_view field);
// Where the text field of fielddump() begins.
std::size_t fieldoffset();
// The same record with "INSERT" at the end of the first 10,000 bytes, which
// the window reads before it starts, so that every refill has to read its
// bytes anew; lead bytes between "INSERT" and the record move the refills to
// other places in the field.
std::string latedump(std::string_view field, std::size_t lead);
std::size_t lateoffset(std::size_t lead);

// A run of its own with the tables set (and the clean names).
std::unique_ptr<Run> runwith(const TableBytes &tables, const CleanSetup &clean = {});
// Writes dump into dir and sets up run's window of the given span over it.
void opendump(Run &run, const TempDir &dir, const std::string &dump, std::int64_t span = windowlength);
// Opens the dump that opendump wrote, again, in a window of another span.
void reopendump(Run &run, const TempDir &dir, std::int64_t span);
void closedump(Run &run);
// Converts from the current byte, with what follows the stop.
FieldConverted convertnow(Run &run, const std::string &dump, std::int64_t startdepth = 0, bool registration = true,
                          const CleanSetup &clean = {});
FieldConverted convertnow(Run &run, ByteWindow &w, const std::string &dump, std::int64_t startdepth,
                          bool registration, const CleanSetup &clean);

// All of it at once in a run of its own: sets the tables, converts the field
// at offset; with the whole span, from a span in memory, else through a file.
FieldConverted convertfield(const TableBytes &tables, const std::string &dump, std::size_t offset,
                            std::int64_t span = windowlength, std::int64_t startdepth = 0,
                            const CleanSetup &clean = {});

// Table-file bytes built from readable pieces.
std::vector<std::uint8_t> slotbytes(const std::vector<std::pair<std::uint16_t, std::string>> &slots);
std::vector<std::uint8_t> tagbytes(const std::vector<std::pair<std::string, std::string>> &tags);
std::vector<std::uint8_t> linebytes(const std::vector<std::string> &lines);
