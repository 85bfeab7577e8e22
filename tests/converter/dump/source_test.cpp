// The dump source on its own: which input is which, and compressed input read
// to its very end, whatever the number of bzip2 workers.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "converter/driver/run.h"
#include "converter/dump/bzip2.h"
#include "converter/dump/source.h"
#include "tests/support/packing.h"
#include "tests/support/testsupport.h"

namespace {

// Tests how a dump source recognises its input and whether it delivers every byte of it. Packing
// and export are told from the first bytes alone, without opening anything. The other tests write
// a dump to a file or a pipe, open it through the source in the run's window, drain it with one
// shared reading function and compare the result with the data that was packed. The run's tuning
// is set before each open of bzip2 input, since it carries the worker count and the places of
// false stream starts.
const std::uint8_t *bytesof(std::string_view s) { return reinterpret_cast<const std::uint8_t *>(s.data()); }

TEST(Source, TellsPackingAndExportByContent) {
  struct Case {
    std::string first;
    Packing packing;
    bool isexport;
  };
  // A signature cut short counts as plain, as "BZ" and a lone 0x1F show. Before the root element,
  // a byte order mark, blanks, an XML declaration, comments, processing instructions and a DOCTYPE
  // may stand. A ">" or "]>" inside quotes, a comment or an instruction does not close the
  // DOCTYPE. The root's name must be complete, so "<mediawikis>" is no export, and a construct
  // that is never closed makes none either.
  const Case cases[] = {
      {"BZh91AY&SY", Packing::bzip2, false},
      {"BZ", Packing::plain, false},
      {"\x1F\x8B\x08", Packing::gzip, false},
      {"\x1F", Packing::plain, false},
      {"INSERT INTO cur", Packing::plain, false},
      {"", Packing::plain, false},
      {"<mediawiki xmlns=\"x\">", Packing::plain, true},
      {"<mediawiki>", Packing::plain, true},
      {"\xEF\xBB\xBF  \n<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n\t<mediawiki\n version=\"0.10\">",
       Packing::plain, true},
      {"<?xml version=\"1.0\"?><mediawiki/>", Packing::plain, true},
      {"<mediawikis>", Packing::plain, false},
      {"<mediawiki", Packing::plain, false},  // cut off: no telling
      {"<?xml version=\"1.0\"?><page>", Packing::plain, false},
      {"<?xml version=\"1.0\" <mediawiki>", Packing::plain, false},
      {"x<mediawiki>", Packing::plain, false},
      {"<!-- c --><mediawiki>", Packing::plain, true},
      {"<?xml version=\"1.0\"?>\n<!-- a > b -->\n<?pi x?>\n<mediawiki>", Packing::plain, true},
      {"<!DOCTYPE mediawiki SYSTEM \"x>y.dtd\" [\n <!ENTITY a \"]>\">\n <!-- ]> --> <?p ]>?>\n]>\n<mediawiki>",
       Packing::plain, true},
      {"<!DOCTYPE mediawiki [ <!ENTITY a \"x\"> ]><!-- c --><mediawiki version=\"0.10\">", Packing::plain, true},
      {"<!-- never closed <mediawiki>", Packing::plain, false},
      {"<!DOCTYPE mediawiki [ <!ENTITY a \"x\"> <mediawiki>", Packing::plain, false},
      {"<!DOCTYPE html><html>", Packing::plain, false},
      {"<!-- c --><page>", Packing::plain, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(packingof(bytesof(c.first), c.first.size()), c.packing);
    EXPECT_EQ(isexport(bytesof(c.first), c.first.size()), c.isexport);
  }
}

// Reads the whole source in pieces of varying size.  A streamed source's
// percentage, asked as the window asks it, never goes back and ends at 100
// (a pipe has none).
std::string readall(DumpSource &source) {
  std::string all;
  // The fixed seed gives the same run of piece sizes in every call, so a failure can be repeated.
  std::mt19937 random(3);
  std::vector<std::uint8_t> buffer(1 << 20);
  std::int32_t shown = 0;
  // Only compressed input from a file has a percentage to check here; a plain file is not
  // streamed, and a pipe is streaming.
  const bool sized = source.streamed && !source.unpack.streaming;
  for (;;) {
    std::size_t want = 1 + random() % buffer.size();
    std::size_t got = sourceread(source, buffer.data(), want);
    all.append(reinterpret_cast<const char *>(buffer.data()), got);
    if (sized) {
      for (std::size_t part = 0; part <= 4; ++part) {
        // Asks at five places from the start to the end of the piece just read. With 6000 bytes in
        // all and 1000 of them new, these are 5000, 5250, 5500, 5750 and 6000. The first repeats
        // the last place of the piece before, where the percentage must not have dropped.
        std::int32_t percent = sourcepercent(source, static_cast<std::int64_t>(all.size() - got + got * part / 4));
        EXPECT_GE(percent, shown);
        shown = percent;
      }
    }
    // Only a short read means the end. When the last piece fills the request exactly, the next
    // round gets 0 bytes and stops.
    if (got < want) break;
  }
  if (sized) {
    EXPECT_EQ(shown, 100);
  }
  // Reading on after the end must stay harmless and give 0 again.
  EXPECT_EQ(sourceread(source, buffer.data(), 10), 0u);
  return all;
}

// Gives the same bytes for the same length, as the seed is fixed. Whole words are added until the
// length is reached, so the result can be up to 13 bytes longer than asked, and callers must go by
// its size().
std::string somedata(std::size_t length) {
  std::mt19937 random(11);
  static const char *words[] = {"Haus ", "[[Baum]] ", "{{x|y}} ", "\xC3\xA4 ", "\\'", "\n", "(1,0,'a','b'),"};
  std::string data;
  while (data.size() < length) data += words[random() % 7];
  return data;
}


TEST(Source, CompressedInputIsReadToTheVeryEnd) {
  auto run = makerun();
  DumpWindow &window = run->window;
  Console &console = run->console;
  TempDir dir;
  const std::string data = "INSERT INTO cur VALUES " + somedata(3 << 20);
  const std::string head = data.substr(0, 5000);
  struct Case {
    const char *what;
    // A reference to the test's own string, which has to outlive the cases.
    const std::string &want;
    std::string file;
    Packing packing;
  };
  // The second argument of the packers is the number of plain bytes in each member or stream:
  // data.size() puts everything into one, while 7 cuts the 5000 bytes of head into 715.
  const Case cases[] = {
      {"gzip, one member", data, gzipped(data, data.size()), Packing::gzip},
      {"gzip, many members", data, gzipped(data, 100000), Packing::gzip},
      {"gzip, tiny members", head, gzipped(head, 7), Packing::gzip},
      {"bzip2, one stream", data, bzipped(data, data.size()), Packing::bzip2},
      {"bzip2, multistream", data, bzipped(data, 65536), Packing::bzip2},
      {"bzip2, tiny streams", head, bzipped(head, 7), Packing::bzip2},
  };
  for (const Case &c : cases) {
    for (int workers : {1, 3, 8}) {
      SCOPED_TRACE(std::string(c.what) + ", workers " + std::to_string(workers));
      // The worker count is a bzip2 setting, so gzip is read just once.
      if (c.packing == Packing::gzip && workers > 1) continue;
      run->tuning.bzip2.workers = workers;
      writebytes(dir / "dump", c.file);
      ASSERT_TRUE(sourceopen(window.source, console, (dir / "dump").string(), run->tuning));
      EXPECT_EQ(window.source.unpack.packing, c.packing);
      EXPECT_TRUE(window.source.streamed);
      EXPECT_FALSE(isxml(window.source));
      // The unpacked length is unknown at opening and is set once the end has been read, as the
      // check after readall shows.
      EXPECT_EQ(window.source.size, unknownsize);
      std::string all = readall(window.source);
      // Compared inside EXPECT_TRUE so that a failure prints two lengths and not megabytes of
      // data.
      EXPECT_TRUE(all == c.want) << all.size() << " bytes instead of " << c.want.size();
      EXPECT_EQ(window.source.size, static_cast<std::int64_t>(c.want.size()));
      // All packed bytes must be used up, or a last member or stream could have been left out
      // unnoticed.
      EXPECT_EQ(window.source.unpack.consumed, static_cast<std::int64_t>(c.file.size()));
      EXPECT_FALSE(window.source.failed);
      sourceclose(window.source);
    }
  }
}

// A place that only looks like a stream start, inside a stream, must cost
// nothing but time: the bytes stay those of one decompressor from the front.
TEST(Source, FalseStreamStartChangesNoByte) {
  auto run = makerun();
  DumpWindow &window = run->window;
  Console &console = run->console;
  TempDir dir;
  const std::string data = somedata(2 << 20);
  // One stream for all the data, or seven of at most 300000 plain bytes.
  for (std::size_t streamlength : {data.size(), std::size_t(300000)}) {
    std::string file = bzipped(data, streamlength);
    // False starts near the front, further in and 20 bytes before the end of the packed file.
    for (std::int64_t falsestart : {std::int64_t(1), std::int64_t(5000), static_cast<std::int64_t>(file.size()) - 20}) {
      for (int workers : {1, 4}) {
        SCOPED_TRACE(std::to_string(streamlength) + " " + std::to_string(falsestart) + " " + std::to_string(workers));
        run->tuning.bzip2.workers = workers;
        run->tuning.bzip2.falsestart = falsestart;
        writebytes(dir / "dump.bz2", file);
        ASSERT_TRUE(sourceopen(window.source, console, (dir / "dump.bz2").string(), run->tuning));
        EXPECT_TRUE(readall(window.source) == data);
        sourceclose(window.source);
      }
    }
  }
}

#ifndef _WIN32
// bzip2 through a pipe is decompressed on the workers from the bytes as they
// arrive, and gives the bytes of the file: many small streams (a job of many),
// a stream that spans jobs (a false start behind it) and streams larger than
// the bytes kept of the pipe, whatever the number of workers.
TEST(Source, Bzip2FromAPipeGivesTheBytesOfTheFile) {
  auto run = makerun();
  DumpWindow &window = run->window;
  Console &console = run->console;
  const std::string data = "INSERT INTO cur VALUES " + somedata(3 << 19);
  const std::string head = data.substr(0, 20000);
  struct Case {
    const char *what;
    const std::string &want;
    std::string file;
    std::int64_t falsestart;
    std::int64_t keptlimit;
  };
  const std::string small = bzipped(head, 3), large = bzipped(data, 400000);
  const Case cases[] = {
      {"one stream", data, bzipped(data, data.size()), -1, 0},
      {"one stream, little kept", data, bzipped(data, data.size()), -1, 70000},
      {"tiny streams", head, small, -1, 0},
      {"tiny streams, little kept", head, small, -1, 300},
      {"a stream spans jobs", data, large, static_cast<std::int64_t>(large.size() / 3), 0},
      {"false starts, little kept", data, large, 5000, 100000},
  };
  for (const Case &c : cases) {
    for (int workers : {1, 4}) {
      SCOPED_TRACE(std::string(c.what) + ", workers " + std::to_string(workers));
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      // The writer needs its own thread: a pipe holds only a limited number of bytes, so writing
      // the whole file before reading would block for good.
      std::thread writer([&c, fd = fds[1]] {
        // Pieces of odd sizes, as a network gives them.
        std::size_t at = 0, step = 1;
        while (at < c.file.size()) {
          std::size_t n = std::min(c.file.size() - at, step);
          if (write(fd, c.file.data() + at, n) != static_cast<ssize_t>(n)) break;
          at += n;
          // The sizes run 1, 8, 57, 400, 2801, 19608, 37254 and on, and never exceed 100003 bytes.
          step = step * 7 % 100003 + 1;
        }
        // Closing the only write end is what lets the reader see the end of the input; otherwise
        // readall would wait forever.
        close(fd);
      });
      run->tuning.bzip2 = BzipSettings{workers, c.falsestart, c.keptlimit};
      // Opens the pipe's read end by a path, so the source takes it like any file name.
      ASSERT_TRUE(sourceopen(window.source, console, "/dev/fd/" + std::to_string(fds[0]), run->tuning));
      EXPECT_TRUE(window.source.unpack.streaming);
      EXPECT_NE(window.source.unpack.bzip, nullptr);
      std::string all = readall(window.source);
      EXPECT_TRUE(all == c.want) << all.size() << " bytes instead of " << c.want.size();
      EXPECT_EQ(window.source.unpack.consumed, static_cast<std::int64_t>(c.file.size()));
      EXPECT_FALSE(window.source.failed);
      sourceclose(window.source);
      close(fds[0]);
      // The thread uses c by reference and must be finished before the next case. Destroying a
      // thread that is still joinable would end the program.
      writer.join();
    }
  }
  run->tuning.bzip2 = BzipSettings{};
}
#endif

// The plain file keeps its size, known from the start, and its progress.
TEST(Source, PlainDumpIsReadAsItIs) {
  auto run = makerun();
  DumpWindow &window = run->window;
  Console &console = run->console;
  TempDir dir;
  const std::string data = "-- x\nINSERT INTO cur VALUES (1,0,'a','b','');\n";
  writebytes(dir / "dump.sql", data);
  ASSERT_TRUE(sourceopen(window.source, console, (dir / "dump.sql").string(), run->tuning));
  EXPECT_EQ(window.source.unpack.packing, Packing::plain);
  EXPECT_FALSE(window.source.streamed);
  // Checked before the first read, where compressed input still reports unknownsize.
  EXPECT_EQ(window.source.size, static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(readall(window.source), data);
  sourceclose(window.source);
}

}  // namespace
