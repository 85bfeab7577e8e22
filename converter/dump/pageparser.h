// The pages of an XML export as records of the SQL layout, on one expat
// parser: which page gives a record and what goes into it.
//
// Each page of the main namespace that has a text becomes one record
// (n,0,'title','text','') of one INSERT statement, with the title's blanks as
// underscores and both strings escaped as an SQL dump escapes them, so that
// everything after the reader treats it exactly like a record of an SQL dump.
// Other pages give no record; the parser counts them.  The record's "(n" is
// left to whoever puts the records in order: a parser only marks where it goes.
//
// A parser starts at the export's first byte, or at a place where a page may
// start, primed with the export's opening (declaration, document type, root
// start tag): both read what follows alike, so the pages of a long export can
// be parsed on many threads at once and checked afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Elements nest at most this deep (the root is depth 1); an export needs 5.
constexpr int depthlimit = 1000;
// One token (a tag with its attributes, a comment, a declaration) may be at
// most this long: the parser holds a token whole until it ends.
constexpr std::int64_t tokenlimit = std::int64_t{8} << 20;
// A page's text is held until the page ends, since only its last revision
// counts; a longer text goes out as it comes, and the page's later revisions
// are passed over.  Far above any page a wiki allows.
constexpr std::size_t textholdlimit = std::size_t{16} << 20;
// A title keeps this many bytes: far above the 255 that a record's title keeps.
constexpr std::size_t heldtitlelimit = std::size_t{1} << 16;
// Namespace names in the site header, and how many of them count.
constexpr std::size_t namespacenamelimit = 255;
constexpr std::size_t namespacelimit = 4096;

// A namespace of the export's <siteinfo>.
struct ExportNamespace {
  std::int64_t key = 0;
  std::string name;
};

// The target of a redirect page (a <redirect> element), by the record its
// page gave: an index into the starts of a RecordOutput.
struct RedirectMark {
  std::size_t record = 0;
  std::string target;
};

constexpr std::size_t textunknown = static_cast<std::size_t>(-1);

// What a run of parsing gives.
struct RecordOutput {
  std::string bytes;                // SQL-layout bytes, each record without its "(n"
  std::vector<std::size_t> starts;  // where each record's "(" and number go
  // The length of each record's text as the bytes hold it (escaped), up to
  // the "','" that ends it, no quote in it standing unescaped; unknown
  // (textunknown) for a text that goes on in the output of a later run.
  std::vector<std::size_t> textlengths;
  std::size_t textat = 0;   // where the text of the record being made begins
  bool open = false;        // a record of this output is being made
  std::int64_t skipped = 0;  // pages that gave no record
  std::vector<RedirectMark> redirects;
};

// What a parser that starts at a page needs of the export.
struct ExportOpening {
  std::string prefix;                 // from the first byte to the end of the root's start tag
  std::int64_t prefixlines = 0;       // line breaks in it
  std::vector<std::string> prefixes;  // "Name:" of every namespace but the main one
  std::vector<ExportNamespace> namespaces;
};

// The expat parser and the page being read.
struct PageParser;

// A parser at the export's first byte; the INSERT begins with the root.
PageParser *parseratstart();
// A parser at a page, primed with the opening.
PageParser *parseratpage(const ExportOpening &opening);
void parserfree(PageParser *&parser);

// Parses the bytes that follow those fed before; last ends the export.  A
// token still open is fed again with what follows it once at least as many
// new bytes have come, so no token costs more than linear time.  Records and
// skipped pages go to out.
void parserfeed(PageParser &parser, RecordOutput &out, std::string_view xml, bool last);

// Between two pages: inside the root, nothing open, nothing since the last
// tag but white space.  A parser at a page reads on from here alike.
bool isbetweenpages(const PageParser &parser);
// The end of the root's start tag in the export, -1 before it.
std::int64_t rootend(const PageParser &parser);
const std::vector<std::string> &parserprefixes(const PageParser &parser);
// The namespaces with a number for a key, in the order they came.
const std::vector<ExportNamespace> &parsernamespaces(const PageParser &parser);
// Namespaces the parser learnt itself (parsers at a page learn none in an
// export whose site header came first).
std::size_t learntprefixes(const PageParser &parser);

bool isfailed(const PageParser &parser);
// Why, in expat's words or in those of a limit above.
const std::string &parsererror(const PageParser &parser);
// The line of the failure, counted as in the parser's input plus the shift.
std::int64_t parserline(const PageParser &parser);
// Lines to add to the parser's own count (for a parser that did not start at
// the export's first byte).
void parsershift(PageParser &parser, std::int64_t lines);

// Bytes the parser has scanned, those of open tokens fed again included.
std::int64_t parserwork(const PageParser &parser);

// White space as XML counts it.
inline bool isxmlspace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Appends bytes escaped as in a quoted string of an SQL dump.
void sqlescape(std::string &to, std::string_view bytes);
