// lexiform-tables as a user runs it: its commands, exit codes and messages,
// and that a failed run leaves the files it would write as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

// Tests run the tool as a child process inside a temporary folder of their own and judge it by its
// exit code, its joined output and the files it leaves there. Exit code 0 is expected for success,
// even with a warning, 1 for input that is missing or wrong, and 2 for a wrong command line.
// Within a test the order of runs matters, since a later one may read what an earlier one wrote.
const std::filesystem::path tool = LEXIFORM_TABLETOOL;
const std::filesystem::path tables = LEXIFORM_TABLES_DIR;

// Runs the tool with standard error joined to standard output.
RunResult runtool(const std::vector<std::string> &arguments, const TempDir &dir) {
  // With exec the tool takes the shell's place, so the exit code is its own. Single quotes keep
  // spaces in paths together, so no argument may hold a single quote itself.
  std::string command = "exec '" + tool.string() + "'";
  for (const std::string &a : arguments) command += " '" + a + "'";
  command += " 2>&1";
  return runprogram("/bin/sh", {"-c", command}, dir.path);
}

std::vector<std::string> filesin(const std::filesystem::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted to compare with lists written
  // in alphabetical order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TableTool, BuildsAPresetIntoAFolder) {
  TempDir dir;
  // The folder out does not exist yet, so the build has to create it.
  RunResult r = runtool({"build", (tables / "utf-8").string(), (dir / "out").string()}, dir);
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(filesin(dir / "out"), (std::vector<std::string>{"html.lxt", "htmlesc.lxt", "table.lxt", "utf8.lxt"}));
  EXPECT_EQ(std::filesystem::file_size(dir / "out" / "utf8.lxt") % 12, 0u);
}

TEST(TableTool, PrintsAndCompilesEveryKindBackToTheSameBytes) {
  TempDir dir;
  ASSERT_EQ(runtool({"build", (tables / "cp1252").string(), dir.path.string()}, dir).exitcode, 0);
  for (const char *name : {"utf8", "html", "table", "htmlesc"}) {
    std::string table = std::string(name) + ".lxt";
    RunResult printed = runtool({"print", table}, dir);
    ASSERT_EQ(printed.exitcode, 0) << printed.output;
    // The text is saved under the kind's name because the compile below passes no --kind.
    writebytes(dir / (std::string(name) + ".txt"), printed.output);
    RunResult compiled = runtool({"compile", std::string(name) + ".txt", "copy-" + table}, dir);
    ASSERT_EQ(compiled.exitcode, 0) << compiled.output;
    EXPECT_NE(compiled.output.find("copy-" + table + ": "), std::string::npos) << compiled.output;
    EXPECT_EQ(readbytes(dir / ("copy-" + table)), readbytes(dir / table)) << name;
  }
}

TEST(TableTool, ShowsTheUnknownCharactersThatARunAdded) {
  TempDir dir;
  std::filesystem::path converter = installconverter(dir);
  // Only U+00E4 gets a mapping here; the é and the dash in the dump are left for the converter to
  // add.
  writetables(dir.path, {mappingrecord(0xE4, "ae"), tagrecord("BR", " "), "STYLE\n", "amp;&\n"});
  writebytes(dir / "dump.sql", sqldump({record(1, "K\xC3\xA4se", "caf\xC3\xA9 \xE2\x80\x93 ok")}));
  ASSERT_EQ(runprogram(converter, {"dump.sql", "dict.txt"}, dir.path).exitcode, 0);
  RunResult r = runtool({"print", "utf8.lxt"}, dir);
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(r.output,
            "U+00E4 \"ae\"  # \xC3\xA4\n"
            "U+00E9 \"?\"  # \xC3\xA9\n"
            "U+2013 \"?\"  # \xE2\x80\x93\n");
}

TEST(TableTool, ReportsBadLinesAndLeavesTheTargetAlone) {
  TempDir dir;
  writebytes(dir / "html.txt", "BR \" \"\nBIG\nB> \"\"\n");
  writebytes(dir / "html.lxt", "old bytes");
  RunResult r = runtool({"compile", "html.txt", "html.lxt"}, dir);
  EXPECT_EQ(r.exitcode, 1);
  EXPECT_NE(r.output.find("html.txt:2: "), std::string::npos) << r.output;
  EXPECT_EQ(readbytes(dir / "html.lxt"), "old bytes");
  // The exact list also shows that no temporary file stays beside the target.
  EXPECT_EQ(filesin(dir.path), (std::vector<std::string>{"html.lxt", "html.txt"}));
}

TEST(TableTool, ABrokenPresetWritesNoneOfItsFiles) {
  TempDir dir;
  std::filesystem::copy(tables, dir / "tables", std::filesystem::copy_options::recursive);
  // Only one source of the preset is broken, so the build passes only if it finds the error before
  // it writes the files of the others.
  writebytes(dir / "tables" / "utf-8" / "table.txt", "STYLE\n\"open\n");
  std::filesystem::create_directories(dir / "out");
  // One target exists beforehand and the others do not, so the checks below catch both an
  // overwritten file and a newly created one.
  writebytes(dir / "out" / "utf8.lxt", "grown by a run");
  RunResult r = runtool({"build", (dir / "tables" / "utf-8").string(), (dir / "out").string()}, dir);
  EXPECT_EQ(r.exitcode, 1);
  EXPECT_NE(r.output.find("table.txt:2: a text without its closing double quote"), std::string::npos) << r.output;
  EXPECT_EQ(filesin(dir / "out"), (std::vector<std::string>{"utf8.lxt"}));
  EXPECT_EQ(readbytes(dir / "out" / "utf8.lxt"), "grown by a run");
}

TEST(TableTool, WarnsButCompiles) {
  TempDir dir;
  writebytes(dir / "html.txt", "B \"\"\nBR \" \"\n");
  RunResult r = runtool({"compile", "html.txt", "html.lxt"}, dir);
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_NE(r.output.find("html.txt:2: the tag BR never fits"), std::string::npos) << r.output;
  EXPECT_EQ(std::filesystem::file_size(dir / "html.lxt"), 64u);
}

TEST(TableTool, ResolvesEntitiesThroughAGivenMap) {
  TempDir dir;
  writebytes(dir / "utf8.lxt", mappingrecord(0xE4, "ae"));
  writebytes(dir / "entities.txt", "auml U+00E4\nuuml U+00FC\n");
  // Neither file name tells the kind, so it is given. The map knows U+00E4 but not U+00FC, hence
  // "ae" for auml and "?" for uuml.
  RunResult r = runtool({"compile", "--kind", "htmlesc", "--map", "utf8.lxt", "entities.txt", "esc.lxt"}, dir);
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(readbytes(dir / "esc.lxt"), "auml;ae\nuuml;?\n");
  // Here the target's name gives the kind. The utf8.lxt in the same folder is not picked up
  // without --map, and that counts as an input error, 1, not a usage error.
  r = runtool({"compile", "entities.txt", "htmlesc.lxt"}, dir);
  EXPECT_EQ(r.exitcode, 1);
  EXPECT_NE(r.output.find("entities.txt:1: U+00E4 needs a code-point table"), std::string::npos) << r.output;
}

TEST(TableTool, UsageErrors) {
  TempDir dir;
  // The file exists, so the cases naming it cannot fail for want of it.
  writebytes(dir / "x.lxt", "");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"print"},
      {"print", "x.lxt"},  // no kind in the name
      {"print", "--kind", "tags", "x.lxt"},
      {"print", "--kind"},
      {"print", "--verbose", "utf8.lxt"},
      {"compile", "utf8.txt"},
      {"build", "only-one"},
  };
  for (const auto &arguments : cases) {
    RunResult r = runtool(arguments, dir);
    EXPECT_EQ(r.exitcode, 2) << (arguments.empty() ? "" : arguments[0]) << r.output;
    EXPECT_NE(r.output.find("Usage:"), std::string::npos);
  }
  // This command line is well formed and only its file is missing, so the code is 1 and the
  // message names the file.
  RunResult missing = runtool({"print", "utf8.lxt"}, dir);
  EXPECT_EQ(missing.exitcode, 1);
  EXPECT_NE(missing.output.find("utf8.lxt: "), std::string::npos) << missing.output;
}

}  // namespace
