/*
 * Checks the table file readers and writers against byte strings built by hand, so the expected
 * layouts can be read off the literals. Parsing tests feed raw bytes through a small converter and
 * compare the records, lines or name and replacement pairs that come back, along with the count of
 * leftover bytes. The last test works on real files in a temporary folder, and its later steps
 * rely on what the earlier ones left there.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tablefile/tablefile.h"
#include "tests/support/testsupport.h"

namespace {

// A std::string argument keeps its zero bytes, while a plain literal would stop at the first one;
// binary input therefore needs the s suffix.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(MappingRecords, ReadWholeRecordsInFileOrder) {
  using namespace std::string_literals;
  // Each record takes 12 bytes, a two-byte code with the low byte first and ten bytes of text, so
  // these 39 bytes give three records and 3 left over. The literal is split before "a" because a
  // hex escape would take it as another digit.
  std::string file = "\x41\x00" "a\0\0\0\0\0\0\0\0\0"s + "\x41\x00" "\0\0\0\0\0\0\0\0\0\0"s + "\xDF\x00" "\0A\0B\0\0\0\0\0\0"s +
                     "\x01\x02\x03"s;
  MappingRead read = parsemappings(bytes(file));
  ASSERT_EQ(read.records.size(), 3u);
  EXPECT_EQ(read.trailing, 3u);
  EXPECT_EQ(read.records[0].code, 0x41);
  EXPECT_EQ(mappingtext(read.records[0].text), "a");
  EXPECT_EQ(mappingtext(read.records[1].text), "");
  EXPECT_EQ(read.records[2].code, 0xDF);
  EXPECT_EQ(mappingtext(read.records[2].text), "AB");  // zero bytes among the ten are left out
  auto record = encodemapping(0xDF, "ss");
  EXPECT_EQ(std::string(record.begin(), record.end()), "\xDF\x00ss\0\0\0\0\0\0\0\0"s);
  // Text beyond ten bytes is cut off, so "abc" is lost.
  record = encodemapping(0x1234, "0123456789abc");
  EXPECT_EQ(std::string(record.begin(), record.end()), "\x34\x12" "0123456789"s);
}

TEST(TagRecords, LengthBytesAreCapped) {
  using namespace std::string_literals;
  auto br = encodetag("BR", " ");
  EXPECT_EQ(std::string(br.begin(), br.end()), "\x02" "BR"s + std::string(13, '\0') + "\x01 "s + std::string(14, '\0'));
  std::string damaged(32, 'x');
  // Both length bytes, at offsets 0 and 16, claim more than the 15 bytes that follow them: 255 and
  // 16 are each read as 15.
  damaged[0] = '\xFF';
  damaged[16] = '\x10';
  TagRead read = parsetags(bytes(std::string(br.begin(), br.end()) + damaged + "tail"));
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.trailing, 4u);
  EXPECT_EQ(read.records[0].name, "BR");
  EXPECT_EQ(read.records[0].replacement, " ");
  EXPECT_EQ(read.records[1].name, std::string(15, 'x'));
  EXPECT_EQ(read.records[1].replacement, std::string(15, 'x'));
}

TEST(TextLines, LineRules) {
  struct Case {
    const char *what;
    std::string file;
    std::vector<std::string> lines;
  };
  // In the last case 254 x and the CR fill the 255 bytes, so y is lost before the CR is dropped.
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"LF and CR LF alike", "A\r\nB\nC", {"A", "B", "C"}},
      {"no empty line after the last LF", "A\n", {"A"}},
      {"empty lines count", "\n\nA\n", {"", "", "A"}},
      {"CR anywhere is dropped, alone it ends nothing", "a\rb\rc\n", {"abc"}},
      {"0x1A ends the file", "one\ntwo\nthr\x1A" "ee\nfour\n", {"one", "two", "thr"}},
      {"long lines keep 255 bytes", std::string(300, 'x') + "\nnext", {std::string(255, 'x'), "next"}},
      {"CRs count against the 255", std::string(254, 'x') + "\r\ry\n", {std::string(254, 'x')}},
  };
  for (const Case &c : cases) EXPECT_EQ(splitlines(bytes(c.file)), c.lines) << c.what;
}

TEST(TextLines, EntitySplitting) {
  struct Case {
    std::string line, name, replacement;
  };
  for (const Case &c : std::vector<Case>{{"amp;&", "amp", "&"},
                                         {"semi;;", "semi", ";"},
                                         {"x;a;b", "x", "a;b"},
                                         {"nbsp", "", "nbsp"},
                                         {"", "", ""},
                                         {";x", "", "x"}}) {
    // The first semicolon splits the line; without one, the name is empty and the whole line
    // becomes the replacement.
    EntityLine e = splitentity(c.line);
    EXPECT_EQ(e.name, c.name) << c.line;
    EXPECT_EQ(e.replacement, c.replacement) << c.line;
  }
}

TEST(Files, AtomicWriteReplacesOnlyOnSuccess) {
  TempDir dir;
  auto table = dir / "utf8.lxt";
  writebytes(table, "old");
#ifndef _WIN32
  ::chmod(table.c_str(), 0640);
#endif
  // An empty string means success; otherwise the result is not empty.
  EXPECT_EQ(writefileatomic(table, bytes("new table")), "");
  EXPECT_EQ(readbytes(table), "new table");
#ifndef _WIN32
  struct stat st {};
  ::stat(table.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the user's permissions stay
#endif
  // A target that cannot be replaced keeps what it had, and no stray file stays.
  std::filesystem::create_directory(dir / "busy");
  writebytes(dir / "busy" / "inside", "x");
  EXPECT_NE(writefileatomic(dir / "busy", bytes("new")), "");
  EXPECT_EQ(readbytes(dir / "busy" / "inside"), "x");
  // Just the table and "busy" are counted, since the iterator does not descend; a leftover
  // temporary file would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
  EXPECT_NE(writefileatomic(dir / "missing" / "t.lxt", bytes("new")), "");

  FileBytes read = readfile(table);
  EXPECT_EQ(read.status, FileStatus::ok);
  EXPECT_EQ(read.bytes, bytes("new table"));
  EXPECT_EQ(readfile(dir / "nothing").status, FileStatus::missing);
  EXPECT_EQ(readfile(dir / "busy").status, FileStatus::unreadable);
}

}  // namespace
