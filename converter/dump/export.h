// An XML export of a wiki, read as the SQL layout the record scanner knows.
//
// Each page of the main namespace that has a text becomes one record
// (n,0,'title','text','') of one INSERT statement, with the title's blanks as
// underscores and both strings escaped as an SQL dump escapes them, so that
// everything after the reader treats it exactly like a record of an SQL dump.
// Other pages give no record; source.skippedpages counts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

void exportopen();
// Up to count bytes of the SQL layout, fewer only at the end; malformed XML
// stops the run.
std::size_t exportread(std::uint8_t *buffer, std::size_t count);
void exportclose();

// Appends bytes escaped as in a quoted string of an SQL dump.
void sqlescape(std::string &to, std::string_view bytes);
