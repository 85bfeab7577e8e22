#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>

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
  for (const char *skipped : {"Archiv:Foo", "Archive:Foo", "Datei-Logbuch", "Loesch-Logbuch", "Haus"})
    EXPECT_TRUE(isskipped(topics, skipped)) << skipped;
  for (const char *kept : {"archiv:Foo", "XArchiv:Foo", "Datei-Logbuch2", "Haus2", "haus", ""})
    EXPECT_FALSE(isskipped(topics, kept)) << kept;
}

}  // namespace

namespace {

// The scans as plain byte loops, one refill check per step where the record
// scanner has it: what the scans that skip steady stretches must match.
bool plainrecordstart(const DumpWindow &w) { return cur(w) == '('; }
bool plaintitlestart(const DumpWindow &w) { return cur(w) == '\'' && behind(w) == ','; }
bool plaintextend(const DumpWindow &w) { return cur(w) == '\'' && ahead(w, 1) == ',' && ahead(w, 2) == '\''; }
bool plainrecordend(const DumpWindow &w) {
  return cur(w) == '\n' || (cur(w) == ',' && behind(w) == ')' && ahead(w, 1) == '(');
}
void plainscan(DumpWindow &w, bool (*isfound)(const DumpWindow &)) {
  while (!isfound(w) && !isatend(w)) {
    advance(w, 1);
    refillcheck(w);
  }
}
void plainskippedtext(DumpWindow &w) {
  advance(w, 3);
  while (!plaintextend(w) && !isatend(w)) {
    refillcheck(w);
    advance(w, 1);
  }
}

// Two windows over the same dump, one scanned fast, one byte by byte; both
// write their status texts, as on a terminal.
struct Twin {
  std::unique_ptr<Run> run = makerun();
  std::string output;
  DumpWindow &w = run->window;
  Twin(const std::string &dump, std::int64_t span) {
    run->console.terminal = true;
    run->console.capture = &output;
    EXPECT_TRUE(openwindow(*run, dump, span));
    w.quiet = false;
  }
};

TEST(Scans, RefillsFallWhereTheByteLoopHasThem) {
  std::mt19937 random(14);
  const char alphabet[] = "(),'\n xyz";
  TempDir dir;
  for (int round = 0; round < 40; ++round) {
    std::string dump = "INSERT";
    std::size_t size = 2000 + random() % 3000;
    int sparse = 1 + round % 4;  // how rare the pattern bytes are
    while (dump.size() < size) {
      std::size_t pick = random() % (sizeof alphabet - 1 + 40 * sparse);
      dump += pick < sizeof alphabet - 1 ? alphabet[pick] : 'a';
    }
    writebytes(dir / "dump.sql", dump);
    for (std::int64_t span : {64, 65, 77, 100, 131}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", span " + std::to_string(span));
      Twin fast((dir / "dump.sql").string(), span), plain((dir / "dump.sql").string(), span);
      for (int step = 0; !isexhausted(fast.w) && !isatend(fast.w); ++step) {
        switch (step % 4) {
          case 0: recordstartscan(fast.w); plainscan(plain.w, plainrecordstart); break;
          case 1: titlestartscan(fast.w); plainscan(plain.w, plaintitlestart); break;
          case 2: skippedtextscan(fast.w); plainskippedtext(plain.w); break;
          default: recordendscan(fast.w); plainscan(plain.w, plainrecordend); break;
        }
        conflush(fast.run->console);
        conflush(plain.run->console);
        ASSERT_EQ(offsetnow(fast.w), offsetnow(plain.w)) << "step " << step;
        ASSERT_EQ(fast.w.base, plain.w.base) << "step " << step;
        ASSERT_EQ(fast.output, plain.output) << "step " << step;
        advance(fast.w, 1);
        refillcheck(fast.w);
        advance(plain.w, 1);
        refillcheck(plain.w);
      }
      sourceclose(fast.w.source);
      sourceclose(plain.w.source);
    }
  }
}

// The text's end as a byte loop finds it: the first "','" after an even run
// of backslashes; -1 when none stands whole.
std::int64_t plaintextfield(const std::string &dump, std::size_t from) {
  for (std::size_t k = from; k + 2 < dump.size(); ++k) {
    if (dump.compare(k, 3, "','") == 0) {
      std::size_t run = 0;
      while (k - run > from && dump[k - run - 1] == '\\') ++run;
      if (run % 2 == 0) return static_cast<std::int64_t>(k - from);
    }
  }
  return -1;
}

TEST(Scans, TextFieldEndsWhereTheByteLoopFindsIt) {
  std::mt19937 random(26);
  // Quotes and commas that end no text, escaped ends and ends after a run of
  // backslashes, in texts of up to a few strides.
  const std::vector<std::string> pieces = {"'",  ",",         "\\",          "{",       "}",
                                           "{{", "',",        ",'",          "\\','",   "\\\\\\','",
                                           "','", "\\\\','", "aaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaa"};
  TempDir dir;
  for (int round = 0; round < 80; ++round) {
    std::string dump = "INSERT (";
    std::size_t size = 20 + random() % (round % 3 == 0 ? 3000 : 400);
    // The ends are rare in some rounds, so texts reach past strides and windows.
    std::size_t rare = round % 4 == 0 ? 400 : 4;
    while (dump.size() < size) {
      std::size_t pick = random() % (pieces.size() + rare);
      if (pick >= pieces.size()) pick = pieces.size() - 1 - pick % 2;
      dump += pieces[pick];
    }
    writebytes(dir / "dump.sql", dump);
    // Each span read looking for the end, and told the end's place as an
    // export's record tells it: the same window, refills and field.
    for (int run = 0; run < 8; ++run) {
      std::int64_t span = std::array<std::int64_t, 4>{64, 200, 1000, 100000}[run / 2];
      bool told = run % 2 == 1;
      SCOPED_TRACE("round " + std::to_string(round) + ", span " + std::to_string(span) + (told ? ", told" : ""));
      Twin fast((dir / "dump.sql").string(), span);
      DumpWindow &w = fast.w;
      advance(w, 8 - offsetnow(w));
      std::vector<std::uint8_t> field;
      std::int64_t length = -1;
      std::size_t from = static_cast<std::size_t>(offsetnow(w));
      std::int64_t plain = plaintextfield(dump, from);
      if (told && plain < 0) continue;
      bool found = textfieldscan(w, field, length, told ? plain : -1);
      // A text that no window can hold whole is not found either.
      bool fits = plain >= 0 && plain + 3 + refillmargin <= span;
      if (fits) {
        ASSERT_TRUE(found);
      }
      if (!found) {
        ASSERT_EQ(offsetnow(w), static_cast<std::int64_t>(from));
        sourceclose(w.source);
        continue;
      }
      ASSERT_EQ(length, plain);
      ASSERT_EQ(offsetnow(w), static_cast<std::int64_t>(from) + plain);
      ASSERT_EQ(std::string(field.begin() + 1, field.begin() + 1 + plain + 3), dump.substr(from, plain + 3));
      for (std::int64_t k = 0; k < windowtail; ++k) ASSERT_EQ(field[static_cast<std::size_t>(plain + 4 + k)], 0);
      sourceclose(w.source);
    }
  }
}

}  // namespace
