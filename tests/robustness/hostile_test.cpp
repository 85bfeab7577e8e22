// Hostile sizes, generated here and never committed: each run finishes within
// a generous bound with the documented outcome.
#include <gtest/gtest.h>

#include <functional>

#include "tests/robustness/child.h"

namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Hostile {
  const char *what;
  std::function<std::string()> dump;
  TableFiles tables;
  int exitcode;
  std::string ending;  // the last console line, with its line end
  // Further checks on the dictionary lines of a finished run.
  std::function<void(const std::vector<std::string> &)> check;
};

const std::string finished = "";  // a finished run ends with its statistics

void expectline(const std::vector<std::string> &lines, const std::string &line) {
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line.substr(0, 300);
}

TEST(HostileInput, SizesAndRuns) {
  const std::vector<Hostile> cases = {
      {"title of 100,000 bytes", [] { return sqldump({record(1, std::string(100000, 'a'), "text")}); }, {}, 0, finished,
       [](const std::vector<std::string> &lines) {
         EXPECT_EQ(lines, std::vector<std::string>{std::string(255, 'a') + " /// text"});
       }},
      {"article of 20 MB, beyond TextBuffer, and one after it",
       [] { return sqldump({record(1, "Big", repeated("word ", 4000000)), record(2, "Z", "after")}); }, {}, 0, finished,
       [](const std::vector<std::string> &lines) {
         // 15,728,639 bytes are kept and cut into pieces of at most 2,993
         // bytes and the dots.
         ASSERT_GT(lines.size(), 5000u);
         const std::string total = std::to_string(lines.size() - 1);
         const std::string second = "Big (" + std::string(total.size() - 1, '0') + "2/" + total + ") /// ...";
         EXPECT_EQ(lines[1].substr(0, second.size()), second);
         for (const std::string &line : lines) EXPECT_LE(line.size(), 3020u);
         EXPECT_EQ(lines.back(), "Z /// after");
       }},
      {"1,000,000 [ in a row", [] { return sqldump({record(1, "R", "a" + std::string(1000000, '[') + "b")}); }, {}, 0,
       finished, [](const std::vector<std::string> &lines) { EXPECT_EQ(lines, std::vector<std::string>{"R /// a[b"}); }},
      {"100,000 nested { carry over into the next articles",
       [] {
         return sqldump({record(1, "A", std::string(100000, '{')), record(2, "B", "a style=x b"),
                         record(3, "C", std::string(100000, '}') + "c style=x d")});
       },
       {"", "", "STYLE\n", ""}, 0, finished,
       [](const std::vector<std::string> &lines) {
         expectline(lines, "B /// a b");
         // Back at depth 0 after the last "}", nothing is removed.
         EXPECT_TRUE(lines.back().starts_with("C (")) << lines.back().substr(0, 100);
         EXPECT_TRUE(lines.back().ends_with("}c style=x d")) << lines.back();
       }},
      {"a tag without > until the end of the dump",
       [] { return "INSERT INTO cur VALUES (1,0,'T','x<br " + std::string(1000000, 'y'); },
       {"", tagrecord("BR", " "), "", ""}, 100, entrypanic, nullptr},
      {"entity-like &# runs",
       [] {
         return sqldump({record(1, "A", repeated("&#", 1000)), record(2, "B", repeated("&#", 500000)),
                         record(3, "C", repeated("&#;", 1000) + "end")});
       },
       {}, 0, finished,
       [](const std::vector<std::string> &lines) {
         expectline(lines, "A /// " + repeated("&#", 1000));
         expectline(lines, "C /// end");
       }},
      {"a dump of only (", [] { return std::string(1000000, '('); }, {}, 100, nodatapanic, nullptr},
      {"only ( after the start of data", [] { return "INSERT" + std::string(1000000, '('); }, {}, 100, keywordpanic,
       nullptr},
      {"a 0-byte dump", [] { return std::string(); }, {}, 100, nodatapanic, nullptr},
  };
  for (const Hostile &c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    writetables(box.dir.path, c.tables);
    writebytes(box.dir / "dump.sql", c.dump());
    ChildResult r = box.run({"dump.sql", "d.txt", "quiet"});
    ASSERT_FALSE(r.timedout);
    ASSERT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitcode, c.exitcode) << r.output.substr(0, 2000);
    if (c.exitcode != 0) {
      EXPECT_TRUE(r.output.ends_with(c.ending)) << r.output.substr(0, 2000);
      EXPECT_EQ(readbytes(box.dir / "d.txt"), "");
      continue;
    }
    std::vector<std::string> lines = diclines(readbytes(box.dir / "d.txt"));
    EXPECT_EQ(static_cast<long long>(lines.size()), reported(r.output, "entries [PDIC]: "));
    if (c.check) c.check(lines);
  }
}

// Table files with every length byte 255 and sizes that are not a multiple of
// their record size: the whole records are used as read, length bytes above 15
// count as 15, and an incomplete last record gives nothing.
TEST(HostileInput, DamagedTableFiles) {
  Sandbox box;
  const std::string ff15(15, '\xFF');
  std::string allff(32, '\xFF');
  std::string html = allff + tagrecord("BR", " ") + tagrecord("I", "<i>").substr(0, 31);
  std::string longnames = "\xFF" "ABCDEFGHIJKLMNOPQ" + std::string(14, 'x');  // name 15 bytes, replacement length byte 'x'
  html = longnames + html;
  std::string utf8 = mappingrecord(0xE4, "ae") + mappingrecord(0xFFFF, std::string(10, '\xFF')) +
                     mappingrecord(0xDF, "ss").substr(0, 11);
  writetables(box.dir.path, {utf8, html, "STYLE", "amp;&"});
  writebytes(box.dir / "dump.sql",
             sqldump({record(1, "T", "a<" + ff15 + ">b<br>c<i>d\xC3\xA4\xC3\x9F\xEF\xBF\xBF<ABCDEFGHIJKLMNOZ>e &amp;")}));
  ChildResult r = box.run({"dump.sql", "d.txt", "quiet"});
  ASSERT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(readbytes(box.dir / "d.txt"), "T /// a" + ff15 + "b c<i>dae?" + std::string(10, '\xFF') + "Q" + std::string(14, 'x') + "e &\r\n");
  // The cut record for 0xDF left no trace: the slot was registered as "?".
  EXPECT_EQ(readbytes(box.dir / "utf8.lxt"),
            mappingrecord(0xDF, "?") + mappingrecord(0xE4, "ae") + mappingrecord(0xFFFF, std::string(10, '\xFF')));
}

}  // namespace
