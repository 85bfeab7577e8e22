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

// What a walk over a window saw at each refill: where it began, how long it
// was, and every byte from the one behind to the end of the zeroed tail.
struct Refill {
  std::int64_t base, length, filled;
  std::string bytes;
  bool operator==(const Refill &) const = default;
};

// Walks the dump in steps, reaches and refills of random sizes (seeded by
// seed), the dump read ahead on a feeder or in place.
std::vector<Refill> walkrandom(Run &run, const std::string &name, std::int64_t span, bool ahead, unsigned seed,
                               std::int64_t farthest) {
  std::mt19937 random(seed);
  DumpWindow &window = run.window;
  EXPECT_TRUE(openwindow(run, name, span));
  ThreadBudget budget;
  budgetinit(budget, 4);
  if (ahead) windowreadahead(window, &budget);
  EXPECT_EQ(window.readingahead, ahead);
  std::vector<Refill> seen;
  std::int64_t lastbase = -1;
  while (!isexhausted(window)) {
    if (window.base != lastbase) {
      lastbase = window.base;
      auto from = reinterpret_cast<const char *>(here(window) - window.position);
      seen.push_back({window.base, window.length, window.filled,
                      std::string(from, static_cast<std::size_t>(window.filled + 1 + windowtail))});
    }
    switch (random() % 32) {
      case 0:
        // A run longer than the margin, as a scan that reaches for it.
        windowreach(window, static_cast<std::int64_t>(random() % static_cast<unsigned>(farthest)) + 1);
        break;
      case 1:
        // A text that begins here and does not end in the window.
        windowrefill(window);
        break;
      default:
        advance(window, std::min<std::int64_t>(static_cast<std::int64_t>(random() % 4000), std::max<std::int64_t>(steadybytes(window), 1)));
        refillcheck(window);
    }
  }
  EXPECT_FALSE(window.source.failed);
  sourceclose(window.source);
  EXPECT_EQ(budget.feeders, 0);
  return seen;
}

// The feeder reads the next bytes into the window's second buffer, which the
// refill swaps in behind the bytes it keeps: every refill gives what a refill
// in place gives, whether it keeps a few bytes, more than the room in front
// of the bytes read ahead (a long text), or comes at the dump's end.
TEST(WindowAhead, GivesTheRefillsOfReadsInPlace) {
  TempDir dir;
  std::mt19937 random(2026);
  std::string whole = "xINSERT";
  while (whole.size() < (std::size_t{6} << 20) + 4321) whole.push_back(static_cast<char>(random() % 255 + 1));
  struct Case {
    std::int64_t span, farthest;
    std::size_t size;
  };
  const Case cases[] = {{64, 60, 30000},
                        {4096, 5000, 300000},
                        {300000, 250000, whole.size()},
                        {std::int64_t{3} << 20, std::int64_t{5} << 19, whole.size()}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.span);
    std::string dump = whole.substr(0, c.size);
    writebytes(dir / "dump.sql", dump);
    auto run = makerun();
    std::string name = (dir / "dump.sql").string();
    std::vector<Refill> inplace = walkrandom(*run, name, c.span, false, 5, c.farthest);
    std::vector<Refill> ahead = walkrandom(*run, name, c.span, true, 5, c.farthest);
    EXPECT_GT(inplace.size(), std::size_t{3});
    ASSERT_EQ(ahead.size(), inplace.size());
    for (std::size_t i = 0; i < ahead.size(); ++i) {
      ASSERT_TRUE(ahead[i] == inplace[i]) << "refill " << i << " at " << inplace[i].base;
      const Refill &r = inplace[i];
      auto valid = static_cast<std::size_t>(r.filled + 1);
      ASSERT_TRUE(std::string_view(r.bytes).substr(0, valid) ==
                  std::string_view(dump).substr(static_cast<std::size_t>(r.base - 1), valid));
      ASSERT_EQ(r.bytes.find_first_not_of('\0', static_cast<std::size_t>(r.filled + 1)), std::string::npos);
    }
  }
}

}  // namespace
