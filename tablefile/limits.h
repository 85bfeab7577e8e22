// The limits and names that the converter, the table tool and the editor must
// agree on.  Each is defined here once, with the reason it has its value.
#pragma once

#include <cstddef>
#include <cstdint>

// The four table files, beside the converter's executable.
constexpr const char *utf8tablename = "utf8.lxt";
constexpr const char *htmltablename = "html.lxt";
constexpr const char *keywordtablename = "table.lxt";
constexpr const char *entitytablename = "htmlesc.lxt";
constexpr const char *tablefilenames[] = {utf8tablename, htmltablename, keywordtablename, entitytablename};
// The clean mode's names of namespaces and redirect words, beside the four.
constexpr const char *namestablename = "names.lxt";
// What templates show in the clean mode, beside them.
constexpr const char *templatestablename = "templates.lxt";

// Every name, message, title and table line is a byte string of at most this
// many bytes; longer ones keep their first 255.
constexpr std::size_t stringlimit = 255;

// A code point's text: ten bytes in a utf8.lxt record, and so at most ten
// characters in the editor's edit box.
constexpr std::size_t mappingtextsize = 10;
// One slot per 16-bit code: the record's code field has 16 bits.
constexpr std::size_t codepointslots = 65536;

// Tags and keywords are compared with the upper-cased text from the current
// byte on, this many bytes of it; a longer entry never fits.
constexpr std::size_t lookaheadlength = 16;
// An entity name is collected up to its ";", at most this many bytes.
constexpr std::size_t entitynamelimit = 15;
// A namespace name or redirect word of names.lxt is compared with the text
// at one place, within the look-ahead of the window's refill margin.
constexpr std::size_t wikinamelimit = 46;

// How many entries of each table the converter reads; the last tag is always
// the "/" the converter adds itself.
constexpr std::size_t tagcapacity = 200;
constexpr std::size_t keywordcapacity = 200;
constexpr std::size_t entitycapacity = 2000;
