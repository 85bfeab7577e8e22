// The conversion pass on many threads against the same pass on one: random
// dumps whose articles end inside braces, hold table keywords, tags,
// entities, escapes and broken characters, read through small and large
// windows, must give every byte the one thread gives, the console's too.
#include <gtest/gtest.h>

#include <random>

#include "converter/base/stop.h"
#include "converter/driver/run.h"
#include "tests/support/conversion.h"
#include "tests/support/testsupport.h"

namespace {

struct Outcome {
  int code = 0;
  std::string console, dictionary, temp, map;
  bool operator==(const Outcome &) const = default;
};

Outcome convert(const TempDir &dir, const std::string &dump, int workers, std::int64_t span, bool clean,
                std::size_t jobbytes = 1000) {
  writebytes(dir / "dump.sql", dump);
  std::filesystem::remove(dir / "utf8.lxt");
  auto run = makerun();
  Outcome out;
  run->tuning.workers = workers;
  run->tuning.jobbytes = jobbytes;
  run->tuning.span = span;
  std::vector<std::string> arguments{"lexiform", (dir / "dump.sql").string(), (dir / "d.txt").string()};
  if (clean) arguments.push_back("clean");
  out.code = runinprocess(*run, arguments, dir.path.string() + "/", out.console);
  out.dictionary = readbytes(dir / "d.txt");
  out.temp = readbytes(dir / "d.txt.tmp");
  out.map = fileexists(dir / "utf8.lxt") ? readbytes(dir / "utf8.lxt") : "";
  return out;
}

// Pieces of wiki text as they stand in a dump, chosen to move BraceDepth and
// to meet every case of the converter.
const char *const pieces[] = {
    "{{", "}}", "{", "}", "{| ", "|}", " style=", "\\\"a:b\\\"", " align=left", "ALIGN=x}", "<br>", "<b>", "</i",
    ">", "&amp;", "&#233;", "&#x1F600;", "&", "\\'\\'", "\\'", "\\\\", "\\n", "\\r\\n", "\\n\\n", "[[", "]]", "#REDIRECT ",
    "  ", " ", "word", "Stra\xC3\x9F" "e", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82", ",", ";",
};

// Text without blanks (Japanese), whose long stretches are cut after a
// clause's end, and whose commas go after dropped markup: the marks' slots
// must not depend on what other threads registered.
const char *const blankless[] = {"\xE6\x97\xA5", "\xE3\x80\x82", "\xE3\x80\x81", "\xEF\xBC\x8C",
                                 "\xC3\x9F",     "&#12290;",      "x",             "{{",
                                 "}}"};

std::string randomdump(std::mt19937 &random, int records) {
  std::string dump = "INSERT INTO cur VALUES ";
  for (int r = 0; r < records; ++r) {
    std::string text;
    // Now and then a text long enough to be cut into pieces, one in three of them without blanks.
    bool cut = random() % 16 == 0, japanese = cut && random() % 3 == 0;
    std::size_t count = cut ? 1500 : random() % 40;
    for (std::size_t i = 0; i < count; ++i)
      text += japanese ? blankless[random() % std::size(blankless)] : pieces[random() % std::size(pieces)];
    if (!text.empty() && text.back() == '\\') text += '\\';
    std::string title = "T" + std::to_string(random() % (records * 3 / 4 + 1));
    dump += (r > 0 ? "," : "") + std::string("(") + std::to_string(r + 1) + "," + std::to_string(random() % 3 == 0) +
            ",'" + title + "','" + text + "','c',0)";
  }
  return dump + ";\n";
}

TEST(Articles, ManyThreadsGiveWhatOneGives) {
  TempDir dir;
  writetables(dir.path, {mappingrecord(0xDF, "ss"), tagrecord("BR", " ") + tagrecord("B", ""),
                         "encoding UTF-8\nSTYLE\nALIGN\n", "amp;&\n"});
  std::mt19937 random(20261226);
  for (int round = 0; round < 12; ++round) {
    std::string dump = randomdump(random, 20 + static_cast<int>(random() % 200));
    bool clean = round % 3 == 2;
    std::int64_t span = round % 2 == 0 ? windowlength : 200 + static_cast<std::int64_t>(random() % 5000);
    SCOPED_TRACE("round " + std::to_string(round) + ", span " + std::to_string(span) + (clean ? ", clean" : ""));
    Outcome one = convert(dir, dump, 0, span, clean);
    ASSERT_EQ(one.code, 0) << one.console;
    // Jobs of one text, and of many, where a text in the middle of a job
    // may be converted again and those after it not.
    const struct {
      int workers;
      std::size_t jobbytes;
    } splits[] = {{1, 1000}, {3, 1000}, {16, 1000}, {3, 30000}, {16, 30000}};
    for (const auto &split : splits) {
      SCOPED_TRACE(std::to_string(split.workers) + " workers, jobs of " + std::to_string(split.jobbytes) + " bytes");
      Outcome many = convert(dir, dump, split.workers, span, clean, split.jobbytes);
      EXPECT_EQ(many.code, one.code);
      EXPECT_EQ(many.console, one.console);
      EXPECT_EQ(many.dictionary, one.dictionary);
      EXPECT_EQ(many.temp, one.temp);
      EXPECT_EQ(many.map, one.map);
    }
  }
}

// Jobs large enough that every title of the dump is looked up before the
// first article is stored: the statistics' lookups still count in the order
// one thread makes them (a title seen again between a cut article and its
// store, say).
TEST(Articles, LookupsCountAsOneThreadCountsThem) {
  TempDir dir;
  writetables(dir.path, {mappingrecord(0xDF, "ss"), tagrecord("BR", " "), "encoding UTF-8\n", "amp;&\n"});
  std::mt19937 random(1226);
  for (int round = 0; round < 4; ++round) {
    // Titles seen again, and texts cut into pieces, whose store looks its title up.
    std::string dump = "INSERT INTO cur VALUES ";
    for (int r = 0; r < 200; ++r) {
      std::string text;
      for (std::size_t i = 0, n = random() % 4 == 0 ? 800 : 3; i < n; ++i) text += "word ";
      dump += (r > 0 ? "," : "") + std::string("(") + std::to_string(r + 1) + ",0,'T" +
              std::to_string(random() % 100) + "','" + text + "','c',0)";
    }
    dump += ";\n";
    SCOPED_TRACE("round " + std::to_string(round));
    Outcome one = convert(dir, dump, 0, windowlength, false);
    ASSERT_EQ(one.code, 0) << one.console;
    Outcome many = convert(dir, dump, 3, windowlength, false, std::size_t{1} << 20);
    EXPECT_EQ(many.console, one.console);
    EXPECT_EQ(many.dictionary, one.dictionary);
  }
}

// A dump that ends inside a text stops as one thread stops, after storing
// what came before it.
TEST(Articles, AStopComesAfterTheArticlesBeforeIt) {
  TempDir dir;
  std::mt19937 random(7);
  std::string dump = randomdump(random, 300);
  dump.resize(dump.size() - 2);  // the ";\n"
  dump += ",(999,0,'Last','{{never closed style=x";
  Outcome one = convert(dir, dump, 0, windowlength, false);
  EXPECT_EQ(one.code, exitsyntax);
  EXPECT_TRUE(one.console.ends_with("PANIC:  entry end not found?!?\n")) << one.console;
  for (int workers : {2, 8}) {
    Outcome many = convert(dir, dump, workers, windowlength, false);
    EXPECT_EQ(many.code, one.code);
    EXPECT_EQ(many.console, one.console);
    EXPECT_EQ(many.temp, one.temp);
  }
}

}  // namespace
