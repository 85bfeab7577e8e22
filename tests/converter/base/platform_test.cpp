// The platform layer and the names that pass through it: offsets beyond 32
// bits, the same file under two spellings, and file names and a program
// directory outside ASCII, on every platform the converter is built for.
#include <gtest/gtest.h>

#include "converter/driver/run.h"
#include "converter/base/platform.h"
#include "tests/support/testsupport.h"

namespace {

// Names as the converter holds them: UTF-8 bytes.
std::string bytesof(const std::u8string &name) { return {name.begin(), name.end()}; }

TEST(Platform, OffsetsBeyondFourGiB) {
  TempDir dir;
  std::string name = (dir / "big.bin").string();
  // A file with a hole: its blocks are never written, so it costs no disk.
  constexpr std::int64_t far = (std::int64_t{1} << 32) + 16;
  RawFile out;
  ASSERT_TRUE(openwrite(out, name));
  ASSERT_TRUE(writefull(out, "head", 4));
  ASSERT_TRUE(seekto(out, far));
  ASSERT_TRUE(writefull(out, "tail", 4));
  ASSERT_TRUE(closefile(out));

  RawFile in;
  ASSERT_TRUE(openread(in, name));
  EXPECT_EQ(filesize(in), far + 4);
  char buffer[8] = {};
  ASSERT_TRUE(seekto(in, far - 2));
  EXPECT_EQ(readfull(in, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), std::string("\0\0tail", 6));
  EXPECT_EQ(readfull(in, buffer, sizeof buffer), 0);  // the end
  ASSERT_TRUE(seekto(in, 0));
  EXPECT_EQ(readfull(in, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "head");
  EXPECT_TRUE(closefile(in));
}

TEST(Platform, OpenWriteEmptiesAndOpenReadRefusesDirectories) {
  TempDir dir;
  writebytes(dir / "f.txt", "old contents");
  RawFile file;
  ASSERT_TRUE(openwrite(file, (dir / "f.txt").string()));
  EXPECT_TRUE(closefile(file));
  EXPECT_EQ(readbytes(dir / "f.txt"), "");
  EXPECT_FALSE(openread(file, dir.path.string()));
  EXPECT_FALSE(isopen(file));
  EXPECT_FALSE(openread(file, (dir / "missing").string()));
}

// The temporary file's lock, the same on every platform: a second owner is
// turned away without a change to the file, and the file is written and read
// back through the one descriptor.
TEST(Platform, OwnedFileHasOneOwnerAtATime) {
  TempDir dir;
  std::string name = (dir / "d.txt.tmp").string();
  writebytes(dir / "d.txt.tmp", "another run's bytes");
  RawFile first, second;
  bool busy = true;
  ASSERT_TRUE(openowned(first, name, busy));
  EXPECT_FALSE(busy);
  EXPECT_EQ(filesize(first), 0);
  ASSERT_EQ(writeat(first, 0, "mine", 4), 4u);
  EXPECT_TRUE(writeskept(first));
  char back[4] = {};
  ASSERT_TRUE(readat(first, 0, back, 4));
  EXPECT_EQ(std::string(back, 4), "mine");
  EXPECT_FALSE(openowned(second, (dir / "." / "d.txt.tmp").string(), busy));
  EXPECT_TRUE(busy);
  EXPECT_FALSE(isopen(second));
  EXPECT_EQ(readbytes(dir / "d.txt.tmp"), "mine");
  EXPECT_TRUE(closefile(first));
  ASSERT_TRUE(openowned(second, name, busy));
  EXPECT_FALSE(busy);
  EXPECT_EQ(readbytes(dir / "d.txt.tmp"), "");
  EXPECT_TRUE(closefile(second));
  // A directory is no file to own, and no other run holds it.
  EXPECT_FALSE(openowned(second, dir.path.string(), busy));
  EXPECT_FALSE(busy);
}

TEST(Platform, SameFileUnderAnotherSpelling) {
  TempDir dir;
  writebytes(dir / "a.txt", "a");
  writebytes(dir / "b.txt", "a");
  std::string a = (dir / "a.txt").string();
  EXPECT_TRUE(issamefile(a, (dir / "." / "a.txt").string()));
  EXPECT_FALSE(issamefile(a, (dir / "b.txt").string()));
  EXPECT_FALSE(issamefile(a, (dir / "missing").string()));
}

TEST(Platform, ProgramDirectoryEndsInASeparator) {
  std::string dir = programdirectory();
  ASSERT_FALSE(dir.empty());
#ifdef _WIN32
  EXPECT_EQ(dir.back(), '\\');
#else
  EXPECT_EQ(dir.back(), '/');
#endif
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(std::u8string(dir.begin(), dir.end()))));
}

TEST(Platform, NamesOutsideAsciiAreUtf8Bytes) {
  TempDir dir;
  auto path = dir.path / std::filesystem::path(u8"K\u00e4se \u65e5\u672c.txt");
  std::string name = bytesof(path.u8string());
  RawFile file;
  ASSERT_TRUE(openwrite(file, name));
  ASSERT_TRUE(writefull(file, "x", 1));
  ASSERT_TRUE(closefile(file));
  EXPECT_EQ(readbytes(path), "x");
  ASSERT_TRUE(openread(file, name));
  char byte = 0;
  EXPECT_TRUE(readat(file, 0, &byte, 1));
  EXPECT_EQ(byte, 'x');
  EXPECT_FALSE(readat(file, 1, &byte, 1));
  closefile(file);
}

// A whole run whose dump, dictionary and program directory all have names
// outside ASCII (and outside any single ANSI code page): every file is found,
// the tables are read from and written back to the program directory, and the
// console shows the names as their UTF-8 bytes.
TEST(Converter, NamesOutsideAscii) {
  TempDir dir;
  auto programdir = dir.path / std::filesystem::path(u8"Pr\u00fcf \u65e5\u672c");
  std::filesystem::create_directory(programdir);
  auto installed = installconverter(dir);
  auto exe = programdir / installed.filename();
  std::filesystem::rename(installed, exe);
  writetables(programdir, {mappingrecord(0xE4, "ae"), tagrecord("BR", " "), "", ""});

  std::u8string dump = u8"W\u00f6rter \u0436.sql";
  std::u8string dic = u8"Ergebnis \u00df\u65e5.txt";
  writebytes(dir.path / dump, sqldump({record(1, "K\xC3\xA4se", "eins<br>zwei"), record(2, "\xC3\xA9", "e")}));
  RunResult r = runprogram(exe, {bytesof(dump), bytesof(dic), "quiet"}, dir.path);
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_NE(r.output.find("converting " + bytesof(dump) + " to " + bytesof(dic) + "\n"), std::string::npos)
      << r.output;
  // The unknown é is "?", which sorts before K.
  EXPECT_EQ(readbytes(dir.path / dic), "? /// e\r\nKaese /// eins zwei\r\n");
  EXPECT_TRUE(fileexists(dir.path / (dic + u8".tmp")));
  EXPECT_EQ(readbytes(programdir / "utf8.lxt"), mappingrecord(0xE4, "ae") + mappingrecord(0xE9, "?"));
}

}  // namespace
