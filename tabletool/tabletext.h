// The readable text form of the four table files: what the table tool prints
// from a table and compiles back into one, and what the preset sources under
// tables/ are written in.
//
// A source line holds fields separated by blanks; "#" outside quotes starts a
// comment; empty lines are skipped.  A field is a bare word or a text in
// double quotes with the escapes \\, \" and \xHH; other bytes stand as they are.
//
//   utf8     U+00E4 "ae"            a code point and its text (at most 10 bytes)
//            U+2000..U+200A " "     every code point of a range gets the text
//            U+0080..U+FFFF iconv   each code point's bytes in the encoding
//            U+0080..U+FFFF translit  the same, else iconv's transliteration
//            encoding CP1252        the encoding of iconv and translit lines
//   html     BR " "                 tag name and replacement (15 bytes each)
//   table    STYLE                  one keyword
//            encoding CP1252        what the tables' texts are in (build writes
//                                   the code-point source's encoding here)
//   htmlesc  amp "&"                entity name and replacement
//            auml U+00E4            the text that the code-point table gives
//   names    file Datei Bild        a kind (file, media, category, template,
//            redirect "#WEITERLEITUNG"  interwiki, redirect) and its names, for
//                                   the clean mode
//   templates "$2" lang "lang-*"    what a template shows in the clean mode: a
//            nothing "cite *" sfn   quoted format or nothing, then the names
//                                   ("x-*" is a family; compared in any case,
//                                   "_" as a blank).  In a format $1 to $9 are
//                                   positional parameters, ${a|b|3} the first
//                                   of these with a value, ${2:en} a month
//                                   number as its name in that months line,
//                                   [...] a group shown only when a parameter
//                                   in it has a value, $$, $[ and $] the
//                                   characters themselves
//            "$1–$3 $4" convert if 2 to -   fits only where parameter 2 is
//                                   one of the values; the first fit shows
//            months en January February ...  a language's twelve months
//   all      include ../html.txt    the lines of another file, at this place
//
// In a code-point source later lines win over earlier ones, as later records
// do in utf8.lxt; in the three other tables order is kept, and the converter
// takes the first entry that fits.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tablefile/tablefile.h"

enum class TableKind { utf8, html, table, htmlesc, names, templates };

// "utf8.lxt" and so on.
std::string_view tablefilename(TableKind kind);
// The kind named by the end of the part of a file's name before its first
// ".", so that utf8.lxt, utf8.txt, old-utf8.lxt and utf8.lxt.bak are all
// code-point tables.
bool kindfromname(const std::filesystem::path &file, TableKind &kind);
bool kindfromword(std::string_view word, TableKind &kind);

// Errors stop a compilation; warnings point at entries that can never take
// effect.  Each line reads "file:line: message".
struct Diagnostics {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

// The 65,536 slots a code-point table resolves to, the ten text bytes as
// they will be written (all 0: no record).
struct MappingSlots {
  std::vector<std::array<std::uint8_t, mappingtextsize>> text =
      std::vector<std::array<std::uint8_t, mappingtextsize>>(65536);
};

// Readable text of a table file's bytes.  notes receives what could not be
// shown (a trailing incomplete record, say).
std::string printtable(TableKind kind, std::span<const std::uint8_t> bytes, std::vector<std::string> &notes);

// Compiles a source file (with its includes) into the bytes of its table.
// A code-point table comes out one record per code in ascending order, the
// way the converter itself writes it.  An entity source resolves U+ texts
// through map; without one they are an error.  Returns false on errors.
bool compilesource(TableKind kind, const std::filesystem::path &source, const MappingSlots *map,
                   std::vector<std::uint8_t> &bytes, Diagnostics &diagnostics);

// The slots that a utf8.lxt's bytes give, later records winning.
MappingSlots slotsfrommappings(std::span<const std::uint8_t> bytes);

// The four files of a preset folder (utf8.txt, html.txt, table.txt,
// htmlesc.txt), each written into target only when all four compiled.
bool buildpreset(const std::filesystem::path &folder, const std::filesystem::path &target,
                 Diagnostics &diagnostics);

// Pieces of the text form, for printing and for tests.
std::string quotetext(std::string_view bytes);
std::string fieldtext(std::string_view bytes);  // bare when that reads back the same
struct SourceField {
  bool quoted = false;
  std::string bytes;
};
// Splits one line into fields; returns an empty string or what is wrong.
std::string splitfields(std::string_view line, std::vector<SourceField> &fields);
