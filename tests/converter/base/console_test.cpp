// Status and progress texts on a terminal are paced: drawn at most about 20
// times a second, the ones a later text hides left out.  What the terminal
// shows in the end must be what drawing every text shows.
#include <gtest/gtest.h>

#include <random>

#include "converter/driver/run.h"
#include "tests/support/testsupport.h"

namespace {

#ifndef _WIN32
// A Windows console moves its cursor up through the console API, which a
// captured console has not; its picture is tested on a console of its own.

// What a terminal shows of the bytes: rows of cells and the cursor.  A
// character of two UTF-8 bytes takes one cell, of three or four two cells,
// any other byte one; a tab goes to the next multiple of 8.  Line ends
// return to column 1, as a terminal's output processing makes them.
struct Screen {
  std::vector<std::vector<std::string>> rows{1};
  std::size_t row = 0, column = 0;

  void put(std::string cell, std::size_t width) {
    std::vector<std::string> &line = rows[row];
    if (line.size() < column + width) line.resize(column + width, " ");
    line[column] = std::move(cell);
    for (std::size_t i = 1; i < width; ++i) line[column + i] = "";
    column += width;
  }
  void show(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      auto byte = static_cast<unsigned char>(bytes[at]);
      if (bytes.substr(at).starts_with("\x1b[A")) {
        if (row > 0) --row;
        at += 3;
      } else if (byte == '\r') {
        column = 0;
        ++at;
      } else if (byte == '\n') {
        column = 0;
        if (++row == rows.size()) rows.emplace_back();
        ++at;
      } else if (byte == '\t') {
        column = (column / 8 + 1) * 8;
        ++at;
      } else {
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
        if (at + length > bytes.size()) length = 1;
        for (std::size_t i = 1; i < length; ++i)
          if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) length = 1;
        put(std::string(bytes.substr(at, length)), length >= 3 ? 2 : 1);
        at += length;
      }
    }
  }
  std::string picture() const {
    std::string text;
    for (const auto &line : rows) {
      for (const std::string &cell : line) text += cell;
      text += "|\n";
    }
    return text + "cursor " + std::to_string(row) + "," + std::to_string(column);
  }
};

std::string pictureof(std::string_view bytes) {
  Screen screen;
  screen.show(bytes);
  return screen.picture();
}

// One step of console output as the phases make it.
struct Step {
  enum Kind { status, more, progress, line } kind;
  std::string text;
};

// The bytes of the steps, each text drawn (gap 0) or all of them paced with
// a gap no step reaches, so that every draw waits for the next line.
std::string outputof(const std::vector<Step> &steps, bool paced) {
  Console console;
  std::string out;
  console.capture = &out;
  console.terminal = true;
  if (paced) {
    console.drawgap = std::chrono::hours(1);
    console.drawn = std::chrono::steady_clock::now();
  }
  // As in a run, lines come first: at the window's top line the cursor
  // cannot go up, and the progress line would take the status line's place.
  conwrite(console, "Lexiform");
  conline(console);
  std::int32_t last = firstshownpercent;
  for (const Step &step : steps) {
    switch (step.kind) {
      case Step::status: constatus(console, step.text); break;
      case Step::more: constatusmore(console, step.text); break;
      case Step::progress: conprogress(console, last, std::stoi(step.text), step.text.substr(step.text.find('%'))); break;
      case Step::line:
        conwrite(console, step.text);
        conline(console);
        break;
    }
  }
  conflush(console);
  return out;
}

TEST(ConsolePacing, TheScreenEndsAsIfEveryTextWereDrawn) {
  using S = Step;
  const std::vector<std::pair<const char *, std::vector<Step>>> cases = {
      {"a shorter text leaves the longer one's end",
       {{S::status, "reading data... 12345 bytes"}, {S::status, "sorting"}, {S::status, "parsing"}}},
      {"a longer text of other bytes keeps its place",
       {{S::status, "formatting K\xC3\xA4se and more"}, {S::status, "short"}, {S::status, "x"}}},
      {"the cursor stays behind the last text",
       {{S::status, "a long text of plain ASCII"}, {S::status, "short"}, {S::line, "PANIC:  entry end"}}},
      {"text added at the cursor",
       {{S::status, "reading data... "}, {S::more, "123 bytes   "}, {S::status, "x"}, {S::more, "yz"}}},
      {"added text after a progress line",
       {{S::status, "a status text"}, {S::progress, "7% done   "}, {S::more, "more"}, {S::status, "ab"}}},
      {"progress lines and a status line below them",
       {{S::line, "loading..."},
        {S::status, "parsing for keyword...      "},
        {S::progress, "6% done   "},
        {S::status, "found keyword #1"},
        {S::progress, "7% done   "},
        {S::progress, "8% done   "},
        {S::status, "sorting"}}},
      {"a tab moves the cursor by more than its byte",
       {{S::status, "a\tb"}, {S::status, "abcdefgh"}, {S::status, "x"}}},
      {"wide characters",
       {{S::status, "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD"}, {S::status, "ab"}, {S::status, "abcdef"}}},
      {"a line ends the status line",
       {{S::status, "status"}, {S::line, ""}, {S::line, ""}, {S::line, "first conversion done!"}, {S::status, "|"},
        {S::progress, "50% done"}, {S::status, "/"}, {S::progress, "100% done"}, {S::status, "-"}, {S::line, ""}}},
  };
  for (const auto &[name, steps] : cases) {
    std::string drawn = outputof(steps, false), paced = outputof(steps, true);
    EXPECT_EQ(pictureof(paced), pictureof(drawn)) << name;
  }
}

TEST(ConsolePacing, RandomStepsEndInTheSamePicture) {
  const std::vector<std::string> texts = {
      "parsing for keyword..." + std::string(26, ' '), "found keyword #1234" + std::string(42, ' '),
      "  formatting data for #12345: " + titledisplay("Berlin"),
      "  formatting data for #12345: " + titledisplay("K\xC3\xA4se und Brot"),
      "  formatting data for #12345: " + titledisplay(std::string(20, 'x') + "\xE6\x9D\xB1\xE4\xBA\xAC"),
      "skipping: " + titledisplay("Archiv:Alt"), "sorting articles..." + std::string(49, ' '), "|", "/", "",
      "a\tb", "Tr\xC3...", "\xC2\x85x"};
  std::mt19937 random(2029);
  for (int round = 0; round < 1000; ++round) {
    std::vector<Step> steps;
    int percent = 5;
    for (int i = 0; i < 40; ++i) {
      int pick = static_cast<int>(random() % 20);
      if (pick < 12) {
        steps.push_back({Step::status, texts[random() % texts.size()]});
      } else if (pick < 14) {
        steps.push_back({Step::more, texts[random() % texts.size()].substr(0, random() % 12)});
      } else if (pick < 18) {
        percent += static_cast<int>(random() % 30);
        steps.push_back({Step::progress, std::to_string(percent) + (random() % 2 ? "% done" : "% done   ")});
      } else {
        steps.push_back({Step::line, random() % 2 ? "" : "ioresult?!"});
      }
    }
    std::string drawn = outputof(steps, false), paced = outputof(steps, true);
    ASSERT_EQ(pictureof(paced), pictureof(drawn)) << "round " << round;
    EXPECT_LE(paced.size(), drawn.size() * 2) << "round " << round;
  }
}
#endif

TableFiles plaintables() {
  TableFiles t;
  t.utf8 = mappingrecord(0xE4, "ae");
  t.html = tagrecord("BR", " ");
  return t;
}

struct Outcome {
  int code = -1;
  std::string console;
  std::int64_t handovers = 0;
};

Outcome runonterminal(const std::filesystem::path &dir, std::chrono::steady_clock::duration gap) {
  auto run = makerun();
  Outcome out;
  run->console.terminal = true;
  run->console.capture = &out.console;
  run->console.drawgap = gap;
  out.code = runlexiform(*run, {"lexiform", (dir / "dump.sql").string(), (dir / "dict.txt").string(), "split"},
                         dir.string() + "/");
  out.handovers = run->console.handovers;
  return out;
}

TEST(ConsolePacing, ARunOf30000EntriesDrawsAFewHundredTimes) {
  TempDir dir;
  writetables(dir.path, plaintables());
  std::vector<std::string> records;
  for (int i = 0; i < 30000; ++i) records.push_back(record(i + 1, "Titel " + std::to_string(i), "Text"));
  writebytes(dir / "dump.sql", sqldump(records));
  Outcome paced = runonterminal(dir.path, terminaldrawgap);
  ASSERT_EQ(paced.code, 0);
  EXPECT_LE(paced.handovers, 300) << paced.handovers;
#ifndef _WIN32
  // Each text drawn: four status texts a record, one an entry.
  Outcome drawn = runonterminal(dir.path, {});
  ASSERT_EQ(drawn.code, 0);
  EXPECT_GT(drawn.handovers, 100000);
  EXPECT_EQ(pictureof(paced.console), pictureof(drawn.console));
#endif
}

}  // namespace
