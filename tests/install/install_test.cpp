// The programs as an install lays them out: the converter in bin/ finds its
// tables in share/lexiform/ and keeps utf8.lxt in the user's data folder;
// the Debian packages hold what they should; the manual pages and the
// desktop entry read without warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// Gives bare names, folders included, without going into subfolders. The set makes comparisons
// independent of the order in which the file system lists entries.
std::set<std::string> namesin(const fs::path &folder) {
  std::set<std::string> names;
  for (const fs::directory_entry &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

std::set<std::string> programs() {
  std::set<std::string> names{"lexiform", "lexiform-tables"};
  if (LEXIFORM_WITH_EDITOR) names.insert("lexiform-editor");
  return names;
}

// Installs the build under /usr into dest, as make install does with DESTDIR.
void install(const fs::path &dest, const fs::path &work) {
  // CMake puts DESTDIR in front of the prefix, so /usr/bin ends up as dest/usr/bin and the real
  // /usr is left alone.
  RunOptions options;
  options.environment = {"DESTDIR=" + dest.string()};
  RunResult r = runprogram(LEXIFORM_CMAKE, {"--install", LEXIFORM_BUILD_DIR, "--prefix", "/usr"}, work, options);
  // A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  ASSERT_EQ(r.exitcode, 0) << r.output;
}

TEST(Installed, ConverterReadsSharedTablesAndKeepsTheUsersCodePointTable) {
  TempDir dir;
  fs::path dest = dir / "dest";
  ASSERT_NO_FATAL_FAILURE(install(dest, dir.path));
  fs::path bin = dest / "usr" / "bin";
  fs::path shared = dest / "usr" / "share" / "lexiform";
  EXPECT_EQ(namesin(bin), programs());
  for (const char *table : {"utf8.lxt", "html.lxt", "table.lxt", "htmlesc.lxt", "names.lxt"})
    EXPECT_TRUE(fileexists(shared / table)) << table;
  for (const char *preset : {"utf-8", "cp1252", "shift_jis", "ascii"})
    EXPECT_EQ(namesin(shared / "tables" / preset),
              (std::set<std::string>{"utf8.lxt", "html.lxt", "table.lxt", "htmlesc.lxt"}))
        << preset;

  // A small shared table, so that the run meets a character it lacks.
  const std::string sharedmap = mappingrecord(0xE4, "ae");
  // Replaces the installed table with one that knows only 0xE4, so in the dump below the 0xE9 of
  // "Café" is the one character without a mapping.
  writebytes(shared / "utf8.lxt", sharedmap);
  writebytes(dir / "dump.sql", sqldump({record(1, "K\xC3\xA4se", "Caf\xC3\xA9 und B\xC3\xA4r")}));
  // Neither folder is created here. The first run has to make data itself, and home must still be
  // absent after it, which shows that HOME goes unused while XDG_DATA_HOME is set.
  fs::path data = dir / "data", home = dir / "home";
  fs::path usercopy = data / "lexiform" / "utf8.lxt";
  RunOptions options;
  options.environment = {"XDG_DATA_HOME=" + data.string(), "HOME=" + home.string()};
  // Taken after the small table is written and before the first run, so that any file a run adds
  // to the shared folder shows up as a difference.
  const std::set<std::string> sharedfiles = namesin(shared);

  RunResult r = runprogram(bin / "lexiform", {"dump.sql", "d.txt"}, dir.path, options);
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_NE(r.output.find("\ntables from " + shared.string() + "/\nutf8.lxt kept in " + (data / "lexiform").string() +
                          "/\n\nloading character tables...\n"),
            std::string::npos)
      << r.output;
  // Both 0xE4 become "ae" from the shared table, and the unknown 0xE9 becomes "?".
  EXPECT_EQ(readbytes(dir / "d.txt"), "Kaese /// Caf? und Baer\r\n");
  // The user's copy is the shared table followed by a record for the character that was met, while
  // the shared table itself keeps its bytes.
  EXPECT_EQ(readbytes(usercopy), sharedmap + mappingrecord(0xE9, "?"));
  EXPECT_EQ(readbytes(shared / "utf8.lxt"), sharedmap);
  EXPECT_EQ(namesin(shared), sharedfiles);
  EXPECT_EQ(namesin(bin), programs());  // nothing beside the programs
  EXPECT_FALSE(fileexists(home));

  // The user's copy is what the next run reads.
  writebytes(usercopy, sharedmap + mappingrecord(0xE9, "e"));
  r = runprogram(bin / "lexiform", {"dump.sql", "d.txt"}, dir.path, options);
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(readbytes(dir / "d.txt"), "Kaese /// Cafe und Baer\r\n");
  // With 0xE9 mapped to "e" no character is lacking, so this run leaves the copy as it was.
  EXPECT_EQ(readbytes(usercopy), sharedmap + mappingrecord(0xE9, "e"));

  // Without XDG_DATA_HOME the copy is kept under HOME.
  options.environment = {"XDG_DATA_HOME=", "HOME=" + home.string()};
  // An empty XDG_DATA_HOME has to count as unset. The copy under HOME starts afresh from the
  // shared table, so 0xE9 is "?" again and not the "e" of the copy under data.
  r = runprogram(bin / "lexiform", {"dump.sql", "d.txt"}, dir.path, options);
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(readbytes(home / ".local" / "share" / "lexiform" / "utf8.lxt"), sharedmap + mappingrecord(0xE9, "?"));
  EXPECT_EQ(namesin(bin), programs());
}

// The lines of a package's file list (dpkg-deb -c), files only.
std::vector<std::string> packagefiles(const fs::path &deb) {
  RunResult r = runprogram(LEXIFORM_DPKG_DEB, {"-c", deb.string()}, deb.parent_path());
  std::vector<std::string> files;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    // A listing line has mode, owner, size and date before the path, which starts at "./".
    // Dropping the dot turns "./usr/bin/lexiform" into "/usr/bin/lexiform"; names ending in a
    // slash are folders. A line without "./" would make substr throw.
    std::string name = line.substr(line.find("./"));
    if (name.back() != '/') files.push_back(name.substr(1));
  }
  // Callers compare the result with a vector, so their expected list has to be in the same sorted
  // order.
  std::sort(files.begin(), files.end());
  return files;
}

std::string field(const fs::path &deb, const char *name) {
  // The output is returned as printed, line end included, so callers search in it and don't
  // compare it whole.
  return runprogram(LEXIFORM_DPKG_DEB, {"-f", deb.string(), name}, deb.parent_path()).output;
}

TEST(Installed, DebianPackagesHoldTheirFiles) {
  // Both tools are needed; if either path is empty the test is skipped and doesn't fail.
  if (std::string(LEXIFORM_DPKG_DEB).empty() || std::string(LEXIFORM_DPKG_SHLIBDEPS).empty())
    GTEST_SKIP() << "no dpkg-deb or dpkg-shlibdeps (Debian's dpkg-dev)";
  TempDir dir;
  RunOptions options;
  options.environment = {"DEB_COMPRESS=none"};  // the contents are what counts here
  RunResult r = runprogram("/bin/sh", {LEXIFORM_SOURCE_DIR "/scripts/deb.sh", "pack", LEXIFORM_BUILD_DIR, dir.path.string()},
                           dir.path, options);
  ASSERT_EQ(r.exitcode, 0) << r.output;
  // lexiform_0.07_amd64.deb, or the name of another architecture.
  std::string arch;
  // The prefix is 14 characters and ".deb" another 4, hence the 18: lexiform_0.07_amd64.deb has
  // 23, so 5 characters from position 14 give "amd64". The editor's package starts with
  // "lexiform-editor" and doesn't match. With no match arch stays empty, and the file name built
  // from it below finds no package.
  for (const std::string &name : namesin(dir.path))
    if (name.rfind("lexiform_0.07_", 0) == 0 && name.size() > 18) arch = name.substr(14, name.size() - 18);

  std::vector<std::string> expected = {
      "/usr/bin/lexiform",
      "/usr/bin/lexiform-tables",
      "/usr/share/doc/lexiform/README.md",
      "/usr/share/doc/lexiform/changelog.gz",
      "/usr/share/doc/lexiform/copyright",
      "/usr/share/lintian/overrides/lexiform",
      "/usr/share/man/man1/lexiform-tables.1.gz",
      "/usr/share/man/man1/lexiform.1.gz",
  };
  // Every table the build puts beside the programs, and every preset.
  for (const fs::directory_entry &e : fs::directory_iterator(LEXIFORM_BIN_DIR))
    if (e.path().extension() == ".lxt") expected.push_back("/usr/share/lexiform/" + e.path().filename().string());
  // Four presets with four tables each add 16 files.
  for (const char *preset : {"utf-8", "cp1252", "shift_jis", "ascii"})
    for (const char *table : {"utf8.lxt", "html.lxt", "table.lxt", "htmlesc.lxt"})
      expected.push_back(std::string("/usr/share/lexiform/tables/") + preset + "/" + table);
  std::sort(expected.begin(), expected.end());
  fs::path converter = dir / ("lexiform_0.07_" + arch + ".deb");
  // Compares the whole list, so a file too many fails just as a missing one does. A new installed
  // file has to be added to the expected list too.
  EXPECT_EQ(packagefiles(converter), expected);
  std::string depends = field(converter, "Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  EXPECT_EQ(depends.find("qt6"), std::string::npos) << depends;  // the converter never pulls in Qt

  fs::path editor = dir / ("lexiform-editor_0.07_" + arch + ".deb");
  // Checks both ways: a build without the editor must not leave an editor package behind.
  EXPECT_EQ(fileexists(editor), LEXIFORM_WITH_EDITOR);
  if (LEXIFORM_WITH_EDITOR) {
    // This list is not sorted in code, so its entries must be written in sorted order to match
    // packagefiles.
    EXPECT_EQ(packagefiles(editor), (std::vector<std::string>{
                                        "/usr/bin/lexiform-editor",
                                        "/usr/share/applications/lexiform-editor.desktop",
                                        "/usr/share/doc/lexiform-editor/changelog.gz",
                                        "/usr/share/doc/lexiform-editor/copyright",
                                        "/usr/share/icons/hicolor/32x32/apps/lexiform-editor.png",
                                        "/usr/share/man/man1/lexiform-editor.1.gz",
                                    }));
    depends = field(editor, "Depends");
    EXPECT_NE(depends.find("libqt6widgets6"), std::string::npos) << depends;
  }
}

TEST(Installed, ManualPagesRenderWithoutWarnings) {
  if (std::string(LEXIFORM_MAN).empty()) GTEST_SKIP() << "no man (Debian's man-db)";
  std::vector<std::string> pages = {"lexiform", "lexiform-tables"};
  if (LEXIFORM_WITH_EDITOR) pages.push_back("lexiform-editor");
  for (const std::string &page : pages) {
    // The compressed page the install takes; warnings go to standard error.
    fs::path file = fs::path(LEXIFORM_BUILD_DIR) / "packaging" / (page + ".1.gz");
    RunOptions options;
    options.environment = {"MANWIDTH=80"};
    // After -c and the script, sh takes the next arguments as $0 and $1, so the paths stay whole
    // even with blanks in them. The order of the redirections matters: standard error first goes
    // to where standard output points, then standard output is discarded, which leaves only
    // warnings in r.output. The other way round both would be lost.
    RunResult r = runprogram("/bin/sh", {"-c", "\"$0\" --warnings -l \"$1\" 2>&1 >/dev/null", LEXIFORM_MAN, file.string()},
                             fs::temp_directory_path(), options);
    EXPECT_EQ(r.exitcode, 0) << page;
    EXPECT_EQ(r.output, "") << page;
    // A second run gets the rendered text, which the first threw away.
    RunResult text = runprogram(LEXIFORM_MAN, {"-l", file.string()}, fs::temp_directory_path(), options);
    // The line ends on both sides make sure that the name is a heading alone on its line at the
    // left margin, not a word in the text.
    for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS", "SEE ALSO"})
      EXPECT_NE(text.output.find(std::string("\n") + section + "\n"), std::string::npos) << page << " " << section;
  }
}

TEST(Installed, DesktopEntryIsValid) {
  if (!LEXIFORM_WITH_EDITOR) GTEST_SKIP() << "built without the editor";
  if (std::string(LEXIFORM_DESKTOP_VALIDATE).empty()) GTEST_SKIP() << "no desktop-file-validate";
  // Standard error is merged in, so that a message on either stream fails the check for empty
  // output, even when the exit code is 0.
  RunResult r = runprogram("/bin/sh",
                           {"-c", "\"$0\" \"$1\" 2>&1", LEXIFORM_DESKTOP_VALIDATE,
                            LEXIFORM_SOURCE_DIR "/packaging/lexiform-editor.desktop"},
                           fs::temp_directory_path());
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_EQ(r.output, "");
}

}  // namespace
