/*
 * Pins the exact results of the small helpers around a conversion, each called directly and with
 * no dump read. Names, options, titles and percentages are checked as plain values of their
 * arguments. The console test needs a run, because what is printed depends on the terminal flag
 * and on the percentage shown before.
 */
#include <gtest/gtest.h>

#include "converter/base/console.h"
#include "converter/driver/run.h"

namespace {

TEST(Driver, DictionaryNames) {
  struct Case {
    std::string argument;
    bool split;
    std::string name;
    std::int64_t marker;
  };
  // A split name gets _a-i before the first dot of its last path component, or at that component's
  // start if it has no dot. The marker is the zero-based offset of the hyphen: in dict_a-i.txt the
  // underscore is at 4, the hyphen at 6. Without split it is 0.
  const std::vector<Case> cases = {
      {"dict.txt", false, "dict.txt", 0},
      {"dict.txt", true, "dict_a-i.txt", 6},
      {"my.dict.txt", true, "my_a-i.dict.txt", 4},
      {"dict", true, "_a-idict", 2},
      {"dict.v2.txt", true, "dict_a-i.v2.txt", 6},
      {".hidden", true, "_a-i.hidden", 2},
      // A dot in a folder's name is no dot of the file's name.
      {"old.files/dict.txt", true, "old.files/dict_a-i.txt", 16},
      {"out.d/dict", true, "out.d/_a-idict", 8},
      {"./dict.txt", true, "./dict_a-i.txt", 8},
      {"../out/dict.txt", true, "../out/dict_a-i.txt", 13},
      {"/home/john.doe/dict", true, "/home/john.doe/_a-idict", 17},
      {"dir/.hidden", true, "dir/_a-i.hidden", 6},
#ifdef _WIN32
      {"C:\\Users\\john.doe\\Documents\\dict.txt", true, "C:\\Users\\john.doe\\Documents\\dict_a-i.txt", 34},
      {".\\dict.txt", true, ".\\dict_a-i.txt", 8},
      {"..\\out\\dict.txt", true, "..\\out\\dict_a-i.txt", 13},
      {"old.files\\dict", true, "old.files\\_a-idict", 12},
      {"a.b/c.d\\dict", true, "a.b/c.d\\_a-idict", 10},
      {"C:dict.txt", true, "C:dict_a-i.txt", 8},
      {"C:dict", true, "C:_a-idict", 4},
#else
      // A backslash is a byte of the name here.
      {".\\dict.txt", true, "_a-i.\\dict.txt", 2},
      {"C:dict", true, "_a-iC:dict", 2},
#endif
  };
  for (const Case &c : cases) {
    std::string name;
    std::int64_t marker = -1;
    dictionaryname(c.argument, c.split, name, marker);
    EXPECT_EQ(name, c.name) << c.argument;
    EXPECT_EQ(marker, c.marker) << c.argument;
    if (c.split) {
      EXPECT_EQ(name.substr(static_cast<std::size_t>(marker - 2), 4), "_a-i");
    }
  }
}

TEST(Driver, OptionsAreJoinedUpperCasedAndCut) {
  struct Case {
    std::vector<std::string> arguments;
    bool quiet, split;
  };
  // Arguments from the fourth on are joined with nothing between them, so "qui" and "et" make
  // QUIET.
  const Case cases[] = {
      // The joined options keep 255 bytes: all of the word, then only "QUIE" of it.
      {{"prog", "w", "d", std::string(250, 'x'), "quiet"}, true, false},
      {{"prog", "w", "d", std::string(251, 'x'), "quiet"}, false, false},
      {{"p", "w", "d", "qui", "et", "-SpLiT"}, true, true},
      // Neither the wiki-file nor the dic-file is an option, whatever its name.
      {{"p", "split", "quiet"}, false, false},
      {{"p", "w", "quiet.txt"}, false, false},
      {{"p", "w", "my-split.txt", "x"}, false, false},
      {{"p", "w", std::string(250, 'x'), "quiet"}, true, false},
  };
  for (const Case &c : cases) {
    Options o = findoptions(c.arguments);
    EXPECT_EQ(o.quiet, c.quiet) << c.arguments.size() << " arguments, the third " << c.arguments[2];
    EXPECT_EQ(o.split, c.split) << c.arguments.size() << " arguments, the third " << c.arguments[2];
  }
}

TEST(Console, TitleDisplayIsFortyBytes) {
  // At most 35 bytes of the title, three dots, then blanks up to 40: 6 + 3 + 31 for Berlin, 35 + 3
  // + 2 for the long title.
  EXPECT_EQ(titledisplay("Berlin"), "Berlin..." + std::string(31, ' '));
  EXPECT_EQ(titledisplay(std::string(50, 'x')), std::string(35, 'x') + "...  ");
  EXPECT_EQ(titledisplay(""), "..." + std::string(37, ' '));
}

TEST(Console, PercentagesTruncateInExtendedPrecision) {
  EXPECT_EQ(percentof(1, 20), 5);
  EXPECT_EQ(percentof(1, 1000), 0);
  EXPECT_EQ(percentof(999, 1000), 99);
  EXPECT_EQ(percentof(1000, 1000), 100);
  EXPECT_EQ(percentof(1, 3), 33);
  EXPECT_EQ(percentof(2, 3), 66);
  EXPECT_EQ(percentof(7, 100), 7);
  // In double precision 29 / 100 * 100 comes out just below 29 and would truncate to 28.
  EXPECT_EQ(percentof(29, 100), 29);
  EXPECT_EQ(percentof(5000000000LL, 10000000000LL), 50);
}

TEST(Console, ProgressOnlyWhenThePercentageChanges) {
  auto run = makerun();
  Console &console = run->console;
  std::string out;
  console.capture = &out;
  console.terminal = false;
  std::int32_t last = firstshownpercent;
  // Both calls with 5 print nothing from this start value, and the second 7 is dropped as
  // unchanged.
  for (int p : {5, 5, 7, 7, 8}) conprogress(console, last, p, "% done");
  constatus(console, "not shown on a pipe");
  conflush(console);
  EXPECT_EQ(out, "7% done\n8% done\n");
  out.clear();
  console.terminal = true;
  conprogress(console, last, 9, "% done   ");
  constatus(console, "status");
  conflush(console);
#ifdef _WIN32
  // The console API moves the cursor up; CR takes it to column 1.
  EXPECT_EQ(out, "9% done   \r\n\rstatus");
#else
  // Cursor up, then CR, so that the new percentage overwrites the line above; the status follows a
  // CR and gets no line end.
  EXPECT_EQ(out, "\x1b[A\r9% done   \n\rstatus");
#endif
  // out is declared after run and so is destroyed first; the console must not keep pointing to it.
  console.capture = nullptr;
  console.terminal = false;
}

}  // namespace
