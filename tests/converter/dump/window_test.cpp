#include <gtest/gtest.h>

#include <random>

#include "converter/driver/run.h"
#include "converter/dump/source.h"
#include "converter/dump/window.h"
#include "tests/support/conversion.h"
#include "tests/support/testsupport.h"

namespace {

// Opens dump in a window of the given span.
void openwindow(Run &run, const TempDir &dir, const std::string &dump, std::int64_t span) {
  writebytes(dir / "dump.sql", dump);
  ASSERT_TRUE(openwindow(run, (dir / "dump.sql").string(), span));
}

TEST(Window, StartsRightBehindTheFirstInsert) {
  auto run = makerun();
  DumpWindow &window = run->window;
  TempDir dir;
  openwindow(*run, dir, "INSERT INTO x VALUES (1);\n", windowlength);
  EXPECT_EQ(window.base, 1);
  EXPECT_EQ(window.length, 25);
  EXPECT_EQ(cur(window), 'N');
  EXPECT_EQ(behind(window), 'I');
  openwindow(*run, dir, "-- insert INSERT and INSERT", windowlength);
  EXPECT_EQ(window.base, 11);
  EXPECT_EQ(ahead(window, 4), 'T');
  EXPECT_EQ(ahead(window, 5), ' ');
  EXPECT_EQ(ahead(window, 50), 0);  // past the dump's end
  sourceclose(window.source);
}

TEST(Window, NoInsertInTheProbeStops) {
  auto run = makerun();
  DumpWindow &window = run->window;
  Console &console = run->console;
  TempDir dir;
  for (const std::string &dump : {std::string(""), std::string("INSER"), std::string(9995, '-') + "INSERT"}) {
    writebytes(dir / "dump.sql", dump);
    ASSERT_TRUE(sourceopen(window.source, console, (dir / "dump.sql").string(), run->tuning));
    window.quiet = true;
    EXPECT_FALSE(windowsetup(window, run->tuning));
    EXPECT_FALSE(isfailure(window.source.error));
    sourceclose(window.source);
  }
  // The last complete six-byte stretch of the probe is still searched.
  openwindow(*run, dir, std::string(9994, '-') + "INSERT", windowlength);
  EXPECT_EQ(window.base, 9995);
  sourceclose(window.source);
}

// Walks every byte of a dump through many refills: the current byte, the
// look-ahead up to the margin and the look-behind are always the dump's.
TEST(Window, WalksAnyDumpThroughRefills) {
  auto run = makerun();
  DumpWindow &window = run->window;
  std::mt19937 random(7);
  for (std::int64_t span : {64, 100, 257, 4096}) {
    SCOPED_TRACE(span);
    TempDir dir;
    std::string dump = "xINSERT";
    for (int i = 0; i < 20000; ++i) dump.push_back(static_cast<char>(random() % 255 + 1));
    openwindow(*run, dir, dump, span);
    std::int64_t refills = 0, lastbase = window.base;
    for (std::size_t offset = 2; offset < dump.size(); ++offset) {
      ASSERT_EQ(offsetnow(window), static_cast<std::int64_t>(offset));
      ASSERT_EQ(cur(window), static_cast<std::uint8_t>(dump[offset]));
      ASSERT_EQ(behind(window), static_cast<std::uint8_t>(dump[offset - 1]));
      for (std::int64_t k = 1; k <= refillmargin; ++k) {
        std::size_t at = offset + static_cast<std::size_t>(k);
        ASSERT_EQ(ahead(window, k), at < dump.size() ? static_cast<std::uint8_t>(dump[at]) : 0) << offset << "+" << k;
      }
      ASSERT_EQ(isatend(window), offset + 1 >= dump.size());
      ASSERT_EQ(windowpercent(window), static_cast<std::int32_t>(static_cast<long double>(offset + 1) / dump.size() * 100.0L));
      advance(window, 1);
      refillcheck(window);
      if (window.base != lastbase) {
        ++refills;
        lastbase = window.base;
        EXPECT_EQ(window.position, 1);
        EXPECT_EQ(window.length, std::min<std::int64_t>(span, static_cast<std::int64_t>(dump.size()) - window.base));
      }
    }
    EXPECT_TRUE(isexhausted(window));
    EXPECT_GT(refills, static_cast<std::int64_t>(dump.size()) / span - 2);
    EXPECT_FALSE(window.source.failed);
    sourceclose(window.source);
  }
}

TEST(Window, RunsReachPastTheWindow) {
  auto run = makerun();
  DumpWindow &window = run->window;
  TempDir dir;
  std::string dump = "INSERT" + std::string(1000, '[') + "x";
  openwindow(*run, dir, dump, 64);
  advance(window, 5);
  std::int64_t runlength = 0;
  for (;;) {
    windowreach(window, 1);
    if (ahead(window, 1) != '[') break;
    advance(window, 1);
    ++runlength;
  }
  EXPECT_EQ(runlength, 999);
  EXPECT_EQ(ahead(window, 1), 'x');
  sourceclose(window.source);
}

// The run's Tuning reaches the window it sets up: without it every test that
// compares the steady skips with bytewise scans, or small windows with the
// full one, would compare a run with itself.  A span in memory goes by the
// defaults.
TEST(Window, SetUpWithTheRunsTuning) {
  auto run = makerun();
  DumpWindow &window = run->window;
  TempDir dir;
  const std::string dump = "INSERT" + std::string(500, 'a');
  openwindow(*run, dir, dump, windowlength);
  EXPECT_EQ(window.length, 505);  // all but the "I"
  EXPECT_GT(steadybytes(window), 0);
  run->tuning.bytewise = true;
  openwindow(*run, dir, dump, 200);
  EXPECT_EQ(window.length, 200);
  EXPECT_EQ(steadybytes(window), 0);
  ByteWindow span;
  spanat(span, dump, 0);
  EXPECT_GT(steadybytes(span), 0);
  sourceclose(window.source);
}

TEST(Window, NoRefillInTheLastWindow) {
  auto run = makerun();
  DumpWindow &window = run->window;
  TempDir dir;
  std::string dump = "INSERT" + std::string(200, 'a');
  openwindow(*run, dir, dump, 1000);
  std::int64_t base = window.base;
  while (!isexhausted(window)) {
    advance(window, 1);
    refillcheck(window);
  }
  EXPECT_EQ(window.base, base);
  EXPECT_TRUE(isatend(window));  // on the dump's last byte
  EXPECT_EQ(cur(window), 'a');
  EXPECT_EQ(ahead(window, 1), 0);
  sourceclose(window.source);
}

}  // namespace
