/*
 * Checks how the bytes of a dump's title field become a topic title, and which titles are skipped.
 * scantitle writes a one-record dump, moves the window to the field, runs titlescan and trimtitle,
 * and also returns the bytes that follow, so a case can show that the scan stopped on the closing
 * quote. The title cases share one Run, so a code registered by one scan is still in the tables
 * for the next.
 */
#include <gtest/gtest.h>

#include "converter/driver/run.h"
#include "converter/dictionary/topics.h"
#include "converter/dump/scanner.h"
#include "converter/dump/source.h"
#include "converter/dump/window.h"
#include "converter/tables/tables.h"
#include "tests/support/conversion.h"
#include "tests/support/testsupport.h"

namespace {

// The title that the bytes give as they stand in a dump's title field, and
// the bytes that follow it.
struct Scanned {
  std::string title;
  std::string rest;
};

Scanned scantitle(Run &run, const std::string &field) {
  TempDir dir;
  std::string dump = "INSERT INTO cur VALUES (1,0,'" + field + "','text','c');\n";
  writebytes(dir / "dump.sql", dump);
  EXPECT_TRUE(openwindow(run, (dir / "dump.sql").string()));
  DumpWindow &window = run.window;
  // The scan has to start on the field's first byte, six bytes behind the start of "(1,0,'".
  // advance takes a distance, so the current offset is subtracted.
  std::int64_t start = static_cast<std::int64_t>(dump.find("(1,0,'") + 6);
  advance(window, start - offsetnow(window));
  Scanned s;
  titlescan(window, run.tables, s.title);
  trimtitle(s.title);
  s.rest = dump.substr(static_cast<std::size_t>(offsetnow(window)), 8);
  sourceclose(window.source);
  return s;
}

TEST(Titles, EscapesUnderscoresTrimmingAndCharacters) {
  auto run = makerun();
  Tables &tables = run->tables;
  std::vector<std::uint8_t> map;
  for (auto [code, text] : {std::pair<std::uint16_t, std::string>{0xE4, "ae"}, {0x20AC, "EUR"}}) {
    std::string r = mappingrecord(code, text);
    map.insert(map.end(), r.begin(), r.end());
  }
  settables(tables, map, {}, {}, {});
  struct Case {
    std::string field, title;
  };
  // One, two or three escaped quotes in a row give a single quote, four give two. A title holds at
  // most 255 bytes and the limit can cut a replacement: after 254 x's only the "a" of "ae" still
  // fits.
  const std::vector<Case> cases = {
      {"Haus", "Haus"},
      {"Rock\\'n\\'Roll", "Rock'n'Roll"},
      {"a\\'b", "a'b"},
      {"a\\'\\'b", "a'b"},
      {"a\\'\\'\\'b", "a'b"},
      {"a\\'\\'\\'\\'b", "a''b"},
      {"say \\\"hi\\\"", "say \"hi\""},
      {"New_York", "New York"},
      {"__x__", "x"},
      {"_", " "},  // addtopic later makes it empty
      {"  a  b  ", "a  b"},
      {"K\xC3\xA4se", "Kaese"},
      {"\xE2\x82\xAC", "EUR"},
      {"x\xF0\x9F\x98\x80y", "x?y"},
      {"tab\tend", "tabend"},
      {"back\\slash", "back\\slash"},
      {"C:\\\\", "C:\\\\"},           // a doubled backslash ends the title cleanly
      {"a\\\\\\'b", "a\\\\'b"},      // the pair, then an escaped quote
      {std::string(300, 'x'), std::string(255, 'x')},
      {std::string(254, 'x') + "\xC3\xA4", std::string(254, 'x') + "a"},
  };
  for (const Case &c : cases) {
    Scanned s = scantitle(*run, c.field);
    EXPECT_EQ(s.title, c.title) << c.field;
    EXPECT_TRUE(s.rest.starts_with("','text")) << c.field << " left " << s.rest;
  }
  // A four-byte character registers nothing; an unknown one registers "?".
  EXPECT_EQ(tables.utf8map.slots[0xE9].length, 0);
  scantitle(*run, "caf\xC3\xA9");
  EXPECT_EQ(tables.utf8map.slots[0xE9].view(), "?");
}

TEST(Titles, SkipRules) {
  auto run = makerun();
  TopicTable &topics = run->topics;

  std::string haus = "Haus";
  addtopic(topics, haus);
  // "Archiv:" has to open the title, while a topic already in the table, here "Haus", matches only
  // as a whole. Case counts for both.
  for (const char *skipped : {"Archiv:Foo", "Archive:Foo", "Datei-Logbuch", "Loesch-Logbuch", "Haus"})
    EXPECT_TRUE(isskipped(topics, skipped)) << skipped;
  for (const char *kept : {"archiv:Foo", "XArchiv:Foo", "Datei-Logbuch2", "Haus2", "haus", ""})
    EXPECT_FALSE(isskipped(topics, kept)) << kept;
}

}  // namespace
