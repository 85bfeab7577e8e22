// The converter with the shipped tables: the German sample through the utf-8
// preset, and the ascii preset's transliteration of German text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tablefile/tablefile.h"
#include "tests/support/testsupport.h"

namespace {

const std::filesystem::path tool = LEXIFORM_TABLETOOL;
const std::filesystem::path tables = LEXIFORM_TABLES_DIR;

std::span<const std::uint8_t> span(const std::string &s) {
  return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

// A converter in a fresh folder with a preset compiled beside it.
std::filesystem::path installwithpreset(const TempDir &dir, const char *preset) {
  std::filesystem::path converter = installconverter(dir);
  RunResult built = runprogram(tool, {"build", (tables / preset).string(), dir.path.string()}, dir.path);
  EXPECT_EQ(built.exitcode, 0) << built.output;
  return converter;
}

// Well-formed UTF-8 only: no stray continuation byte, no overlong form, no
// surrogate, nothing beyond U+10FFFF.
bool validutf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t lead = b(i);
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t code = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) return false;
      code = (code << 6) | (b(i + k) & 0x3F);
    }
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::vector<std::string> linesof(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string upcased(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

TEST(ValidUtf8, AcceptsOnlyWellFormedText) {
  EXPECT_TRUE(validutf8("Stra\xC3\x9F" "e \xE4\xB8\xAD \xF0\x9F\x98\x80"));
  for (const char *bad : {"\xC3", "\xC3\x28", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\x80", "\xE4"})
    EXPECT_FALSE(validutf8(bad)) << bad;
}

TEST(GermanSample, Utf8PresetGivesCleanUtf8Text) {
  TempDir dir;
  std::filesystem::path converter = installwithpreset(dir, "utf-8");
  const std::string map = readbytes(dir / "utf8.lxt");
  RunResult run = runprogram(converter, {samplepath().string(), "dict.txt", "quiet"}, dir.path);
  ASSERT_EQ(run.exitcode, 0) << run.output;
  const std::string dictionary = readbytes(dir / "dict.txt");
  std::vector<std::string> lines = linesof(dictionary);
  ASSERT_GT(lines.size(), 500u);

  for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_TRUE(validutf8(lines[i])) << "line " << i + 1 << ": " << lines[i];
  // Every character of the sample had a text, so the run registered none.
  EXPECT_EQ(readbytes(dir / "utf8.lxt"), map);
  EXPECT_NE(dictionary.find("Gro\xC3\x9F" "britannien"), std::string::npos);

  const std::string upper = upcased(dictionary);
  for (const TagRecord &tag : parsetags(span(readbytes(dir / "html.lxt"))).records)
    EXPECT_EQ(upper.find("<" + tag.name), std::string::npos) << "<" << tag.name;
  EXPECT_EQ(dictionary.find("</"), std::string::npos);
  for (const std::string &line : splitlines(span(readbytes(dir / "htmlesc.lxt")))) {
    EntityLine entity = splitentity(line);
    EXPECT_EQ(dictionary.find("&" + entity.name + ";"), std::string::npos) << entity.name;
  }
  EXPECT_EQ(dictionary.find("&#"), std::string::npos);

  // The first articles with tables come before one whose unbalanced brace
  // turns keyword removal off for the rest of the dump.
  std::vector<std::string> keywords = splitlines(span(readbytes(dir / "table.lxt")));
  int checked = 0;
  for (const std::string &line : lines) {
    if (line.rfind("1802", 0) != 0 && line.rfind("Kurt Nilsen", 0) != 0) continue;
    ++checked;
    std::string text = upcased(line);
    for (const std::string &k : keywords) EXPECT_EQ(text.find(k + "="), std::string::npos) << k << " in " << line;
  }
  EXPECT_GT(checked, 5);
}

TEST(AsciiPreset, TransliteratesGermanText) {
  TempDir dir;
  std::filesystem::path converter = installwithpreset(dir, "ascii");
  writebytes(dir / "dump.sql",
             sqldump({record(1, "Stra\xC3\x9F" "e", "Die Stra\xC3\x9F" "e und das L\xC3\xB6sch-Logbuch &auml; &#252; &bdquo;so&ldquo; \xE2\x80\x93 gut"),
                      record(2, "L\xC3\xB6sch-Logbuch", "skipped, since its title reads Loesch-Logbuch")}));
  RunResult run = runprogram(converter, {"dump.sql", "dict.txt"}, dir.path);
  ASSERT_EQ(run.exitcode, 0) << run.output;
  EXPECT_EQ(readbytes(dir / "dict.txt"), "Strasse /// Die Strasse und das Loesch-Logbuch ae ue ,,so\" - gut\r\n");
}

// Shift_JIS as the preset writes it: single bytes, and double-byte pairs
// whose second byte is never read on its own.
bool validcp932(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto lead = static_cast<std::uint8_t>(s[i]);
    if (lead < 0x80 || (lead >= 0xA1 && lead <= 0xDF)) {
      ++i;
      continue;
    }
    if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) || i + 1 >= s.size()) return false;
    auto trail = static_cast<std::uint8_t>(s[i + 1]);
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
    i += 2;
  }
  return true;
}

// An export of long Japanese articles: sentences of kana and kanji with
// ideographic commas and full stops, no blank anywhere, now and then a
// character beyond U+FFFF.
std::string japaneseexport() {
  const char *const pieces[] = {"\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE8\xAA\x9E", "\xE3\x81\xAE", "\xE3\x81\xAF",
                                "\xE3\x82\xA2", "\xEF\xBC\x91", "\xF0\xA0\xAE\xB7", "x"};
  std::uint32_t seed = 7;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::string xml = "<mediawiki xml:lang=\"ja\"><siteinfo><sitename>W</sitename></siteinfo>\n";
  for (int page = 1; page <= 12; ++page) {
    std::string text;
    while (text.size() < 3000u * static_cast<std::size_t>(page)) {
      for (std::uint32_t k = 0, n = 5 + next(60); k < n; ++k) text += pieces[next(std::size(pieces))];
      text += next(3) == 0 ? "\xE3\x80\x81" : "\xE3\x80\x82";  // 、 or 。
    }
    xml += "<page><title>\xE8\xA8\x98\xE4\xBA\x8B" + std::to_string(page) + "</title><ns>0</ns><id>" +
           std::to_string(page) + "</id><revision><id>1</id><text>" + text + "</text></revision></page>\n";
  }
  return xml + "</mediawiki>\n";
}

TEST(JapaneseExport, ConvertsToWholeCharactersInEveryPreset) {
  struct Case {
    const char *preset;
    bool clean;
    bool (*valid)(std::string_view);
  };
  const Case cases[] = {{"utf-8", false, validutf8}, {"utf-8", true, validutf8}, {"shift_jis", false, validcp932},
                        {"shift_jis", true, validcp932}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.preset) + (c.clean ? " clean" : ""));
    TempDir dir;
    std::filesystem::path converter = installwithpreset(dir, c.preset);
    writebytes(dir / "ja.xml", japaneseexport());
    std::vector<std::string> arguments = {"ja.xml", "dict.txt", "quiet"};
    if (c.clean) arguments.push_back("clean");
    RunResult run = runprogram(converter, arguments, dir.path);
    ASSERT_EQ(run.exitcode, 0) << run.output;
    std::string dictionary = readbytes(dir / "dict.txt");
    std::vector<std::string> lines = linesof(dictionary);
    ASSERT_GT(lines.size(), 30u);
    // U+20BB7 is written as itself in clean UTF-8 only; elsewhere "?" or U+FFFD's text stands for it.
    bool own = c.clean && c.preset == std::string("utf-8");
    EXPECT_EQ(dictionary.find("\xF0\xA0\xAE\xB7") != std::string::npos, own);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_TRUE(c.valid(line)) << "line " << i + 1;
      if (!line.ends_with("...")) continue;
      // A clean piece ends with its sentence or clause.
      if (c.clean) {
        std::string body = line.substr(0, line.size() - 3);
        bool clause = c.preset == std::string("utf-8")
                          ? body.ends_with("\xE3\x80\x82") || body.ends_with("\xE3\x80\x81")
                          : body.ends_with("\x81\x42") || body.ends_with("\x81\x41");
        EXPECT_TRUE(clause) << "line " << i + 1;
      }
    }
  }
}

}  // namespace
