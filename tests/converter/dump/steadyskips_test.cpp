// Whole runs with the steady skips and byte by byte (a window without steady
// bytes) give the same files and the same console, on a terminal, through
// windows small enough to refill inside titles, texts and skipped records.
#include <gtest/gtest.h>

#include <random>

#include "converter/base/stop.h"
#include "converter/driver/run.h"
#include "tests/support/conversion.h"
#include "tests/support/testsupport.h"

namespace {

// Makes random dumps and converts each one twice with the same window span, once with the steady
// skips and once byte by byte, then compares exit code, console and files. randomdump builds the
// input out of randomtext; runonce writes it with the tables into a directory of its own, runs the
// converter in process and returns an Outcome. No expected output is stored: a run is checked only
// against its twin.
TableFiles tables() {
  TableFiles t;
  for (auto [code, text] : {std::pair<std::uint16_t, std::string>{0xE4, "ae"}, {0xDF, "ss"}, {0x20AC, "EUR"}, {0xA0, " "}})
    t.utf8 += mappingrecord(code, text);
  t.html = tagrecord("BR", " ") + tagrecord("TD", "|");
  t.table = "CLASS\nSTYLE\n";
  t.htmlesc = "amp;&\nnbsp; \n";
  return t;
}

struct Outcome {
  int code = -1;
  std::string console;
  std::vector<std::string> files;  // the dictionaries, the temporary file, utf8.lxt
};

Outcome runonce(const std::string &dump, std::int64_t span, bool bytewise, bool split) {
  TempDir dir;
  writetables(dir.path, tables());
  writebytes(dir / "dump.sql", dump);
  auto run = makerun();
  Outcome out;
  run->console.terminal = true;
  // Both settings must stand before the run starts, because the window takes them over when it is
  // set up.
  run->tuning.span = span;
  run->tuning.bytewise = bytewise;
  std::vector<std::string> arguments{"lexiform", (dir / "dump.sql").string(), (dir / "dict.txt").string()};
  if (split) arguments.push_back("split");
  out.code = runinprocess(*run, arguments, dir.path.string() + "/", out.console);
  // The names in the console differ only by the directory.
  for (std::size_t at; (at = out.console.find(dir.path.string())) != std::string::npos;)
    out.console.replace(at, dir.path.string().size(), "DIR");
  // A missing file is noted as "(none)", so a file that just one of the two runs writes shows up
  // as a difference. The order of the names gives the index a failure prints: file 0 is dict.txt,
  // file 5 is utf8.lxt.
  for (const char *name : {"dict.txt", "dict_a-i.txt", "dict_j-r.txt", "dict_s-z.txt", "dict.txt.tmp", "utf8.lxt"})
    out.files.push_back(fileexists(dir / name) ? readbytes(dir / name) : "(none)");
  return out;
}

// Draws with repetition, so blanks, escapes and markup meet in arbitrary order. Unescaped quotes
// and "),(" are among the parts, so a text may end its field or record early.
std::string randomtext(std::mt19937 &random, std::size_t pieces) {
  const std::vector<std::string> parts = {
      "word ", "Wort und Satz. ", "  ", std::string(60, ' '), "[[Link]] ", "{{Vorlage|class=x y}} ",
      "{| style=\\\"a b\\\" |}", "\\n", "\\r\\n\\r\\n", "\\'\\'\\'fett\\'\\'\\'", "\\\\", "\\\"", "<br>", "<td x=1>",
      "</b>", "&amp;", "&nbsp;", "&#228;", "#REDIRECT [[Ziel]]", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xC2\xA0", "\x80", "(", ")", ",", "),(", "'", "\t", std::string(40, 'x')};
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) text += parts[random() % parts.size()];
  return text;
}

// Builds 2 to 9 records. Titles get a digit from 0 to 2, so the same headword can come up again
// within a dump.
std::string randomdump(std::mt19937 &random) {
  const std::vector<std::string> titles = {"Berlin", "Jagd", "Sand", "Archiv:Alt", "K\xC3\xA4se", "Rock\\'n\\'Roll",
                                           "New_York", "Zug", "Apfel", "Berlin"};
  std::vector<std::string> records;
  int count = 2 + static_cast<int>(random() % 8);
  for (int i = 0; i < count; ++i) {
    // Now and then a text long enough to be cut into pieces.
    std::size_t pieces = random() % 10 == 0 ? 600 : random() % 30;
    records.push_back(record(i + 1, titles[random() % titles.size()] + std::to_string(random() % 3),
                             randomtext(random, pieces)));
  }
  std::string dump = sqldump(records);
  if (random() % 2) dump += sqldump({record(99, "Sand2", randomtext(random, 20))});
  return dump;
}

TEST(SteadySkips, WholeRunsGiveWhatTheByteLoopsGive) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(18032);
  for (int round = 0; round < 30; ++round) {
    std::string dump = randomdump(random);
    bool split = round % 3 == 0;
    for (std::int64_t span : {64, 71, 97, 150, 1000}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", span " + std::to_string(span));
      Outcome fast = runonce(dump, span, false, split);
      Outcome plain = runonce(dump, span, true, split);
      ASSERT_EQ(fast.code, plain.code);
      ASSERT_EQ(fast.console, plain.console);
      for (std::size_t f = 0; f < fast.files.size(); ++f) ASSERT_EQ(fast.files[f], plain.files[f]) << "file " << f;
    }
  }
}

}  // namespace
