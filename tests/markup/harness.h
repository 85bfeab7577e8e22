// Runs the text converter over the text field of a small dump written to a
// temporary file, the way the record scanner hands an article to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/dump/window.h"
#include "tests/support/testsupport.h"

struct TableBytes {
  std::vector<std::uint8_t> utf8, html, table, htmlesc;
};

struct Converted {
  std::string text;                       // TextBuffer after the conversion
  std::string rest;                       // the dump's bytes from where the conversion stopped
  std::int64_t stop = 0;                  // the dump offset where it stopped
  std::int32_t redirects = 0;             // RedirectCount, counted from 0
  std::int32_t bracedepth = 0;            // BraceDepth afterwards
  std::vector<std::uint32_t> registered;  // code points whose empty slot became "?"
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

// Writes dump into dir and sets up a window of the given span over it.
void opendump(const TempDir &dir, const std::string &dump, std::int64_t span = windowlength);
// Opens the dump that opendump wrote, again, in a window of another span.
void reopendump(const TempDir &dir, std::int64_t span);
void closedump();
// Walks forward to the byte at a dump offset, with the refill checks a scanner makes.
void moveto(std::int64_t offset);
// Converts from the current byte with the given BraceDepth; the tables must be set.
// Telling which slots registration filled costs a copy of the whole map.
Converted convertnow(const std::string &dump, std::int32_t startdepth = 0, bool registration = true);

// All of it at once: sets the tables, converts the field at offset and closes the dump.
Converted convertfield(const TableBytes &tables, const std::string &dump, std::size_t offset,
                       std::int64_t span = windowlength, std::int32_t startdepth = 0);

// Table-file bytes built from readable pieces.
std::vector<std::uint8_t> slotbytes(const std::vector<std::pair<std::uint16_t, std::string>> &slots);
std::vector<std::uint8_t> tagbytes(const std::vector<std::pair<std::string, std::string>> &tags);
std::vector<std::uint8_t> linebytes(const std::vector<std::string> &lines);
