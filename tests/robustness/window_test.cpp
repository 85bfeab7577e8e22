// Reading through the window must never change a result: texts read with
// small spans, so that refills fall inside runs and right before patterns,
// give what one fill of the whole dump gives.  Also the regressions the
// fuzzers found.
#include <gtest/gtest.h>

#include "converter/driver/console.h"
#include "converter/dump/source.h"
#include "converter/dump/window.h"
#include "converter/markup/text.h"
#include "converter/tables/tables.h"
#include "tablefile/tablefile.h"
#include "tests/support/testsupport.h"

namespace {

// The text starts beyond the probe, which set-up reads whole: only then does
// a small span make the window refill inside the text.
constexpr std::int64_t textstart = 6 + probelength;

struct Converted {
  std::string text;
  std::int64_t end;  // dump offset where the conversion stopped
};

Converted convertwith(const std::filesystem::path &dump, std::int64_t span) {
  static std::string output;
  console.capture = &output;
  EXPECT_TRUE(sourceopen(dump.string()));
  window.span = span;
  window.quiet = true;
  windowsetup();
  while (offsetnow() < textstart) {
    advance(1);
    refillcheck();
  }
  textreset();
  bracedepth = 0;
  convertarticle();
  Converted result{std::string(textview()), offsetnow()};
  sourceclose();
  window.span = windowlength;
  return result;
}

struct Pattern {
  const char *what;
  std::string before, run, after;
  std::string expected;  // with a run of one byte
};

TEST(WindowReading, RunsEndingAtTheWindowsEdge) {
  settables({}, {}, {}, {});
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
      std::string run;
      for (std::size_t i = 0; i < length; ++i) run += p.run;
      auto file = dir / "dump.sql";
      writebytes(file, "INSERT" + std::string(probelength, '-') + p.before + run + p.after);
      Converted whole = convertwith(file, windowlength);
      if (length == 1) {
        EXPECT_EQ(whole.text, p.expected);
      }
      for (std::int64_t span : {64, 65, 100, 128}) {
        Converted windowed = convertwith(file, span);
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
  TempDir dir;
  auto file = dir / "dump.sql";
  std::string dump = "INSERT";
  for (std::size_t i = 0; dump.size() < 100000; ++i) dump += static_cast<char>('a' + i % 26);
  writebytes(file, dump);
  static std::string output;
  console.capture = &output;
  ASSERT_TRUE(sourceopen(file.string()));
  constexpr std::size_t kept = 30000;
  std::filesystem::resize_file(file, kept);
  window.span = 20000;
  window.quiet = true;
  windowsetup();
  std::size_t wrong = 0;
  while (!atend()) {
    auto offset = static_cast<std::size_t>(offsetnow());
    std::uint8_t want = offset < kept ? static_cast<std::uint8_t>(dump[offset]) : 0;
    if (cur() != want) ++wrong;
    advance(1);
    refillcheck();
  }
  sourceclose();
  window.span = windowlength;
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(source.failed);
}

// Found by the conversion fuzzer: a character below 0x20 has an empty text
// without a data pointer, which was handed to memcpy (undefined behaviour
// that the sanitizer build reports).
TEST(WindowReading, ControlCharactersGiveNothing) {
  settables({}, {}, {}, {});
  TempDir dir;
  auto file = dir / "dump.sql";
  writebytes(file, "INSERT" + std::string(probelength, '-') + "a\tb\x01\x1f" "c','");
  EXPECT_EQ(convertwith(file, windowlength).text, "abc");
}

// Found by the sanitizer suite: an empty table file handed a null pointer to
// memchr.
TEST(WindowReading, EmptyTableTextHasNoLines) {
  EXPECT_TRUE(splitlines({}).empty());
  EXPECT_TRUE(splitlines(std::span<const std::uint8_t>()).empty());
}

}  // namespace
