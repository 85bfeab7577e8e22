// Cut-off dumps: every prefix of a one-record dump, and a sample of prefixes
// of the bundled real dump.  Each run ends normally or with a documented stop,
// never with a crash or a hang, and leaves files that match what it printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/robustness/child.h"

namespace {

const std::string tablesutf8 = mappingrecord(0xE4, "ae");
const std::string olddictionary = "Alt /// from an earlier run\r\n";

void writeprefix(Sandbox &box, std::string_view dump, std::size_t length) {
  writebytes(box.dir / "dump.sql", dump.substr(0, length));
  // The table and the dictionary are written anew each time: a normal run
  // replaces both.
  writebytes(box.dir / "utf8.lxt", tablesutf8);
  writebytes(box.dir / "d.txt", olddictionary);
}

// What every finished run must show: as many lines and stored pieces as the
// statistics count.
void expectconsistent(Sandbox &box, const ChildResult &r) {
  long long entries = reported(r.output, "entries [PDIC]: ");
  ASSERT_GE(entries, 0) << r.output;
  std::string dictionary = readbytes(box.dir / "d.txt");
  EXPECT_EQ(static_cast<long long>(diclines(dictionary).size()), entries);
  std::string temp = readbytes(box.dir / "d.txt.tmp");
  EXPECT_EQ(std::count(temp.begin(), temp.end(), '\0'), entries);
  EXPECT_EQ(r.output.find("PANIC"), std::string::npos);
}

// A stopped run leaves the dictionary and its table as it found them.
void expectstopped(Sandbox &box, const ChildResult &r, const std::string &message) {
  EXPECT_EQ(r.exitcode, 100);
  ASSERT_GE(r.output.size(), message.size());
  EXPECT_EQ(r.output.substr(r.output.size() - message.size()), message);
  EXPECT_EQ(readbytes(box.dir / "d.txt"), olddictionary);
  EXPECT_EQ(readbytes(box.dir / "utf8.lxt"), tablesutf8);
}

TEST(CutOffDump, EveryPrefixOfOneRecord) {
  const std::string dump =
      "-- x\nINSERT INTO cur VALUES (1,0,'K\xC3\xA4se_\\'s','A \\'\\'b\\'\\' <br>x &amp; [[y]]\\n z \xC3\xA4','c',0,'u');\n";
  const std::size_t datastart = dump.find("INSERT") + 6;  // the whole word is in the prefix
  const std::size_t recordstart = dump.find('(');
  const std::size_t titlequote = dump.find(",'") + 1;
  const std::size_t textmarker = dump.find("','", dump.find("','") + 3);
  Sandbox box;
  writetables(box.dir.path, {"", tagrecord("BR", " "), "", "amp;&\n"});
  for (std::size_t length = 0; length <= dump.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    writeprefix(box, dump, length);
    ChildResult r = box.run({"dump.sql", "d.txt", "quiet"});
    ASSERT_FALSE(r.timedout);
    ASSERT_EQ(r.signal, 0) << r.output;
    if (length < datastart) {
      expectstopped(box, r, nodatapanic);
    } else if (length <= recordstart + 1) {
      // The "(" is the dump's last byte at most: the pass ends without a record.
      EXPECT_EQ(r.exitcode, 0) << r.output;
      expectconsistent(box, r);
      EXPECT_EQ(reported(r.output, "all done! entries: "), 0);
    } else if (length <= titlequote + 2) {
      // The title's first byte is the dump's last byte at most.
      expectstopped(box, r, keywordpanic);
    } else if (length < textmarker + 3) {
      expectstopped(box, r, entrypanic);
    } else {
      EXPECT_EQ(r.exitcode, 0) << r.output;
      expectconsistent(box, r);
      // The blank of the tag's replacement is not suppressed.
      EXPECT_EQ(readbytes(box.dir / "d.txt"), "Kaese 's /// A 'b'  x & [y] \\ z ae\r\n");
    }
  }
}

std::map<std::string, int> linecounts(const std::string &dictionary) {
  std::map<std::string, int> counts;
  for (const std::string &line : diclines(dictionary)) ++counts[line];
  return counts;
}

TEST(CutOffDump, SampleOfPrefixesOfARealDump) {
  const std::string dump = readbytes(samplepath());
  ASSERT_GT(dump.size(), 100000u);
  Sandbox box;
  writeprefix(box, dump, dump.size());
  ChildResult whole = box.run({"dump.sql", "d.txt", "quiet"});
  ASSERT_EQ(whole.exitcode, 0) << whole.output;
  expectconsistent(box, whole);
  const std::map<std::string, int> all = linecounts(readbytes(box.dir / "d.txt"));

  // Spread over the dump, a few cuts in its first records, and cuts at record
  // ends: in a record's last fields and right after the next record's "(".
  std::vector<std::size_t> lengths = {200, 1000, 5000};
  for (std::size_t i = 1; i <= 12; ++i) lengths.push_back(dump.size() * i / 13 + i * 7919 % 1000);
  std::vector<std::size_t> ends;
  for (std::size_t at = dump.find("),("); at != std::string::npos; at = dump.find("),(", at + 1)) ends.push_back(at);
  for (std::size_t i = 0; i < ends.size(); i += ends.size() / 6 + 1) {
    lengths.push_back(ends[i] - 2);
    lengths.push_back(ends[i] + 3);
  }
  int finishedwithentries = 0;
  for (std::size_t length : lengths) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    writeprefix(box, dump, length);
    ChildResult r = box.run({"dump.sql", "d.txt", "quiet"});
    ASSERT_FALSE(r.timedout);
    ASSERT_EQ(r.signal, 0) << r.output;
    if (r.exitcode == 100) {
      bool documented = r.output.ends_with(keywordpanic) || r.output.ends_with(entrypanic);
      EXPECT_TRUE(documented) << r.output;
      expectstopped(box, r, r.output.ends_with(keywordpanic) ? keywordpanic : entrypanic);
      continue;
    }
    ASSERT_EQ(r.exitcode, 0) << r.output;
    expectconsistent(box, r);
    if (reported(r.output, "entries [PDIC]: ") > 0) ++finishedwithentries;
    // Every article that was converted whole gives the lines it gives in the
    // whole dump.
    for (const auto &[line, count] : linecounts(readbytes(box.dir / "d.txt"))) {
      auto found = all.find(line);
      ASSERT_TRUE(found != all.end()) << line.substr(0, 200);
      EXPECT_LE(count, found->second) << line.substr(0, 200);
    }
  }
  EXPECT_GE(finishedwithentries, 10);
}

}  // namespace
