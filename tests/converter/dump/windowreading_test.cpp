// Reading through the window must never change a result: texts read with
// small spans, so that refills fall inside runs and right before patterns,
// give what one fill of the whole dump gives.  Also the regressions the
// fuzzers found.
#include <gtest/gtest.h>

#include "converter/driver/run.h"
#include "converter/base/console.h"
#include "converter/dump/source.h"
#include "converter/dump/window.h"
#include "converter/markup/text.h"
#include "converter/tables/tables.h"
#include "tablefile/tablefile.h"
#include "tests/support/conversion.h"
#include "tests/support/testsupport.h"

namespace {

// The text starts beyond the probe, which set-up reads whole: only then does
// a small span make the window refill inside the text.
constexpr std::int64_t textstart = 6 + probelength;

struct Result {
  std::string text;
  std::int64_t end;  // dump offset where the conversion stopped
};

Result convertwith(Run &run, const std::filesystem::path &dump, std::int64_t span) {
  std::string output;
  run.console.capture = &output;
  EXPECT_TRUE(openwindow(run, dump.string(), span));
  moveto(run.window, textstart);
  Converted got = convertnow(run, 0, false);
  sourceclose(run.window.source);
  run.console.capture = nullptr;
  return {got.text, got.stop};
}

struct Pattern {
  const char *what;
  std::string before, run, after;
  std::string expected;  // with a run of one byte
};

TEST(WindowReading, RunsEndingAtTheWindowsEdge) {
  auto run = makerun();
  Tables &tables = run->tables;
  settables(tables, {}, {}, {}, {});
  TempDir dir;
  const std::vector<Pattern> patterns = {
      // Fault: the end marker right after a run was tested before the window
      // was refilled, so its last bytes read as 0 and it was missed.
      {"blanks before the end marker", "a", " ", "','x", "a "},
      {"[ before the end marker", "a", "[", "','x", "a["},
      {"] before the end marker", "a", "]", "','x", "a]"},
      // Fault: after the blanks of a line break the next pair was tested the
      // same way, so a second line break became a second marker.
      {"blanks between two line breaks", "a\\n", " ", "\\nb','", "a \\ b"},
      {"blanks between \\r and \\n", "a\\r", " ", "\\n\\r b','", "a \\ b"},
      {"blanks before an entity", "a", " ", "&amp;','", "a &amp;"},
  };
  for (const Pattern &p : patterns) {
    for (std::size_t length = 1; length <= 140; ++length) {
      SCOPED_TRACE(std::string(p.what) + ", run of " + std::to_string(length));
      std::string repeated;
      for (std::size_t i = 0; i < length; ++i) repeated += p.run;
      auto file = dir / "dump.sql";
      writebytes(file, "INSERT" + std::string(probelength, '-') + p.before + repeated + p.after);
      Result whole = convertwith(*run, file, windowlength);
      if (length == 1) {
        EXPECT_EQ(whole.text, p.expected);
      }
      for (std::int64_t span : {64, 65, 100, 128}) {
        Result windowed = convertwith(*run, file, span);
        EXPECT_EQ(windowed.text, whole.text) << "span " << span;
        EXPECT_EQ(windowed.end, whole.end) << "span " << span;
      }
    }
  }
}

// A dump that ends before the size it had when it was opened (cut while the
// run reads it, or a read error) is a read failure, reported after the pass.
// Until then the bytes it no longer has read as 0, never as bytes of an
// earlier fill.
TEST(WindowReading, DumpThatShrinksWhileReadReadsZeros) {
  auto run = makerun();
  DumpWindow &window = run->window;
  Console &console = run->console;
  TempDir dir;
  auto file = dir / "dump.sql";
  std::string dump = "INSERT";
  for (std::size_t i = 0; dump.size() < 100000; ++i) dump += static_cast<char>('a' + i % 26);
  writebytes(file, dump);
  static std::string output;
  console.capture = &output;
  ASSERT_TRUE(sourceopen(window.source, console, file.string(), run->tuning));
  constexpr std::size_t kept = 30000;
  std::filesystem::resize_file(file, kept);
  run->tuning.span = 20000;
  window.quiet = true;
  windowsetup(window, run->tuning);
  std::size_t wrong = 0;
  while (!isatend(window)) {
    auto offset = static_cast<std::size_t>(offsetnow(window));
    std::uint8_t want = offset < kept ? static_cast<std::uint8_t>(dump[offset]) : 0;
    if (cur(window) != want) ++wrong;
    advance(window, 1);
    refillcheck(window);
  }
  sourceclose(window.source);
  run->tuning.span = windowlength;
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(window.source.failed);
}

// Found by the conversion fuzzer: a character below 0x20 has an empty text
// without a data pointer, which was handed to memcpy (undefined behaviour
// that the sanitizer build reports).
TEST(WindowReading, ControlCharactersGiveNothing) {
  auto run = makerun();
  Tables &tables = run->tables;
  settables(tables, {}, {}, {}, {});
  TempDir dir;
  auto file = dir / "dump.sql";
  writebytes(file, "INSERT" + std::string(probelength, '-') + "a\tb\x01\x1f" "c','");
  EXPECT_EQ(convertwith(*run, file, windowlength).text, "abc");
}

// Found by the sanitizer suite: an empty table file handed a null pointer to
// memchr.
TEST(WindowReading, EmptyTableTextHasNoLines) {
  EXPECT_TRUE(splitlines({}).empty());
  EXPECT_TRUE(splitlines(std::span<const std::uint8_t>()).empty());
}

}  // namespace
