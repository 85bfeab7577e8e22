// Full disks and interrupted runs.  A file-size limit (RLIMIT_FSIZE, with
// SIGXFSZ ignored) makes every write past it fail as on a full disk; it works
// without root and cannot run out for the test's own files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/robustness/child.h"

namespace {

namespace fs = std::filesystem;

// Fifteen articles of about 28 KB, a third of them for each split file.
std::string threeletterdump() {
  std::vector<std::string> records;
  int id = 0;
  for (char letter : {'A', 'J', 'S'})
    for (int k = 0; k < 5; ++k) {
      std::string text;
      for (int w = 0; w < 4000; ++w) text += "wort" + std::to_string(k) + letter + " ";
      records.push_back(record(++id, std::string(1, letter) + std::to_string(k), text));
    }
  return sqldump(records);
}

std::uint64_t sizeof_(const fs::path &file) { return fs::file_size(file); }

ChildOptions limitedto(std::uint64_t bytes) {
  ChildOptions options;
  options.filelimit = bytes;
  return options;
}

bool leftovers(const fs::path &dir) {
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".new") return true;
  return false;
}

const std::string oldtable = mappingrecord(0xE4, "ae") + mappingrecord(0xDF, "ss");

TEST(FullDisk, TempStoreFullGivesIoresultAnd104) {
  Sandbox free_, full;
  for (Sandbox *box : {&free_, &full}) {
    writebytes(box->dir / "dump.sql", threeletterdump());
    writebytes(box->dir / "utf8.lxt", oldtable);
  }
  ChildResult r = free_.run({"dump.sql", "d.txt", "quiet", "split"});
  ASSERT_EQ(r.exitcode, 0) << r.output;
  std::uint64_t temp = sizeof_(free_.dir / "d.txt.tmp");
  std::uint64_t largest = 0;
  for (const char *name : {"d_a-i.txt", "d_j-r.txt", "d_s-z.txt"}) largest = std::max(largest, sizeof_(free_.dir / name));
  ASSERT_LT(largest, temp);
  // Each dictionary file fits under the limit; the TempStore does not.
  r = full.run({"dump.sql", "d.txt", "quiet", "split"}, limitedto((largest + temp) / 2));
  EXPECT_EQ(r.exitcode, 104) << r.output;
  EXPECT_NE(r.output.find("\n\nioresult?!\ntemp file incomplete: the dictionary goes to d_a-i.txt.partial\n"
                          "first conversion done!"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Could not"), std::string::npos) << r.output;
  // What reached the TempStore is written as in a run with room, beside the
  // dictionary, which stays as it was; a piece that did not keeps its line
  // and headword, with an empty text.
  EXPECT_EQ(readbytes(full.dir / "d_a-i.txt"), "");
  for (const char *name : {"d_a-i.txt", "d_j-r.txt", "d_s-z.txt"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> want = diclines(readbytes(free_.dir / name));
    std::vector<std::string> got = diclines(readbytes(full.dir / (name + std::string(".partial"))));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] == want[i]) continue;
      EXPECT_EQ(got[i], want[i].substr(0, want[i].find(" /// ") + 5));
    }
  }
  EXPECT_EQ(diclines(readbytes(full.dir / "d_a-i.txt.partial")), diclines(readbytes(free_.dir / "d_a-i.txt")));
  // The run finished, so the table was rewritten.
  EXPECT_EQ(readbytes(full.dir / "utf8.lxt"), readbytes(free_.dir / "utf8.lxt"));
}

TEST(FullDisk, DictionaryFullGivesCouldNotWriteAnd103) {
  Sandbox free_, full;
  for (Sandbox *box : {&free_, &full}) {
    writebytes(box->dir / "dump.sql", threeletterdump());
    writebytes(box->dir / "utf8.lxt", oldtable);
  }
  ChildResult r = free_.run({"dump.sql", "d.txt", "quiet"});
  ASSERT_EQ(r.exitcode, 0) << r.output;
  std::uint64_t temp = sizeof_(free_.dir / "d.txt.tmp"), dictionary = sizeof_(free_.dir / "d.txt");
  ASSERT_LT(temp + 1000, dictionary);
  r = full.run({"dump.sql", "d.txt", "quiet"}, limitedto((temp + dictionary) / 2));
  EXPECT_EQ(r.exitcode, 103) << r.output;
  EXPECT_TRUE(r.output.ends_with("\nCould not write dic-file: d.txt\n")) << r.output;
  EXPECT_EQ(r.output.find("ioresult?!"), std::string::npos);
  EXPECT_EQ(readbytes(full.dir / "d.txt.tmp"), readbytes(free_.dir / "d.txt.tmp"));
  // The dictionary is the empty file of start-up, not a partial one.
  EXPECT_EQ(readbytes(full.dir / "d.txt"), "");
  EXPECT_FALSE(leftovers(full.dir.path));
  // A stopped run does not rewrite its table.
  EXPECT_EQ(readbytes(full.dir / "utf8.lxt"), oldtable);
}

// Articles of about 2,500 bytes, each text unique and in one piece, so that
// the TempStore fills several of its blocks and every line's text can be
// found there.
std::string manyarticles(int count) {
  std::vector<std::string> records;
  for (int id = 1; id <= count; ++id) {
    std::string text = "<" + std::to_string(id) + ">";
    while (text.size() < 2500) text += " wort" + std::to_string(id * 7 % 13);
    records.push_back(record(id, "Artikel " + std::to_string(id), text));
  }
  return sqldump(records);
}

// Writes to the TempStore (or the files whose names end in suffix) fail as
// the preloaded library is told: from the from-th write call on, count calls;
// with halfwrite the first of them writes half its bytes.
ChildOptions failingwrites(int from, int count, bool halfwrite, const std::string &suffix = ".tmp") {
  ChildOptions options;
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char *given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
  options.environment = {"LD_PRELOAD=" LEXIFORM_WRITEFAULT, "LEXIFORM_FAULT_SUFFIX=" + suffix,
                         "LEXIFORM_FAULT_FROM=" + std::to_string(from), "LEXIFORM_FAULT_COUNT=" + std::to_string(count),
                         asan};
  if (halfwrite) options.environment.push_back("LEXIFORM_FAULT_SHORT=1");
  return options;
}

// A dictionary whose third block cannot be written, on the run's threads
// and on one processor, where it is written in place: the run stops after
// the same percentages, the last of them the one before that block's line.
TEST(FullDisk, FailedDictionaryWriteStopsAfterTheSamePercentagesOnAnyThreads) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", manyarticles(3000));
  // The scratch file that becomes the dictionary has no name yet, where the
  // file system has such files.
  ChildOptions threads = failingwrites(3, 1, false, " (deleted)|.new");
  ChildOptions alone = threads;
  alone.oneprocessor = true;
  ChildResult r = box.run({"dump.sql", "d.txt", "quiet"}, threads);
  ChildResult inplace = box.run({"dump.sql", "d.txt", "quiet"}, alone);
  EXPECT_EQ(r.exitcode, 103) << r.output;
  EXPECT_TRUE(r.output.ends_with("% done\nCould not write dic-file: d.txt\n")) << r.output;
  EXPECT_EQ(r.output, inplace.output);
  // Two blocks of the 7.5 MB were written: about a third of the lines.
  std::size_t last = r.output.rfind("% done\nCould not");
  int percent = std::stoi(r.output.substr(r.output.rfind('\n', last) + 1));
  EXPECT_GT(percent, 20);
  EXPECT_LT(percent, 45);
  EXPECT_EQ(readbytes(box.dir / "d.txt"), "");
}

// A dump that a bad disk stops giving in the middle, while the window is
// read ahead: the run stops as a failed read in place stops it, with the
// dump's name and 101, and leaves the empty dictionary of its start and no
// scratch file.
TEST(BadDisk, DumpUnreadableMidwayStopsWith101) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", manyarticles(9000));
  writebytes(box.dir / "utf8.lxt", oldtable);
  // The first failing read is the feeder's first, then one further on.
  for (int from : {5, 6}) {
    SCOPED_TRACE(from);
    ChildOptions options = failingwrites(from, 1000, false);
    for (std::string &variable : options.environment)
      if (variable.starts_with("LEXIFORM_FAULT_SUFFIX=")) variable = "LEXIFORM_FAULT_SUFFIX=dump.sql";
    options.environment.push_back("LEXIFORM_FAULT_READS=1");
    ChildResult r = box.run({"dump.sql", "d.txt"}, options);
    EXPECT_EQ(r.exitcode, 101) << r.output;
    EXPECT_TRUE(r.output.ends_with("\nCould not read wiki-file: dump.sql\n")) << r.output;
    EXPECT_EQ(r.output.find("PANIC"), std::string::npos) << r.output;
    // Past the first window, with articles stored before it.
    EXPECT_NE(r.output.find("% done"), std::string::npos) << r.output;
    EXPECT_EQ(readbytes(box.dir / "d.txt"), "");
    EXPECT_FALSE(leftovers(box.dir.path));
    EXPECT_EQ(readbytes(box.dir / "utf8.lxt"), oldtable);
  }
}

// After lost TempStore writes: the TempStore holds every block at its own
// offset (what was lost reads as zero bytes), and each dictionary line is the
// line of a run with room, or, where its piece was not all written, the
// headword with an empty text.  No line carries another article's text.
void expectonlylostpieces(const Sandbox &room, const Sandbox &lossy) {
  const std::string want = readbytes(room.dir / "d.txt.tmp"), got = readbytes(lossy.dir / "d.txt.tmp");
  EXPECT_EQ(got.size(), want.size());
  std::vector<std::size_t> differing;
  std::size_t otherbytes = 0;  // neither the bytes of a run with room nor lost
  for (std::size_t i = 0; i < want.size(); ++i)
    if (i >= got.size() || got[i] != want[i]) {
      differing.push_back(i);
      if (i < got.size() && got[i] != '\0') ++otherbytes;
    }
  EXPECT_EQ(otherbytes, 0u);
  ASSERT_FALSE(differing.empty());
  // Differing bytes from..to, one byte either side allowed for a piece's
  // 0 byte that was lost but reads the same.
  auto touches = [&](std::size_t from, std::size_t to, std::size_t slack) {
    auto at = std::lower_bound(differing.begin(), differing.end(), from > slack ? from - slack : 0);
    return at != differing.end() && *at < to + slack;
  };
  std::vector<std::string> wantlines = diclines(readbytes(room.dir / "d.txt"));
  std::vector<std::string> gotlines = diclines(readbytes(lossy.dir / "d.txt.partial"));
  ASSERT_EQ(gotlines.size(), wantlines.size());
  int emptied = 0, wrong = 0;
  for (std::size_t i = 0; i < gotlines.size(); ++i) {
    SCOPED_TRACE(wantlines[i].substr(0, 40));
    std::size_t separator = wantlines[i].find(" /// ");
    ASSERT_NE(separator, std::string::npos);
    std::string text = wantlines[i].substr(separator + 5);
    std::size_t offset = want.find(std::string(1, '\0') + text + '\0');
    offset = want.starts_with(text + '\0') ? 0 : offset + 1;
    ASSERT_LT(offset, want.size());
    if (gotlines[i] == wantlines[i]) {
      EXPECT_FALSE(touches(offset, offset + text.size() + 1, 0));
    } else if (gotlines[i] == wantlines[i].substr(0, separator + 5)) {
      EXPECT_TRUE(touches(offset, offset + text.size() + 1, 1));
      ++emptied;
    } else {
      ++wrong;
    }
  }
  EXPECT_GT(emptied, 0);
  EXPECT_EQ(wrong, 0) << "lines with another article's text";
}

TEST(FullDisk, LostTempStoreWritesCostOnlyTheirOwnPieces) {
  struct Case {
    const char *what;
    int from, count;
    bool halfwrite;
  };
  const Case cases[] = {
      {"the second block's write fails once", 2, 1, false},
      {"the disk fills in the second block, stays full for the third and is freed", 2, 3, true},
  };
  Sandbox room;
  writebytes(room.dir / "dump.sql", manyarticles(2000));
  ChildResult r = room.run({"dump.sql", "d.txt", "quiet"});
  ASSERT_EQ(r.exitcode, 0) << r.output;
  ASSERT_GT(std::filesystem::file_size(room.dir / "d.txt.tmp"), 4u << 20);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox lossy;
    writebytes(lossy.dir / "dump.sql", manyarticles(2000));
    r = lossy.run({"dump.sql", "d.txt", "quiet"}, failingwrites(c.from, c.count, c.halfwrite));
    EXPECT_EQ(r.exitcode, 104) << r.output;
    EXPECT_NE(r.output.find("\n\nioresult?!\ntemp file incomplete: the dictionary goes to d.txt.partial\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(readbytes(lossy.dir / "d.txt"), "");
    EXPECT_EQ(r.output.find("Could not"), std::string::npos) << r.output;
    EXPECT_EQ(reported(r.output, "entries [PDIC]: "), 2000);
    expectonlylostpieces(room, lossy);
  }
}

// An article with 10,240 characters that the table does not know: the new
// table is more than 120 KB, the dictionary and the TempStore about 10 KB.
std::string manycharacters() {
  std::string text;
  for (std::uint32_t c = 0x800; c < 0x3000; ++c) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return sqldump({record(1, "Zeichen", text)});
}

TEST(FullDisk, TableThatCannotBeRewrittenStaysAsItWas) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", manycharacters());
  writebytes(box.dir / "utf8.lxt", oldtable);
  ChildResult r = box.run({"dump.sql", "d.txt", "quiet"}, limitedto(64 * 1024));
  EXPECT_EQ(r.exitcode, 104) << r.output;
  EXPECT_NE(r.output.find("\nCould not write utf8.lxt: "), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("ioresult?!"), std::string::npos);
  EXPECT_EQ(readbytes(box.dir / "utf8.lxt"), oldtable);
  EXPECT_FALSE(leftovers(box.dir.path));
  // The dictionary itself was written whole.
  EXPECT_EQ(reported(r.output, "entries [PDIC]: "), static_cast<long long>(diclines(readbytes(box.dir / "d.txt")).size()));
}

// A large table, so that its rewrite takes a while, and new characters, so
// that the new table differs from the old.
std::string largetable() {
  std::string table;
  for (std::uint32_t c = 0x3000; c < 0xF000; ++c) table += mappingrecord(static_cast<std::uint16_t>(c), "x");
  return table;
}

// Another run's dump, with characters neither the table nor manycharacters() has.
std::string othercharacters() {
  std::string text;
  for (std::uint32_t c = 0xF000; c < 0xF400; ++c) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return sqldump({record(1, "Andere", text)});
}

// Some process holds the lock of the table: a rewrite is under way.
bool rewriting(const fs::path &table) {
  int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

bool leftoversin(const std::vector<fs::path> &dirs) {
  for (const fs::path &dir : dirs)
    if (leftovers(dir)) return true;
  return false;
}

TEST(InterruptedRun, KillDuringTableRewriteLeavesOldOrNewTable) {
  const std::string old = largetable();
  // What one run makes of the old table, what the other run makes of it, and
  // what both make of it together, in either order.
  std::string fresh, other, both;
  {
    Sandbox whole;
    writebytes(whole.dir / "dump.sql", manycharacters());
    writebytes(whole.dir / "other.sql", othercharacters());
    writebytes(whole.dir / "utf8.lxt", old);
    ASSERT_EQ(whole.run({"dump.sql", "d.txt", "quiet"}).exitcode, 0);
    fresh = readbytes(whole.dir / "utf8.lxt");
    ASSERT_EQ(whole.run({"other.sql", "e.txt", "quiet"}).exitcode, 0);
    both = readbytes(whole.dir / "utf8.lxt");
    writebytes(whole.dir / "utf8.lxt", old);
    ASSERT_EQ(whole.run({"other.sql", "e.txt", "quiet"}).exitcode, 0);
    other = readbytes(whole.dir / "utf8.lxt");
  }
  ASSERT_NE(fresh, old);
  ASSERT_NE(other, old);

  enum class Layout { plain, symlink, hardlink, concurrent };
  struct Case {
    const char *what;
    Layout layout;
  };
  const Case cases[] = {
      {"a plain table", Layout::plain},
      {"a table that is a link to another folder", Layout::symlink},
      {"a table with a second hard link, written in place", Layout::hardlink},
      {"a table that another run rewrites at the same time", Layout::concurrent},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    writebytes(box.dir / "dump.sql", manycharacters());
    writebytes(box.dir / "other.sql", othercharacters());
    fs::path real = box.dir / "utf8.lxt";
    if (c.layout == Layout::symlink) {
      fs::create_directory(box.dir / "tables");
      real = box.dir / "tables" / "utf8.lxt";
      writebytes(real, old);
      fs::create_symlink("tables/utf8.lxt", box.dir / "utf8.lxt");
    }
    writebytes(real, old);
    if (c.layout == Layout::hardlink) fs::create_hard_link(real, box.dir / "copy.lxt");
    const std::vector<fs::path> dirs{box.dir.path, real.parent_path()};
    int duringrewrite = 0;
    constexpr int attempts = 12;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      writebytes(real, old);  // in place: links stay as they are
      // Half the attempts kill as soon as the rewrite holds the table's lock
      // or a scratch file shows, the others a little later, when it may or
      // may not be done.  A third are interrupts, which the converter sees.
      auto seen = std::chrono::steady_clock::time_point{};
      auto delay = std::chrono::microseconds(attempt % 2 == 0 ? 0 : 200 * attempt);
      ChildOptions killing;
      killing.killsignal = attempt % 3 == 0 ? SIGKILL : attempt % 3 == 1 ? SIGINT : SIGTERM;
      killing.killwhen = [&](const std::string &) {
        if (seen == std::chrono::steady_clock::time_point{}) {
          if (!rewriting(real) && !leftoversin(dirs)) return false;
          seen = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - seen >= delay;
      };
      ChildResult second;
      std::thread concurrent;
      if (c.layout == Layout::concurrent)
        concurrent = std::thread([&] { second = box.run({"other.sql", "e.txt", "quiet"}); });
      ChildResult r = box.run({"dump.sql", "d.txt", "quiet"}, killing);
      if (concurrent.joinable()) concurrent.join();
      std::string now = readbytes(real);
      if (c.layout == Layout::concurrent) {
        EXPECT_EQ(second.exitcode, 0) << second.output;
        // The other run's records are always there; the killed run's are if
        // its rewrite was done.
        EXPECT_TRUE(now == other || now == both) << "a table of " << now.size() << " bytes";
        if (r.signal != 0 && now == other) ++duringrewrite;
      } else {
        EXPECT_TRUE(now == old || now == fresh) << "a table of " << now.size() << " bytes";
        if (r.signal != 0 && now == old) ++duringrewrite;
      }
      EXPECT_FALSE(leftoversin(dirs));
      if (c.layout == Layout::symlink) {
        EXPECT_TRUE(fs::is_symlink(box.dir / "utf8.lxt"));
      }
      if (c.layout == Layout::hardlink) {
        EXPECT_TRUE(fs::equivalent(real, box.dir / "copy.lxt"));
        EXPECT_EQ(fs::hard_link_count(real), 2u);
      }
    }
    // The kill did land inside the rewrite at least once.
    EXPECT_GT(duringrewrite, 0);
  }
}

// Enough text for a writing pass that lasts a while: 6,000 entries of one
// piece each, a third for each split file.
std::string longdump() {
  std::vector<std::string> records;
  std::string text;
  while (text.size() < 2800) text += "Wort ";
  int id = 0;
  for (char letter : {'A', 'J', 'S'})
    for (int k = 0; k < 2000; ++k) records.push_back(record(++id, letter + std::to_string(k), text));
  return sqldump(records);
}

TEST(InterruptedRun, KillDuringWritingPassLeavesNoPartialDictionary) {
  const std::string old = "Alt /// from an earlier run\r\n";
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    std::vector<std::string> files;  // the first existed before, holding old
  };
  const Case cases[] = {
      {"one file", {"dump.sql", "d.txt", "quiet"}, {"d.txt"}},
      {"three split files", {"dump.sql", "d.txt", "quiet", "split"}, {"d_a-i.txt", "d_j-r.txt", "d_s-z.txt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    writebytes(box.dir / "dump.sql", longdump());
    ChildResult r = box.run(c.arguments);
    ASSERT_EQ(r.exitcode, 0) << r.output;
    std::vector<std::string> complete;
    for (const std::string &name : c.files) complete.push_back(readbytes(box.dir / name));

    int cut = 0;
    constexpr int attempts = 12;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      for (const std::string &name : c.files) fs::remove(box.dir / name);
      writebytes(box.dir / c.files[0], old);
      auto seen = std::chrono::steady_clock::time_point{};
      auto delay = std::chrono::milliseconds(attempt * 4);
      ChildOptions killing;
      killing.killsignal = attempt % 2 == 0 ? SIGKILL : SIGINT;
      killing.killwhen = [&](const std::string &output) {
        if (seen == std::chrono::steady_clock::time_point{}) {
          if (output.find("writing oneline-file...") == std::string::npos) return false;
          seen = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - seen >= delay;
      };
      r = box.run(c.arguments, killing);
      bool whole = r.signal == 0;
      for (std::size_t i = 0; i < c.files.size(); ++i) {
        SCOPED_TRACE(c.files[i]);
        fs::path file = box.dir / c.files[i];
        std::string now = fileexists(file) ? readbytes(file) : "<none>";
        EXPECT_TRUE(now == complete[i] || now == (i == 0 ? old : "<none>")) << "a file of " << now.size() << " bytes";
        if (now != complete[i]) whole = false;
      }
      if (!whole) ++cut;
      EXPECT_FALSE(leftovers(box.dir.path));
    }
    // The kill did land inside the pass at least once.
    EXPECT_GT(cut, 0);
  }
}

}  // namespace
