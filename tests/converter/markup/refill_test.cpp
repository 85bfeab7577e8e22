// The same article converted through a window that refills anywhere inside it
// gives the same text as without refills: patterns, long runs and skips put
// right across the window's end.
#include <gtest/gtest.h>

#include <random>

#include "converter/tables/tables.h"
#include "tests/converter/markup/harness.h"

namespace {

// Small on purpose of the patterns below: the four-byte character there has no slot here, and the
// expected text has "?" in its place.
TableBytes markuptables() {
  TableBytes t;
  t.utf8 = slotbytes({{0xDF, "ss"}, {0xE9, "e"}, {0x20AC, "EUR"}, {0xA0, " "}});
  t.html = tagbytes({{"BR", " "}, {"TD", "|"}});
  t.table = linebytes({"CLASS", "STYLE"});
  t.htmlesc = linebytes({"amp;&", "nbsp; "});
  return t;
}

// What follows the record, so that no window reaches the dump's end early.
std::string moredump() {
  // 40 lines of 20 bytes make 800 bytes, well over the widest file window used here, 153 bytes.
  std::string more;
  for (int i = 0; i < 40; ++i) more += "-- more of the dump\n";
  return more;
}

// The name is more than a label: it becomes part of the test's name and ties the pattern to its
// expected text in PatternsWithoutRefills.
struct Pattern {
  const char *name;
  std::string field;
};

std::vector<Pattern> patterns() {
  // The brackets and the value are longer than the 64-byte span, so no such window holds one of
  // these runs whole.
  std::string blanks(60, ' '), opens(70, '['), closes(70, ']'), longvalue(80, 'v');
  // The fields are written as they stand in a dump, so "\\n" is a backslash and an n, two bytes
  // that a refill can part. The literal after \x9F is split because a hexadecimal escape would
  // otherwise take in the following "e" as another digit.
  return {
      {"blank run", "a" + blanks + "b"},
      {"bracket runs", "a " + opens + "link" + closes + " b"},
      {"blank run before the end marker", "a" + blanks},
      {"bracket run before the end marker", "a" + opens},
      {"blank run before a line break", "a" + blanks + "\\nb"},
      {"blanks after a line break", "a\\n" + blanks + "b"},
      {"blanks between line breaks", "a\\n" + blanks + "\\r" + blanks + "\\n" + blanks + "b"},
      {"blanks after a line break before the end marker", "a\\n" + blanks},
      {"line-break run", "a\\n\\r\\n\\r\\n\\r\\n\\r\\n\\rb"},
      {"blank run before a tag", "a" + blanks + "<br>" + blanks + "b"},
      {"bracket run before an entity", "a" + closes + "&amp;b"},
      {"multi-byte characters", "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0 \x80\xFF!"},
      {"escapes", "\\'\\'\\'\\'\\'\\'x\\\\y\\\"z\\t"},
      {"tags", "a<br>b<BR clear=all " + longvalue + ">c</td>d<td>e<span>f"},
      {"entities", "&amp;&nbsp;&#233;&#x20AC;&#xZ;&#65536;&AMP;&amp"},
      {"redirects", "#REDIRECT [[x]] #redirec #Redirect"},
      {"keyword skips", "{| class=" + longvalue + " style=\\\"" + longvalue + "\\\" x |}"},
      {"keyword skip over braces", "{x class=a}" + longvalue + " c}"},
  };
}

// Converts the pattern behind k more bytes of lead through a window of the
// given span and compares with what a window that needs no refill gives.
void sweep(const Pattern &pattern, std::int64_t span) {
  SCOPED_TRACE(pattern.name);
  TableBytes tables = markuptables();
  // With the default span this converts from memory, without a file or a refill, and gives the
  // result that each windowed conversion has to match.
  FieldConverted whole = convertfield(tables, fielddump(pattern.field) + moredump(), fieldoffset());
  auto run = runwith(tables);
  TempDir dir;
  // One full span of leads moves the field byte by byte against the places where the window
  // refills. The dump changes with each lead, so it has to be written again every time.
  for (std::size_t k = 0; k < static_cast<std::size_t>(span); ++k) {
    SCOPED_TRACE("lead " + std::to_string(k));
    std::string dump = latedump(pattern.field, k) + moredump();
    opendump(*run, dir, dump, span);
    moveto(run->window, static_cast<std::int64_t>(lateoffset(k)));
    FieldConverted got = convertnow(*run, dump, 0, false);
    // Closed before the comparisons, since a failing ASSERT_EQ leaves the function at once.
    closedump(*run);
    ASSERT_EQ(got.text, whole.text);
    // The remaining bytes are compared and not the stop, because the field begins at 33 in one
    // dump and at 10,023 + k in the other. Both dumps end alike, so equal remainders mean the same
    // stop within the field.
    ASSERT_EQ(got.rest, whole.rest);
    ASSERT_EQ(got.redirects, whole.redirects);
    ASSERT_EQ(got.bracedepth, whole.bracedepth);
  }
}

class RefillPattern : public testing::TestWithParam<Pattern> {};

TEST_P(RefillPattern, SameAcrossTheWindowsEnd) {
  // A span of 64 is shorter than the bracket runs and the long value; 113 has room for any one of
  // them, so the refills fall differently.
  sweep(GetParam(), 64);
  sweep(GetParam(), 113);
}

std::string patternname(const testing::TestParamInfo<Pattern> &info) {
  std::string name;
  // GoogleTest takes only letters, digits and underscores here and wants each name once:
  // "line-break run" becomes "line_break_run".
  for (const char *c = info.param.name; *c; ++c) name.push_back(*c == ' ' || *c == '-' ? '_' : *c);
  return name;
}

// GoogleTest finds this by argument lookup, so it has to stay in Pattern's namespace; failures
// then show the name and not the raw bytes of the struct.
void PrintTo(const Pattern &pattern, std::ostream *out) { *out << pattern.name; }

INSTANTIATE_TEST_SUITE_P(Refills, RefillPattern, testing::ValuesIn(patterns()), patternname);

// The patterns also give what they should, so that the sweep compares
// against a sound result.
TEST(Refills, PatternsWithoutRefills) {
  TableBytes tables = markuptables();
  struct Case {
    const char *name;
    std::string text;
  };
  std::string opens(70, '['), closes(70, ']');
  const std::vector<Case> cases = {
      {"blank run", "a b"},
      {"bracket runs", "a [link] b"},
      {"blank run before the end marker", "a "},
      {"bracket run before the end marker", "a["},
      {"blank run before a line break", "a \\ b"},
      {"blanks after a line break", "a \\ b"},
      {"blanks between line breaks", "a \\ b"},
      {"blanks after a line break before the end marker", "a \\ "},
      {"line-break run", "a \\ \\ b"},
      {"blank run before a tag", "a  b"},
      {"multi-byte characters", "Strasse EUR ? ?\?!"},
  };
  for (const Case &c : cases) {
    for (const Pattern &pattern : patterns()) {
      // Cases and patterns meet by name alone, so a pattern renamed above has to be renamed in the
      // cases as well.
      if (std::string_view(pattern.name) != c.name) continue;
      SCOPED_TRACE(c.name);
      EXPECT_EQ(convertfield(tables, fielddump(pattern.field), fieldoffset()).text, c.text);
    }
  }
}

// Random articles from pieces that matter at a boundary, each converted
// through windows of many spans.
TEST(Refills, RandomArticlesThroughManySpans) {
  // Some pieces are broken deliberately, such as a lone \xC3 or a single backslash, and what they
  // mean depends on the piece that follows. Those with "','" hold the end marker, so the text can
  // stop inside the field and rest then begins there.
  const std::vector<std::string> pieces = {
      "a",        " ",         std::string(55, ' '), "[[",       std::string(52, '['), "]]]",
      "\\n",      "\\r\\n",    "\\'",                "\\'\\'\\'", "\\\\",                "\\\"",
      "\\",       "<br>",      "<td x=1>",           "</b>",     "<i>",                 "&amp;",
      "&#233;",   "&#x20AC;",  "&nbsp;",             "&",        "#REDIRECT",           "#",
      "{",        "}",         "class=a ",           "style=\\\"q r\\\"", "\xC3\x9F",    "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80", "\xC2\xA0", "\x80", "\xC3", "x','y", "','"};
  TableBytes tables = markuptables();
  // The standard fixes this generator's sequence, and the plain remainder below adds nothing that
  // varies by library, so each run tests the same articles. Adding or moving a piece changes them.
  std::mt19937 random(20170701);
  auto run = runwith(tables);
  TempDir dir;
  for (int article = 0; article < 60; ++article) {
    std::string field;
    for (int i = 0; i < 24; ++i) field += pieces[random() % pieces.size()];
    std::string dump = latedump(field, 0) + moredump();
    SCOPED_TRACE(field);
    FieldConverted whole = convertfield(tables, fielddump(field) + moredump(), fieldoffset());
    // Written once per article, as only the span changes below; the name has to be the one
    // reopendump opens.
    writebytes(dir / "dump.sql", dump);
    // The 90 spans from 64 to 153 move the refills through the article without changing a byte of
    // the dump.
    for (std::int64_t span = 64; span < 64 + 90; ++span) {
      SCOPED_TRACE("span " + std::to_string(span));
      reopendump(*run, dir, span);
      moveto(run->window, static_cast<std::int64_t>(lateoffset(0)));
      FieldConverted got = convertnow(*run, dump, 0, false);
      closedump(*run);
      ASSERT_EQ(got.text, whole.text);
      ASSERT_EQ(got.rest, whole.rest);
      ASSERT_EQ(got.redirects, whole.redirects);
      ASSERT_EQ(got.bracedepth, whole.bracedepth);
    }
  }
}

}  // namespace

namespace {

// The same for the clean converter, whose states (templates, links, tags,
// comments, headings, lists) each take steady stretches of their own.
TEST(Refills, RandomCleanArticlesThroughManySpans) {
  // Most openers and closers are separate pieces, so articles also leave templates, links, tags
  // and comments open or close them unopened.
  const std::vector<std::string> pieces = {
      "a",         " ",          std::string(55, ' '), "{{",        "}}",       "{|",        "|}",
      "[[",        "]]",         "[[File:x.jpg|",      "[[de:",     "|",        "[http://x ", "]",
      "<ref>",     "</ref>",     "<ref name=a/>",      "<!--",      "-->",      "<math>",    "</math>",
      "\\n",       "\\n\\n",     "==",                 "* ",        "# ",       "#REDIRECT ", "\\'\\'",
      "\\'\\'\\'", "__TOC__",    "&nbsp;",             "<br>",      "(",        ")",         ",",
      "\xC3\x9F",  "\xE2\x82\xAC", "\xC3",             "x','y",     "','",      "\\",        "bold text ",
      "{{lang|fr|", "{{nowrap|", "{{birth date|1900|", "=",       "{",        "}",         "<table>",  "</table>"};
  TableBytes tables = markuptables();
  CleanSetup clean;
  clean.on = true;
  // Defines the three templates that the pieces open: lang, nowrap and birth date. The literals
  // join into four lines, the last with all twelve months, and each tab ends a column.
  std::string templates = "show lang\t$2\nshow nowrap\t${text|1}\nshow birth date\t[${2:en} ][$3, ]$1\n"
                          "months en\tJanuary\tFebruary\tMarch\tApril\tMay\tJune\tJuly\tAugust\tSeptember\t"
                          "October\tNovember\tDecember\n";
  clean.templates.assign(templates.begin(), templates.end());
  std::mt19937 random(20);
  auto run = runwith(tables, clean);
  TempDir dir;
  for (int article = 0; article < 60; ++article) {
    std::string field;
    for (int i = 0; i < 24; ++i) field += pieces[random() % pieces.size()];
    std::string dump = latedump(field, 0) + moredump();
    SCOPED_TRACE(field);
    // The span and depth are the defaults, spelled out only to reach the clean argument after
    // them.
    FieldConverted whole = convertfield(tables, fielddump(field) + moredump(), fieldoffset(), windowlength, 0, clean);
    writebytes(dir / "dump.sql", dump);
    for (std::int64_t span = 64; span < 64 + 90; ++span) {
      SCOPED_TRACE("span " + std::to_string(span));
      reopendump(*run, dir, span);
      moveto(run->window, static_cast<std::int64_t>(lateoffset(0)));
      // The set-up is needed here again: runwith loaded only its tables, and without this argument
      // the default one would turn the clean converter off.
      FieldConverted got = convertnow(*run, dump, 0, false, clean);
      closedump(*run);
      ASSERT_EQ(got.text, whole.text);
      ASSERT_EQ(got.rest, whole.rest);
      ASSERT_EQ(got.redirects, whole.redirects);
    }
  }
}

}  // namespace
