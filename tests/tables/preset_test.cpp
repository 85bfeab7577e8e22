// The shipped presets: the byte formats of the compiled files, sample
// mappings of each preset, and how the shared tag and keyword tables behave
// under the converter's matching (first fitting prefix of the upper-cased
// text wins).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tablefile/tablefile.h"
#include "tabletool/tabletext.h"
#include "tests/support/testsupport.h"

namespace {

const char *const presets[] = {"utf-8", "cp1252", "shift_jis", "ascii"};

struct Preset {
  std::string utf8, html, table, htmlesc;
  Diagnostics diagnostics;
  bool ok = false;
};

// Builds a preset on the first request and serves later ones from the static map. The entry is
// inserted before the build, so a failed build is kept and not tried again. References into a
// std::map stay valid while others are inserted, so a caller can hold one preset while asking for
// another.
const Preset &preset(const std::string &name) {
  static std::map<std::string, Preset> built;
  auto it = built.find(name);
  if (it != built.end()) return it->second;
  Preset &p = built[name];
  TempDir dir;
  p.ok = buildpreset(std::filesystem::path(LEXIFORM_TABLES_DIR) / name, dir.path, p.diagnostics);
  // The contents are copied into the entry here because dir lasts no longer than this call.
  p.utf8 = readbytes(dir / "utf8.lxt");
  p.html = readbytes(dir / "html.lxt");
  p.table = readbytes(dir / "table.lxt");
  p.htmlesc = readbytes(dir / "htmlesc.lxt");
  return p;
}

std::span<const std::uint8_t> span(const std::string &s) {
  return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

// Should a code occur twice, the assignment keeps the later text, so duplicates do not show here;
// the test of the record form looks for them.
std::map<std::uint32_t, std::string> mappings(const std::string &utf8) {
  std::map<std::uint32_t, std::string> m;
  for (const MappingRecord &r : parsemappings(span(utf8)).records) m[r.code] = mappingtext(r.text);
  return m;
}

std::map<std::string, std::string> entities(const std::string &htmlesc) {
  std::map<std::string, std::string> m;
  for (const std::string &line : splitlines(span(htmlesc))) {
    EntityLine e = splitentity(line);
    // emplace leaves an existing name alone, so the first line of a name counts, unlike in
    // mappings().
    m.emplace(e.name, e.replacement);
  }
  return m;
}

// Works out the expected UTF-8 bytes apart from the table. Codes above 0xFFFF do not fit its three
// branches and surrogates are not refused, so callers have to leave both out.
std::string utf8of(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // 0x20AC gives E2 from its top four bits (2), 82 from the middle six (2) and AC from the low
    // six (0x2C).
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The spaces beyond ASCII that the utf-8 preset turns into a plain blank. U+200B, right after the
// range, is not among them and keeps its own three bytes.
bool isblankcode(std::uint32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Changes ASCII letters alone, whatever the locale; bytes from 0x80 up pass through as they are.
std::string upcased(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

TEST(Presets, CompileWithoutErrorsOrWarnings) {
  for (const char *name : presets) {
    const Preset &p = preset(name);
    EXPECT_TRUE(p.ok) << name;
    for (const std::string &e : p.diagnostics.errors) ADD_FAILURE() << name << ": " << e;
    for (const std::string &w : p.diagnostics.warnings) ADD_FAILURE() << name << ": " << w;
  }
}

TEST(Presets, CodePointTablesHaveTheConvertersOwnForm) {
  for (const char *name : presets) {
    const std::string &utf8 = preset(name).utf8;
    ASSERT_FALSE(utf8.empty()) << name;
    ASSERT_EQ(utf8.size() % mappingrecordsize, 0u) << name;
    int previous = 0;  // no record for code 0
    for (const MappingRecord &r : parsemappings(span(utf8)).records) {
      EXPECT_GT(r.code, previous) << name << ": codes ascend, each once";
      previous = r.code;
      // The text bytes come first, the 0 bytes after them, and there is at least one.
      std::size_t used = 0;
      while (used < mappingtextsize && r.text[used] != 0) ++used;
      EXPECT_GT(used, 0u) << name << " code " << r.code;
      // Nothing may follow the first 0 byte: "ae" is 2 text bytes and then 0 up to
      // mappingtextsize. A text of A, 0, B would fail here.
      for (std::size_t k = used; k < mappingtextsize; ++k) EXPECT_EQ(r.text[k], 0) << name << " code " << r.code;
    }
  }
}

TEST(Presets, TagTablesHaveTheRecordFormat) {
  for (const char *name : presets) {
    const std::string &html = preset(name).html;
    ASSERT_FALSE(html.empty()) << name;
    ASSERT_EQ(html.size() % tagrecordsize, 0u) << name;
    std::size_t records = html.size() / tagrecordsize;
    EXPECT_LE(records, 199u) << name << ": the converter adds \"/\" as the 200th";
    for (std::size_t i = 0; i < records; ++i) {
      // Byte 0 is the length of the name, which starts at byte 1; byte 16 is the length of the
      // replacement, which starts at byte 17. Each part has room for 15 bytes.
      const auto *p = reinterpret_cast<const std::uint8_t *>(html.data()) + i * tagrecordsize;
      // An empty name would be a prefix of any text and hide the records after it. The length
      // checks are ASSERTs because the loops and the string below rely on them.
      ASSERT_GT(p[0], 0) << name << " record " << i;
      ASSERT_LE(p[0], 15) << name << " record " << i;
      ASSERT_LE(p[16], 15) << name << " record " << i;
      for (int k = 1 + p[0]; k < 16; ++k) EXPECT_EQ(p[k], 0);
      for (int k = 17 + p[16]; k < 32; ++k) EXPECT_EQ(p[k], 0);
      std::string tagname(reinterpret_cast<const char *>(p + 1), p[0]);
      // Names are compared with upper-cased text, so a single lower-case letter would keep a
      // record from ever fitting.
      EXPECT_EQ(tagname, upcased(tagname)) << name;
    }
    EXPECT_EQ(html, preset("utf-8").html) << name << ": all presets share one tag table";
  }
}

TEST(Presets, EachSaysItsEncoding) {
  const std::pair<const char *, const char *> expected[] = {
      {"utf-8", "UTF-8"}, {"cp1252", "CP1252"}, {"shift_jis", "CP932"}, {"ascii", "ASCII"}};
  for (auto [name, encoding] : expected) EXPECT_EQ(tableencoding(splitlines(span(preset(name).table))), encoding) << name;
  EXPECT_TRUE(isutf8encoding("utf8"));
  EXPECT_TRUE(isutf8encoding("UTF-8"));
  EXPECT_FALSE(isutf8encoding("CP932"));
  EXPECT_EQ(tableencoding({"STYLE", "ALIGN"}), "") << "an older table.lxt names none";
}

TEST(Presets, TextTablesHaveTheLineFormat) {
  for (const char *name : presets) {
    const Preset &p = preset(name);
    for (const std::string *file : {&p.table, &p.htmlesc}) {
      ASSERT_FALSE(file->empty()) << name;
      EXPECT_EQ(file->back(), '\n') << name;
      EXPECT_EQ(file->find('\r'), std::string::npos) << name;
      EXPECT_EQ(file->find('\x1A'), std::string::npos) << name;
    }
    std::vector<std::string> keywords = splitlines(span(p.table));
    EXPECT_LE(keywords.size(), 200u);
    // Each preset says what its texts are in, on the line before its keywords.
    ASSERT_FALSE(keywords.empty());
    EXPECT_EQ(keywords.front(), "encoding " + tableencoding(keywords)) << name;
    // The encoding line has lower-case letters and would fail the keyword checks that follow.
    keywords.erase(keywords.begin());
    for (const std::string &k : keywords) {
      EXPECT_FALSE(k.empty()) << name;
      EXPECT_LE(k.size(), 16u) << name << ": " << k;
      EXPECT_EQ(k, upcased(k)) << name;
    }
    std::vector<std::string> lines = splitlines(span(p.htmlesc));
    EXPECT_EQ(lines.size(), 252u + 6u) << name << ": HTML 4 and six later names";
    std::set<std::string> names;
    for (const std::string &line : lines) {
      ASSERT_NE(line.find(';'), std::string::npos) << name << ": " << line;
      EntityLine e = splitentity(line);
      // Names are compared as they stand, because case tells entities apart: auml and Auml are
      // different characters.
      EXPECT_TRUE(names.insert(e.name).second) << name << ": " << e.name << " twice";
      EXPECT_GE(e.name.size(), 2u);
      EXPECT_LE(e.name.size(), 15u);
      EXPECT_FALSE(e.replacement.empty()) << name << ": " << e.name;
      EXPECT_LE(e.replacement.size(), 10u) << name << ": " << e.name;
    }
  }
}

TEST(Presets, Utf8MapsEveryCharacterToItsOwnBytes) {
  // Not const, because the look-ups use operator[]: a code without a record reads as an empty text
  // and fails the comparison instead of throwing.
  auto m = mappings(preset("utf-8").utf8);
  // Written out by hand so that the table is not measured by utf8of() alone. Several codes sit
  // where the length changes (0x07FF and 0x0800) or beside the surrogates (0xD7FF and 0xE000).
  const std::pair<std::uint32_t, std::string> samples[] = {
      {0x0041, "A"},           {0x0027, "'"},           {0x00E4, "\xC3\xA4"},    {0x00DF, "\xC3\x9F"},
      {0x0080, "\xC2\x80"},    {0x07FF, "\xDF\xBF"},    {0x0800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"},
      {0x4E2D, "\xE4\xB8\xAD"}, {0xD7FF, "\xED\x9F\xBF"}, {0xE000, "\xEE\x80\x80"}, {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"}, {0x00A0, " "},            {0x2009, " "},            {0x3000, " "},
  };
  for (const auto &[code, text] : samples) EXPECT_EQ(m[code], text) << std::hex << code;
  for (std::uint32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      // count() and not m[c], which would insert the very code that should be absent.
      EXPECT_EQ(m.count(c), 0u) << std::hex << c;
    } else {
      // ASSERT stops at the first wrong code; a general fault would otherwise print tens of
      // thousands of failures.
      ASSERT_EQ(m[c], isblankcode(c) ? " " : utf8of(c)) << std::hex << c;
    }
  }
}

TEST(Presets, CodePagesAndTransliterations) {
  struct Case {
    const char *preset;
    std::uint32_t code;
    std::string text;
  };
  // The samples cover a code page's own bytes (U+20AC is 80 in cp1252), a base letter for one the
  // page lacks (U+0151 becomes o), two letters for German umlauts in ascii, and a plain blank for
  // U+3000 even in shift_jis.
  const Case cases[] = {
      {"cp1252", 0x00E4, "\xE4"},  {"cp1252", 0x00DF, "\xDF"},  {"cp1252", 0x20AC, "\x80"},
      {"cp1252", 0x2013, "\x96"},  {"cp1252", 0x2014, "\x97"},  {"cp1252", 0x201E, "\x84"},
      {"cp1252", 0x0152, "\x8C"},  {"cp1252", 0x0151, "o"},     {"cp1252", 0x0142, "l"},
      {"cp1252", 0x010D, "c"},     {"cp1252", 0x2010, "-"},     {"cp1252", 0x00A0, " "},
      {"cp1252", 0x2009, " "},     {"cp1252", 0x0041, "A"},
      {"shift_jis", 0x3042, "\x82\xA0"}, {"shift_jis", 0x4E2D, "\x92\x86"}, {"shift_jis", 0xFF71, "\xB1"},
      {"shift_jis", 0x2460, "\x87\x40"}, {"shift_jis", 0x00E9, "e"},        {"shift_jis", 0x0151, "o"},
      {"shift_jis", 0x3000, " "},
      {"ascii", 0x00E4, "ae"},     {"ascii", 0x00F6, "oe"},     {"ascii", 0x00FC, "ue"},
      {"ascii", 0x00C4, "Ae"},     {"ascii", 0x00D6, "Oe"},     {"ascii", 0x00DC, "Ue"},
      {"ascii", 0x00DF, "ss"},     {"ascii", 0x00E9, "e"},      {"ascii", 0x00C7, "C"},
      {"ascii", 0x201C, "\""},     {"ascii", 0x201D, "\""},     {"ascii", 0x201E, ",,"},
      {"ascii", 0x2019, "'"},      {"ascii", 0x2013, "-"},      {"ascii", 0x00A0, " "},
  };
  for (const Case &c : cases) {
    auto m = mappings(preset(c.preset).utf8);
    EXPECT_EQ(m[c.code], c.text) << c.preset << " " << std::hex << c.code;
  }
  for (const auto &[code, text] : mappings(preset("ascii").utf8)) {
    // The cast matters where char is signed: E4 would be -28 there and pass as below 0x80.
    for (char b : text) ASSERT_LT(static_cast<std::uint8_t>(b), 0x80) << std::hex << code;
  }
  // What a code page lacks and iconv cannot transliterate stays unknown.
  EXPECT_EQ(mappings(preset("ascii").utf8).count(0x4E2D), 0u);
  EXPECT_EQ(mappings(preset("cp1252").utf8).count(0x3042), 0u);
}

TEST(Presets, EntitiesTakeThePresetsBytes) {
  struct Case {
    const char *preset;
    const char *name;
    std::string text;
  };
  // Omega in cp1252 shows the fallback. An entity needs some text, so a character the preset
  // cannot express becomes "?", whereas the code-point table has no record for a code it cannot
  // express.
  const Case cases[] = {
      {"utf-8", "amp", "&"},        {"utf-8", "lt", "<"},        {"utf-8", "quot", "\""},
      {"utf-8", "apos", "'"},       {"utf-8", "nbsp", " "},      {"utf-8", "thinsp", " "},
      {"utf-8", "auml", "\xC3\xA4"}, {"utf-8", "szlig", "\xC3\x9F"}, {"utf-8", "euro", "\xE2\x82\xAC"},
      {"utf-8", "Omega", "\xCE\xA9"}, {"utf-8", "ndash", "\xE2\x80\x93"}, {"utf-8", "hellip", "\xE2\x80\xA6"},
      {"cp1252", "auml", "\xE4"},   {"cp1252", "euro", "\x80"},  {"cp1252", "ndash", "\x96"},
      {"cp1252", "nbsp", " "},      {"cp1252", "Omega", "?"},
      {"shift_jis", "Omega", "\x83\xB6"}, {"shift_jis", "amp", "&"},
      {"ascii", "auml", "ae"},      {"ascii", "ouml", "oe"},     {"ascii", "szlig", "ss"},
      {"ascii", "eacute", "e"},     {"ascii", "ldquo", "\""},    {"ascii", "mdash", "--"},
  };
  for (const Case &c : cases) {
    auto m = entities(preset(c.preset).htmlesc);
    EXPECT_EQ(m[c.name], c.text) << c.preset << " " << c.name;
  }
}

// The replacement the converter gives the text after a "<", or "none" when
// no entry fits (the "<" stays); "/" is the entry the converter adds itself.
std::string tagreplacement(const std::string &html, const std::string &after) {
  // When the text is shorter than a name, compare() sees only the shorter piece and reports a
  // difference, so a name never fits past the end.
  std::string look = upcased(after.substr(0, 16));
  // File order decides: the first name that begins the text ends the search, so a short name hides
  // longer ones after it.
  for (const TagRecord &r : parsetags(span(html)).records)
    if (look.compare(0, r.name.size(), r.name) == 0) return r.replacement;
  return look.compare(0, 1, "/") == 0 ? "" : "none";
}

TEST(SharedTables, TagsStructureOrVanish) {
  const std::string &html = preset("utf-8").html;
  // "p>" is replaced but "p style=x>" is not, and "b then c" stays: a bare P or B in the table
  // would take ordinary text after a "<" for a tag. "/br>" leaves a blank because a record of the
  // table fits it before the final "/", which gives nothing, is tried.
  const std::pair<const char *, const char *> cases[] = {
      {"br>", " "},           {"br/>", " "},         {"br />", " "},         {"BR clear=all>", " "},
      {"/br>", " "},          {"p>", " "},           {"p style=x>", "none"}, {"/p>", " "},
      {"hr>", " "},           {"li>", " "},          {"/li>", " "},          {"tr>", " "},
      {"td>", " "},           {"th colspan=2>", " "}, {"div class=x>", " "}, {"/div>", " "},
      {"blockquote>", " "},   {"pre>", " "},         {"ref>", " "},          {"ref name=x />", " "},
      {"references />", " "}, {"/ref>", " "},        {"h2>", " "},
      {"b>", ""},             {"/b>", ""},           {"big>", ""},           {"i>", ""},
      {"u>", ""},             {"s>", ""},            {"small>", ""},         {"sup>", ""},
      {"sub>", ""},           {"span style=x>", ""}, {"font color=red>", ""}, {"center>", ""},
      {"tt>", ""},            {"code>", ""},         {"strike>", ""},        {"nowiki>", ""},
      {"nowiki />", ""},      {"math>", ""},         {"!-- a comment -->", ""},
      // Text that only looks like a tag keeps its "<".
      {"b then c", "none"},   {"10 km", "none"},     {"- arrow", "none"},    {"d.p>", "none"},
      {"Einschub>", "none"},  {"ohne>", "none"},     {" 5", "none"},         {"http://x>", "none"},
  };
  for (const auto &[after, replacement] : cases) EXPECT_EQ(tagreplacement(html, after), replacement) << after;
}

// Whether some keyword fits at some byte of text.
bool keywordfits(const std::string &table, const std::string &text) {
  // The encoding line is among these lines. Its lower-case letters cannot equal upper-cased text,
  // so it never fits as a keyword.
  std::vector<std::string> keywords = splitlines(span(table));
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string look = upcased(text.substr(i, 16));
    for (const std::string &k : keywords)
      if (!k.empty() && look.compare(0, k.size(), k) == 0) return true;
  }
  return false;
}

TEST(SharedTables, KeywordsTakeAttributesButNotOrdinaryWords) {
  const std::string &table = preset("utf-8").table;
  for (const char *attribute : {"style=\\\"a\\\"", "align=center", "valign=top", "bgcolor=#fff", "colspan=2",
                                "rowspan=3", "cellpadding=0", "cellspacing=1", "STYLE=x"})
    EXPECT_TRUE(keywordfits(table, attribute)) << attribute;
  // "bandwidth" holds "width" from offset 4, and keywordfits() tries each offset, so a bare WIDTH
  // in the table would fail here.
  for (const char *word : {"classical", "subclass", "border", "bandwidth", "heights", "widths", "Klasse",
                           "Breite", "Rahmen", "Hintergrund", "colour", "spanning", "padding", "aligator"})
    EXPECT_FALSE(keywordfits(table, word)) << word;
}

}  // namespace
