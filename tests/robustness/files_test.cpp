// The table and dictionary files of a run as users have them: links, hard
// links, read-only files, folders the user may not write, files of other
// users, and other runs at the same time.  A case that needs a user who does
// not own the files runs the converter as nobody, which needs root (as CI
// has); without root it is skipped.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "tests/robustness/child.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned nobody = 65534;

bool root() { return ::geteuid() == 0; }

struct stat statof(const fs::path &file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st;
}

// The old table in the order a rewrite writes it, so that a run without a new
// character would write the same bytes.
const std::string oldtable = mappingrecord(0xDF, "ss") + mappingrecord(0xE4, "ae");
const std::string grown = oldtable + mappingrecord(0xE9, "?") + mappingrecord(0x20AC, "?");
// ä is in the old table, é and € are not.
const std::string newcharacters = sqldump({record(1, "X", "\xC3\xA4 \xC3\xA9 \xE2\x82\xAC")});
const std::string knowncharacters = sqldump({record(1, "X", "\xC3\xA4")});

struct Situation {
  const char *what;
  bool asnobody;  // the converter runs as nobody, its output folder is nobody's
  std::string dump;
  // Makes the situation; returns where the table's bytes are.
  std::function<fs::path(Sandbox &box)> setup;
  int exitcode;
  std::string table;      // what the table holds after the run
  std::string dictionary;  // what the run wrote
  std::function<void(Sandbox &box, const fs::path &table)> check;
  bool unreadable = false;  // the table cannot be read: the run stops before its conversion
};

void runsituations(const std::vector<Situation> &situations) {
  for (const Situation &s : situations) {
    SCOPED_TRACE(s.what);
    Sandbox box;
    writebytes(box.dir / "dump.sql", s.dump);
    writebytes(box.dir / "utf8.lxt", oldtable);
    fs::create_directory(box.dir / "out");
    ChildOptions options;
    if (s.asnobody) {
      ASSERT_EQ(::chown((box.dir / "out").c_str(), nobody, nobody), 0);
      options.runasuser = options.runasgroup = nobody;
    }
    fs::path table = s.setup(box);
    std::vector<fs::path> before;
    for (const auto &entry : fs::directory_iterator(box.dir.path)) before.push_back(entry.path());
    ChildResult r = box.run({"dump.sql", "out/d.txt", "quiet"}, options);
    EXPECT_EQ(r.exitcode, s.exitcode) << r.output;
    std::string failed = "\nCould not write utf8.lxt: " + (box.dir / "utf8.lxt").string() + "\n";
    if (s.unreadable) {
      EXPECT_TRUE(r.output.ends_with("\n\nCould not read utf8.lxt: " + (box.dir / "utf8.lxt").string() + "\n"))
          << r.output;
    } else if (s.exitcode == 104) {
      EXPECT_TRUE(r.output.ends_with(" misses" + failed)) << r.output;
    } else {
      EXPECT_EQ(r.output.find("Could not"), std::string::npos) << r.output;
    }
    EXPECT_EQ(readbytes(table), s.table);
    EXPECT_EQ(readbytes(box.dir / "out" / "d.txt"), s.dictionary);
    // Nothing is left beside the table, or anywhere in the folder.
    std::vector<fs::path> after;
    for (const auto &entry : fs::directory_iterator(box.dir.path)) after.push_back(entry.path());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    if (s.check) s.check(box, table);
  }
}

fs::path plain(Sandbox &box) { return box.dir / "utf8.lxt"; }

fs::path readonly(Sandbox &box) {
  fs::permissions(box.dir / "utf8.lxt", fs::perms(0444));
  return box.dir / "utf8.lxt";
}

TEST(TableFiles, AsUsersHaveThem) {
  runsituations({
      {"a plain table", false, newcharacters, plain, 0, grown, "X /// ae ? ?\r\n", nullptr},
      {"no new character: nothing to write", false, knowncharacters,
       [](Sandbox &box) {
         // An old time that a rewrite would change.
         fs::last_write_time(box.dir / "utf8.lxt", fs::file_time_type::clock::now() - std::chrono::hours(48));
         return box.dir / "utf8.lxt";
       },
       0, oldtable, "X /// ae\r\n",
       [](Sandbox &box, const fs::path &table) {
         EXPECT_LT(fs::last_write_time(table), fs::file_time_type::clock::now() - std::chrono::hours(47));
         (void)box;
       }},
      {"a link to a table in another folder", false, newcharacters,
       [](Sandbox &box) {
         fs::create_directory(box.dir / "tables");
         fs::rename(box.dir / "utf8.lxt", box.dir / "tables" / "utf8.lxt");
         fs::create_symlink("tables/utf8.lxt", box.dir / "utf8.lxt");
         return box.dir / "tables" / "utf8.lxt";
       },
       0, grown, "X /// ae ? ?\r\n",
       [](Sandbox &box, const fs::path &) {
         EXPECT_TRUE(fs::is_symlink(box.dir / "utf8.lxt"));
         std::error_code ec;
         EXPECT_EQ(fs::read_symlink(box.dir / "utf8.lxt", ec), "tables/utf8.lxt");
       }},
      {"a table with a second hard link", false, newcharacters,
       [](Sandbox &box) {
         fs::create_hard_link(box.dir / "utf8.lxt", box.dir / "copy.lxt");
         return box.dir / "utf8.lxt";
       },
       0, grown, "X /// ae ? ?\r\n",
       [](Sandbox &box, const fs::path &table) {
         EXPECT_TRUE(fs::equivalent(table, box.dir / "copy.lxt"));
         EXPECT_EQ(readbytes(box.dir / "copy.lxt"), grown);
       }},
      {"a read-only table, new characters", false, newcharacters, readonly, 104, oldtable, "X /// ae ? ?\r\n",
       nullptr},
      {"a read-only table, no new character", false, knowncharacters, readonly, 0, oldtable, "X /// ae\r\n",
       nullptr},
  });
}

TEST(TableFiles, OfOtherUsers) {
  if (!root()) GTEST_SKIP() << "needs root to give files to other users and run the converter as one";
  auto givefolder = [](Sandbox &box) { ASSERT_EQ(::chown(box.dir.path.c_str(), nobody, nobody), 0); };
  auto unreadable = [&](unsigned owner, int mode) {
    return [=](Sandbox &box) {
      givefolder(box);
      fs::path table = box.dir / "utf8.lxt";
      EXPECT_EQ(::chown(table.c_str(), owner, owner), 0);
      fs::permissions(table, fs::perms(mode));
      return table;
    };
  };
  // An installed copy: the folder and the tables are root's.
  auto installed = [](Sandbox &box) { return box.dir / "utf8.lxt"; };
  runsituations({
      {"root rewrites another user's table", false, newcharacters,
       [](Sandbox &box) {
         fs::path table = box.dir / "utf8.lxt";
         EXPECT_EQ(::chown(table.c_str(), 1234, 1234), 0);
         fs::permissions(table, fs::perms(0640));
         return table;
       },
       0, grown, "X /// ae ? ?\r\n",
       [](Sandbox &, const fs::path &table) {
         struct stat st = statof(table);
         EXPECT_EQ(st.st_uid, 1234u);
         EXPECT_EQ(st.st_gid, 1234u);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      // An empty table would make even ä "?": nothing is converted, the
      // dictionary stays the empty file of start-up.
      {"a table its owner may only write (0200)", true, newcharacters, unreadable(nobody, 0200), 104, oldtable, "",
       nullptr, true},
      {"another user's table (0600)", true, newcharacters, unreadable(0, 0600), 104, oldtable, "", nullptr, true},
      {"a folder the user may not write, no new character", true, knowncharacters, installed, 0, oldtable,
       "X /// ae\r\n", nullptr},
      {"a folder the user may not write and no table, no character beyond ASCII", true,
       sqldump({record(1, "X", "plain")}),
       [](Sandbox &box) {
         fs::remove(box.dir / "utf8.lxt");
         return box.dir / "utf8.lxt";
       },
       0, "", "X /// plain\r\n", [](Sandbox &, const fs::path &table) { EXPECT_FALSE(fileexists(table)); }},
      {"a folder the user may not write, a table it may, new characters", true, newcharacters,
       [](Sandbox &box) {
         fs::path table = box.dir / "utf8.lxt";
         EXPECT_EQ(::chown(table.c_str(), nobody, nobody), 0);
         return table;
       },
       0, grown, "X /// ae ? ?\r\n",
       [](Sandbox &, const fs::path &table) {
         // Written in place: the same file, still nobody's.
         EXPECT_EQ(statof(table).st_uid, nobody);
       }},
  });
}

// Two runs in the same program folder, each meeting characters the other does
// not: both runs' "?" records end up in the table.
TEST(TableFiles, RunsAtTheSameTimeKeepEachOthersRecords) {
  auto characters = [](std::uint32_t from, std::uint32_t to) {
    std::string text;
    for (std::uint32_t c = from; c < to; ++c) {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return sqldump({record(1, "Zeichen", text)});
  };
  std::string expected = oldtable;
  for (std::uint32_t c = 0x800; c < 0x1000; ++c) expected += mappingrecord(static_cast<std::uint16_t>(c), "?");
  Sandbox box;
  writebytes(box.dir / "one.sql", characters(0x800, 0xC00));
  writebytes(box.dir / "two.sql", characters(0xC00, 0x1000));
  constexpr int pairs = 10;
  int lost = 0;
  for (int pair = 0; pair < pairs; ++pair) {
    writebytes(box.dir / "utf8.lxt", oldtable);
    ChildResult one, two;
    std::thread first([&] { one = box.run({"one.sql", "one.txt", "quiet"}); });
    std::thread second([&] { two = box.run({"two.sql", "two.txt", "quiet"}); });
    first.join();
    second.join();
    EXPECT_EQ(one.exitcode, 0) << one.output;
    EXPECT_EQ(two.exitcode, 0) << two.output;
    if (readbytes(box.dir / "utf8.lxt") != expected) ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << pairs << " pairs";
}

// The dictionary is written under a scratch name and renamed into place; the
// file the user has keeps being the file: through a link, with its hard
// links, its owner and its mode.
TEST(DictionaryFiles, KeepWhatTheUserMadeOfThem) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", knowncharacters);
  writebytes(box.dir / "utf8.lxt", oldtable);
  fs::create_directory(box.dir / "out");
  writebytes(box.dir / "out" / "real.txt", "old");
  fs::create_symlink("out/real.txt", box.dir / "link.txt");
  writebytes(box.dir / "d.txt", "old");
  fs::create_hard_link(box.dir / "d.txt", box.dir / "second.txt");
  writebytes(box.dir / "mode.txt", "old");
  fs::permissions(box.dir / "mode.txt", fs::perms(0604));
  if (root()) {
    ASSERT_EQ(::chown((box.dir / "mode.txt").c_str(), 1234, 1234), 0);
  }

  for (const char *name : {"link.txt", "d.txt", "mode.txt"}) {
    SCOPED_TRACE(name);
    ChildResult r = box.run({"dump.sql", name, "quiet"});
    ASSERT_EQ(r.exitcode, 0) << r.output;
    EXPECT_EQ(readbytes(box.dir / name), "X /// ae\r\n");
  }
  EXPECT_TRUE(fs::is_symlink(box.dir / "link.txt"));
  EXPECT_EQ(readbytes(box.dir / "out" / "real.txt"), "X /// ae\r\n");
  EXPECT_TRUE(fs::equivalent(box.dir / "d.txt", box.dir / "second.txt"));
  struct stat st = statof(box.dir / "mode.txt");
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (root()) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 1234u);
  }
  // Nothing but the temporary files of the runs was added.
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(box.dir.path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d.txt", "d.txt.tmp", "dump.sql", "lexiform", "link.txt", "link.txt.tmp",
                                             "mode.txt", "mode.txt.tmp", "out", "second.txt", "utf8.lxt"}));
}

TEST(DictionaryFiles, ReadOnlyDictionaryIsRefusedAtStartUp) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", knowncharacters);
  writebytes(box.dir / "d.txt", "old");
  fs::permissions(box.dir / "d.txt", fs::perms(0444));
  ChildResult r = box.run({"dump.sql", "d.txt", "quiet"});
  EXPECT_EQ(r.exitcode, 103);
  EXPECT_TRUE(r.output.ends_with("\nCould not create dic-file: d.txt\n")) << r.output;
  EXPECT_EQ(readbytes(box.dir / "d.txt"), "old");
}

TEST(DictionaryFiles, InAFolderTheUserMayNotWrite) {
  if (!root()) GTEST_SKIP() << "needs root to run the converter as another user";
  // The user's own dictionary in someone else's folder: there is no room for
  // a scratch file beside it, so it is written directly, as it always was.
  Sandbox box;
  writebytes(box.dir / "dump.sql", knowncharacters);
  writebytes(box.dir / "utf8.lxt", oldtable);
  fs::create_directory(box.dir / "out");
  ASSERT_EQ(::chown((box.dir / "out").c_str(), nobody, nobody), 0);
  fs::create_directory(box.dir / "locked");
  writebytes(box.dir / "locked" / "d.txt", "old");
  ASSERT_EQ(::chown((box.dir / "locked" / "d.txt").c_str(), nobody, nobody), 0);
  // Through a link, so that the temporary file goes where the user may write.
  fs::create_symlink("../locked/d.txt", box.dir / "out" / "d.txt");
  ChildOptions options;
  options.runasuser = options.runasgroup = nobody;
  ChildResult r = box.run({"dump.sql", "out/d.txt", "quiet"}, options);
  EXPECT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(readbytes(box.dir / "locked" / "d.txt"), "X /// ae\r\n");
}

}  // namespace
