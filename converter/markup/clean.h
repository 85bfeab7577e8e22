// The text converter's clean mode: an article's text field read as wiki
// markup and reduced to what a reader of the entry wants, into TextBuffer;
// convertarticle runs it for a Markup made with a CleanState.  Templates,
// tables, references, comments, files, categories and interlanguage links
// go; links and headings read as text.  It walks the text in the same loop
// as the default rules, and the tables still give every byte it writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/markup/templates.h"
#include "converter/markup/text.h"
#include "tablefile/limits.h"

// The names the clean mode takes from the wiki: namespace prefixes whose links
// go, and the words that make an article a redirect.  Both are kept folded
// (see cleanfold), so a comparison with the dump's bytes ignores case.
struct CleanNames {
  std::vector<std::string> dropped;    // file, media and category names
  std::vector<std::string> droppedsorted;  // the same, sorted for lookups
  std::vector<std::string> redirects;  // redirect words, "#" included
  std::vector<std::string> templates;  // names of the template namespace (10)
  std::vector<std::string> interwiki;  // the language codes of interlanguage links, sorted
};

// Links nested deeper than this are dropped rather than read.
constexpr int linkdepthlimit = 8;
// The longest namespace name, redirect word or magic word looked at: all of
// them fit into the look-ahead that a refill check guarantees.
constexpr std::int64_t namereach = wikinamelimit;

enum class LinkPart : std::uint8_t { target, label, url, urllabel };

struct LinkFrame {
  std::int64_t mark = 0;  // TextBuffer's length where the link's text begins
  LinkPart part = LinkPart::target;
  // The target begins with a name and a colon, not with a colon: it may
  // still turn out to be a file link ("[[Εικόνα:X.jpg|...]]").
  bool named = false;
};

// Headings nested deeper than this are kept even when nothing stands under them.
constexpr int headingdepthlimit = 8;

// A heading's text in TextBuffer: from start to end, its line's marker included.
struct HeadingMark {
  std::int64_t start = 0;
  std::int64_t end = -1;  // not known until its line ends
  int level = 0;
};

// A code point of a link target, shown as "?" and registered only when the
// target is shown in the end, not when a label takes its place.
struct PendingCode {
  std::uint32_t code = 0;
  int depth = 0;  // the link's
};
constexpr int pendinglimit = 32;

// Templates that show text nest at most this deep; a deeper one goes.
constexpr int templatedepthlimit = 8;
// The parameters of a call that are looked at; later ones show nothing.
constexpr int paramlimit = 24;
// A call whose converted text grows beyond this many bytes goes whole, as an
// unknown template does.
constexpr std::int64_t templatetextlimit = 4096;

// A template call being read: its parameters are converted into TextBuffer
// from start on, and replaced there by what the call shows when it closes.
struct TemplateFrame {
  std::int64_t start = 0;
  const TemplateName *name = nullptr;
  int linkbase = 0;    // the links open around it
  int paramcount = 0;  // begun so far
  std::int64_t cutoff = -1;  // where the parameters past the limit begin
  std::int64_t paramstart[paramlimit] = {};
  std::int64_t equals[paramlimit] = {};  // where a named one's value begins, or -1
};

// Markup that goes whole nests in templates and tables; these many levels
// know which of the two they are, deeper ones count as templates.
constexpr std::int32_t droplevels = 64;

// What a stretch of bytes that is passed over ends with.
enum class Skip : std::uint8_t { none, comment, tag, block };

// The state of the article being converted; every article starts afresh, so
// markup left open in one never reaches the next.
struct CleanArticle {
  // Templates, tables and file, category and interlanguage links being
  // dropped: the templates and tables open (bit k of tablelevels is set when
  // level k + 1 is a table) and, outside them, brackets.
  std::int32_t braces = 0, brackets = 0;
  std::uint64_t tablelevels = 0;
  int framecount = 0;  // the calls being read, in CleanState's frames
  Skip skip = Skip::none;
  bool thenblock = false;    // a tag whose content goes too (a <ref>, a <math>)
  bool selfclosing = false;  // the tag being passed over has just read "/"
  int block = 0;             // the block's name, an index into the block list
  const std::string *replacement = nullptr;  // of the tag being passed over
  LinkFrame links[linkdepthlimit];
  int linkcount = 0;
  PendingCode pending[pendinglimit];
  int pendingcount = 0;
  bool linestart = true;     // nothing visible since the last line break
  bool articlestart = true;  // nothing visible yet
  bool heading = false;       // in a heading's line, whose "=" go
  HeadingMark headings[headingdepthlimit];  // the headings above the text now
  int headingcount = 0;
  bool itemline = false;     // the line began with a list marker
  std::int32_t numbered = 0; // items of the current numbered list so far
  std::int64_t itemstart = 0, itemend = 0;   // the list marker's text
  std::int64_t droppedat = -1;  // TextBuffer's length when markup last went
  std::int64_t muted = -1;      // a redirect's text ends here
};

struct CleanState {
  CleanNames names;
  TemplateTable templates;
  CleanArticle article;
  // The article's calls being read, the first framecount of them: kept out
  // of CleanArticle, which every article clears.
  TemplateFrame frames[templatedepthlimit];
  // A closing call's text, with the marks of its bytes, and what it shows.
  std::string scratch;
  std::vector<std::uint8_t> scratchmarks;
  std::vector<TemplateParam> params;
  std::vector<TemplatePiece> pieces;
  // The next article is a redirect to this page (an export's <redirect> element).
  std::string target;
  bool hastarget = false;
};

// Folds a name for comparisons: ASCII, Latin-1 and Cyrillic letters to lower
// case, "_" to a blank.  The length never changes.
std::string cleanfold(std::string_view name);
// The canonical names every wiki accepts, then the lines of names.lxt
// ("file Datei", "category Kategorie", "redirect #WEITERLEITUNG", ...).
void cleannames(CleanNames &names, const std::vector<std::uint8_t> &table);
// Reads names.lxt from the program directory; a missing file leaves the canonical names.
void cleanload(CleanNames &names, const std::string &programdirectory);
// A namespace of an export's <siteinfo>: its key and its name (file, media,
// category and template names count).
void cleannamespace(CleanNames &names, std::int64_t key, std::string_view name);

