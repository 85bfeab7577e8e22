/*
 * Checks the window that moves over a dump: where it starts, what cur, behind and ahead give, and
 * when it is refilled. The window and its source are global, so a test opens a dump through
 * openwindow, steps with advance, and lets refillcheck or windowreach bring in more bytes. Small
 * spans force many refills in short dumps.
 */
#include <gtest/gtest.h>

#include <random>

#include "converter/dump/source.h"
#include "converter/dump/window.h"
#include "tests/support/testsupport.h"

namespace {

// Opens dump in a window of the given span.
void openwindow(const TempDir &dir, const std::string &dump, std::int64_t span) {
  // The span and quiet are set before windowsetup, since that call already searches for INSERT and
  // ends the process when there is none.
  writebytes(dir / "dump.sql", dump);
  ASSERT_TRUE(sourceopen((dir / "dump.sql").string()));
  window.span = span;
  window.quiet = true;
  windowsetup();
}

TEST(Window, StartsRightBehindTheFirstInsert) {
  TempDir dir;
  openwindow(dir, "INSERT INTO x VALUES (1);\n", windowlength);
  EXPECT_EQ(window.base, 1);
  EXPECT_EQ(window.length, 25);
  EXPECT_EQ(cur(), 'N');
  EXPECT_EQ(behind(), 'I');
  openwindow(dir, "-- insert INSERT and INSERT", windowlength);
  // The lowercase "insert" at offset 3 does not count. The first INSERT is at 10, so the window
  // starts on its N at 11.
  EXPECT_EQ(window.base, 11);
  EXPECT_EQ(ahead(4), 'T');
  EXPECT_EQ(ahead(5), ' ');
  EXPECT_EQ(ahead(50), 0);  // past the dump's end
  sourceclose();
}

TEST(Window, NoInsertInTheProbeStops) {
  TempDir dir;
  // The probe covers the first 10,000 bytes. Behind 9995 dashes INSERT would end at offset 10000,
  // one byte too far; behind 9994 it just fits.
  for (const std::string &dump : {std::string(""), std::string("INSER"), std::string(9995, '-') + "INSERT"}) {
    writebytes(dir / "dump.sql", dump);
    // The block runs in a child process, so its exit with code 100 does not end the test program.
    EXPECT_EXIT(
        {
          sourceopen((dir / "dump.sql").string());
          window.quiet = true;
          windowsetup();
        },
        testing::ExitedWithCode(100), "");
  }
  // The last complete six-byte stretch of the probe is still searched.
  openwindow(dir, std::string(9994, '-') + "INSERT", windowlength);
  EXPECT_EQ(window.base, 9995);
  sourceclose();
}

// Walks every byte of a dump through many refills: the current byte, the
// look-ahead up to the margin and the look-behind are always the dump's.
TEST(Window, WalksAnyDumpThroughRefills) {
  std::mt19937 random(7);
  for (std::int64_t span : {64, 100, 257, 4096}) {
    SCOPED_TRACE(span);
    TempDir dir;
    std::string dump = "xINSERT";
    // The bytes run from 1 to 255 and are never 0, so a 0 from ahead can only mean the dump's end.
    for (int i = 0; i < 20000; ++i) dump.push_back(static_cast<char>(random() % 255 + 1));
    openwindow(dir, dump, span);
    std::int64_t refills = 0, lastbase = window.base;
    for (std::size_t offset = 2; offset < dump.size(); ++offset) {
      ASSERT_EQ(offsetnow(), static_cast<std::int64_t>(offset));
      ASSERT_EQ(cur(), static_cast<std::uint8_t>(dump[offset]));
      ASSERT_EQ(behind(), static_cast<std::uint8_t>(dump[offset - 1]));
      for (std::int64_t k = 1; k <= refillmargin; ++k) {
        std::size_t at = offset + static_cast<std::size_t>(k);
        ASSERT_EQ(ahead(k), at < dump.size() ? static_cast<std::uint8_t>(dump[at]) : 0) << offset << "+" << k;
      }
      ASSERT_EQ(atend(), offset + 1 >= dump.size());
      // The current byte counts as read, so the last byte of the dump gives 100.
      ASSERT_EQ(windowpercent(), static_cast<std::int32_t>(static_cast<long double>(offset + 1) / dump.size() * 100.0L));
      advance(1);
      refillcheck();
      if (window.base != lastbase) {
        ++refills;
        lastbase = window.base;
        EXPECT_EQ(window.position, 1);
        EXPECT_EQ(window.length, std::min<std::int64_t>(span, static_cast<std::int64_t>(dump.size()) - window.base));
      }
    }
    EXPECT_TRUE(exhausted());
    // A loose lower bound: the dump has 20,007 bytes, so a span of 4096 needs more than 4 - 2
    // refills, that is at least 3.
    EXPECT_GT(refills, static_cast<std::int64_t>(dump.size()) / span - 2);
    EXPECT_FALSE(source.failed);
    sourceclose();
  }
}

TEST(Window, RunsReachPastTheWindow) {
  TempDir dir;
  std::string dump = "INSERT" + std::string(1000, '[') + "x";
  openwindow(dir, dump, 64);
  // From the N, five bytes on is the first bracket, so 999 of the 1000 are still ahead.
  advance(5);
  std::int64_t run = 0;
  for (;;) {
    // The run is far longer than the span of 64 and refillcheck is not called here, so windowreach
    // has to make the next byte available before ahead reads it.
    windowreach(1);
    if (ahead(1) != '[') break;
    advance(1);
    ++run;
  }
  EXPECT_EQ(run, 999);
  EXPECT_EQ(ahead(1), 'x');
  sourceclose();
}

TEST(Window, NoRefillInTheLastWindow) {
  TempDir dir;
  std::string dump = "INSERT" + std::string(200, 'a');
  openwindow(dir, dump, 1000);
  std::int64_t base = window.base;
  while (!exhausted()) {
    advance(1);
    refillcheck();
  }
  EXPECT_EQ(window.base, base);
  EXPECT_TRUE(atend());  // on the dump's last byte
  EXPECT_EQ(cur(), 'a');
  EXPECT_EQ(ahead(1), 0);
  sourceclose();
}

}  // namespace
