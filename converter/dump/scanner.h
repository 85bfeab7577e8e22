// The record scanner: the byte patterns of the SQL layout, found through the
// window, and the title of a record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/dump/window.h"
#include "converter/tables/tables.h"
#include "tablefile/limits.h"

// A title keeps at most this many output bytes.
constexpr std::size_t titlelimit = stringlimit;

// Each scan advances until its pattern is at the current byte or the current
// byte is the dump's last; every step makes a refill check.
void recordstartscan(DumpWindow &w);  // "(", a record's start
void titlestartscan(DumpWindow &w);   // "'" after ",", the title's opening quote
void skippedtextscan(DumpWindow &w);  // from a title's closing quote to the end of its text
void recordendscan(DumpWindow &w);    // a line end, or the "," of "),("

// The article text from the current byte on, up to the "','" that ends it
// (the first whose quote no backslash escapes), laid out in field as a
// ByteWindow's buffer (see spanadopt) that ends in that "','"; the position
// moves onto the "','".  False, the position unchanged, when the text does
// not end within the window, even after a refill that begins the window at
// the text.  A known length (an export's record gives it) is taken without
// looking for the end.
bool textfieldscan(DumpWindow &w, std::vector<std::uint8_t> &field, std::int64_t &length, std::int64_t known = -1);

// The record's second field, read from its "(" on: the namespace of a record
// of the cur table, or -1 when no number stands there.  Stops on the byte
// after the number, which lies before the title's opening quote.
std::int64_t namespacescan(DumpWindow &w);

// Reads the title that starts at the current byte; the position ends on the
// first "'" of the closing "','" or at the dump's end.  An export's title is
// plain text that its reader escaped as an SQL string (exported): each escape
// is its one byte again, and the SQL dump's title rules do not apply.
void titlescan(DumpWindow &w, Tables &tables, std::string &title, bool exported = false);
void trimtitle(std::string &title);
