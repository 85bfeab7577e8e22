// Runs that share their files with other runs and with links, runs whose
// console goes away or was never there, and runs at the system's limits:
// each keeps every byte of the dictionary it owns and touches nobody else's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "tests/robustness/child.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned nobody = 65534;

bool root() { return ::geteuid() == 0; }

// Articles of about 300 bytes each; 1,200 of them make a run that lasts long
// enough for others to start beside it.
std::string mediumdump(int count = 1200) {
  std::vector<std::string> records;
  for (int id = 1; id <= count; ++id) {
    std::string text = "text of article " + std::to_string(id);
    for (int w = 0; w < 40; ++w) text += " wort" + std::to_string((id * 7 + w) % 31);
    records.push_back(record(id, "Artikel_" + std::to_string(id), text));
  }
  return sqldump(records);
}

// The dictionary a run alone makes of dump, and its output.
std::string lonedictionary(const std::string &dump, const std::vector<std::string> &options = {"quiet"}) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", dump);
  std::vector<std::string> arguments{"dump.sql", "d.txt"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  ChildResult r = box.run(arguments);
  EXPECT_EQ(r.exitcode, 0) << r.output;
  return readbytes(box.dir / "d.txt");
}

const std::string busyline = "Could not create dic-file: d.txt is being written by another run\n";

// How a child was set up for what runprogram cannot give it.
struct Bare {
  bool closestdin = false, closestdout = false, closestderr = false;
  int stdoutfd = -1;               // else standard output goes here
  std::uint64_t filelimit = 0;     // RLIMIT_FSIZE, with SIGXFSZ as it comes
};

// Runs the converter with the descriptors and limits of bare; gives the
// exit code, or 1000 + the signal that ended it.
int runbare(const Sandbox &box, const std::vector<std::string> &arguments, const Bare &bare) {
  std::string name = box.exe.string();
  std::vector<std::string> copies(arguments);
  std::vector<char *> argv{name.data()};
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(box.dir.path.c_str()) != 0) ::_exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    if (bare.stdoutfd >= 0) ::dup2(bare.stdoutfd, 1);
    if (bare.filelimit) {
      rlimit limit{bare.filelimit, bare.filelimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    if (bare.closestdin) ::close(0);
    if (bare.closestdout) ::close(1);
    if (bare.closestderr) ::close(2);
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(SharedDicFile, ASecondRunStopsAtOnceAndTouchesNeitherFile) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", mediumdump());
  writebytes(box.dir / "d.txt", "old dictionary\r\n");
  writebytes(box.dir / "d.txt.tmp", "another run's temporary file");
  // Another run holds the dic-file.
  int held = ::open((box.dir / "d.txt.tmp").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  for (const char *spelling : {"d.txt", "./d.txt"}) {
    SCOPED_TRACE(spelling);
    ChildResult r = box.run({"dump.sql", spelling, "quiet"});
    EXPECT_EQ(r.exitcode, 103) << r.output;
    std::string line = busyline;
    if (std::string(spelling) != "d.txt") line.replace(line.find("d.txt"), 5, spelling);
    EXPECT_TRUE(r.output.ends_with("\n" + line)) << r.output;
    EXPECT_EQ(readbytes(box.dir / "d.txt"), "old dictionary\r\n");
    EXPECT_EQ(readbytes(box.dir / "d.txt.tmp"), "another run's temporary file");
  }
  ::close(held);
  ChildResult r = box.run({"dump.sql", "d.txt", "quiet"});
  EXPECT_EQ(r.exitcode, 0) << r.output;
}

TEST(SharedDicFile, RunsAtOnceGiveOneWholeDictionary) {
  const std::string dump = mediumdump();
  const std::string want = lonedictionary(dump);
  for (int runs : {2, 8}) {
    SCOPED_TRACE(std::to_string(runs) + " runs");
    Sandbox box;
    writebytes(box.dir / "dump.sql", dump);
    std::vector<ChildResult> results(static_cast<std::size_t>(runs));
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i)
      threads.emplace_back([&, i] { results[static_cast<std::size_t>(i)] = box.run({"dump.sql", "d.txt", "quiet"}); });
    for (std::thread &t : threads) t.join();
    int finished = 0;
    for (const ChildResult &r : results) {
      if (r.exitcode == 0) {
        ++finished;
        EXPECT_EQ(reported(r.output, "entries [PDIC]: "), 1200) << r.output;
      } else {
        EXPECT_EQ(r.exitcode, 103) << r.output;
        EXPECT_TRUE(r.output.ends_with(busyline)) << r.output;
      }
    }
    EXPECT_GE(finished, 1);
    EXPECT_EQ(readbytes(box.dir / "d.txt"), want);
    // The temporary file is that of a run that finished.
    Sandbox alone;
    writebytes(alone.dir / "dump.sql", dump);
    ASSERT_EQ(alone.run({"dump.sql", "d.txt", "quiet"}).exitcode, 0);
    EXPECT_EQ(readbytes(box.dir / "d.txt.tmp"), readbytes(alone.dir / "d.txt.tmp"));
  }
}

TEST(SharedDicFile, TemporaryFileReplacedByNameIsNotReadBack) {
  const std::string dump = mediumdump(12000);
  const std::string want = lonedictionary(dump, {});
  Sandbox box;
  writebytes(box.dir / "dump.sql", dump);
  writebytes(box.dir / "other", std::string(1 << 20, 'A'));
  bool replaced = false;
  ChildOptions options;
  // While the conversion pass runs, another file takes the temporary file's name.
  options.killwhen = [&](const std::string &output) {
    if (!replaced && output.find("% done   \n") != std::string::npos) {
      replaced = true;
      fs::rename(box.dir / "other", box.dir / "d.txt.tmp");
    }
    return false;
  };
  ChildResult r = box.run({"dump.sql", "d.txt"}, options);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(readbytes(box.dir / "d.txt"), want);
}

// Links that make two files of a run one: each is refused before anything
// is written, and the dictionary keeps its bytes.
TEST(SharedDicFile, LinkedFilesOfARunAreRefused) {
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    std::function<void(const fs::path &dir)> link;
    int exitcode;
    std::string message;
    const char *kept;  // the file whose bytes must stay
  };
  auto hard = [](const char *from, const char *to) {
    return [=](const fs::path &dir) {
      fs::remove(dir / to);
      fs::create_hard_link(dir / from, dir / to);
    };
  };
  auto soft = [](const char *from, const char *to) {
    return [=](const fs::path &dir) {
      fs::remove(dir / to);
      fs::create_symlink(from, dir / to);
    };
  };
  const std::vector<std::string> plain{"dump.sql", "d.txt", "quiet"};
  const std::vector<std::string> split{"dump.sql", "d.txt", "quiet", "split"};
  const Case cases[] = {
      {"the temporary file a hard link to the dictionary", plain, hard("d.txt", "d.txt.tmp"), 102,
       "Could not create temp file: d.txt.tmp\n", "d.txt"},
      {"the temporary file a symbolic link to the dictionary", plain, soft("d.txt", "d.txt.tmp"), 102,
       "Could not create temp file: d.txt.tmp\n", "d.txt"},
      {"the temporary file a hard link to a split file", split, hard("d_s-z.txt", "d.txt.tmp"), 102,
       "Could not create temp file: d.txt.tmp\n", "d_s-z.txt"},
      {"two split files one", split, hard("d_a-i.txt", "d_j-r.txt"), 103,
       "Could not create dic-file: d_a-i.txt\n", "d_a-i.txt"},
      {"the dictionary a hard link to the wiki-file", plain, hard("dump.sql", "d.txt"), 103,
       "Could not create dic-file: d.txt\n", "dump.sql"},
      {"the dictionary a hard link to the executable", plain, hard("lexiform", "d.txt"), 103,
       "Could not create dic-file: d.txt\n", "lexiform"},
      {"the dictionary a hard link to names.lxt", plain, hard("names.lxt", "d.txt"), 103,
       "Could not create dic-file: d.txt\n", "names.lxt"},
      {"the place of a partial dictionary a link to the dictionary", plain, soft("d.txt", "d.txt.partial"), 103,
       "Could not create dic-file: d.txt\n", "d.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    writebytes(box.dir / "dump.sql", sqldump({record(1, "A", "a"), record(2, "S", "s")}));
    writebytes(box.dir / "names.lxt", "file Datei\n");
    for (const char *name : {"d.txt", "d_a-i.txt", "d_s-z.txt"}) writebytes(box.dir / name, "old\r\n");
    c.link(box.dir.path);
    std::string before = readbytes(box.dir / c.kept);
    ChildResult r = box.run(c.arguments);
    EXPECT_EQ(r.exitcode, c.exitcode) << r.output;
    EXPECT_TRUE(r.output.ends_with(c.message)) << r.output;
    EXPECT_EQ(readbytes(box.dir / c.kept), before);
  }
}

TEST(Console, ClosedStandardDescriptorsTakeNoFile) {
  const std::string dump = mediumdump();
  const std::string want = lonedictionary(dump, {});
  struct Case {
    const char *what;
    Bare bare;
  };
  Bare none{true, true, false}, all{true, true, true};
  for (const Case &c : {Case{"standard input and output closed", none}, Case{"all three closed", all}}) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    writebytes(box.dir / "dump.sql", dump);
    EXPECT_EQ(runbare(box, {"dump.sql", "d.txt"}, c.bare), 0);
    EXPECT_EQ(readbytes(box.dir / "d.txt"), want);
  }
}

TEST(Console, AConsoleThatGoesAwayLetsTheRunEnd) {
  const std::string dump = mediumdump();
  const std::string want = lonedictionary(dump, {});
  {
    SCOPED_TRACE("a pipe whose reader has gone (lexiform ... | head)");
    Sandbox box;
    writebytes(box.dir / "dump.sql", dump);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    Bare bare;
    bare.stdoutfd = ends[1];
    EXPECT_EQ(runbare(box, {"dump.sql", "d.txt"}, bare), 0);
    ::close(ends[1]);
    EXPECT_EQ(readbytes(box.dir / "d.txt"), want);
  }
  {
    SCOPED_TRACE("a terminal that was closed (SIGHUP)");
    Sandbox box;
    writebytes(box.dir / "dump.sql", dump);
    ChildOptions options;
    options.killsignal = SIGHUP;
    options.killwhen = [](const std::string &output) { return output.find("% done   \n") != std::string::npos; };
    ChildResult r = box.run({"dump.sql", "d.txt"}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitcode, 0) << r.output;
    EXPECT_EQ(readbytes(box.dir / "d.txt"), want);
  }
}

TEST(Limits, FileSizeLimitIsAFailedWriteNotAKill) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", mediumdump());
  writebytes(box.dir / "d.txt", "old dictionary\r\n");
  Bare bare;
  bare.filelimit = 100000;  // the temporary file needs about 350 KB
  int code = runbare(box, {"dump.sql", "d.txt", "quiet"}, bare);
  EXPECT_TRUE(code == 103 || code == 104) << code;
  EXPECT_EQ(readbytes(box.dir / "d.txt"), "old dictionary\r\n");
}

// A temporary file that lost data leaves the dictionary alone; the run's
// result goes beside it.
TEST(Limits, LostTemporaryDataGoesBesideTheDictionary) {
  const std::string dump = mediumdump(5000);
  const std::string want = lonedictionary(dump);
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one file");
    Sandbox box;
    writebytes(box.dir / "dump.sql", dump);
    const char *dictionary = split ? "d_a-i.txt" : "d.txt";
    writebytes(box.dir / dictionary, "old dictionary\r\n");
    // The temporary file's second block is lost, as on a disk full for a moment.
    ChildOptions options;
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char *given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
    options.environment = {"LD_PRELOAD=" LEXIFORM_WRITEFAULT, "LEXIFORM_FAULT_SUFFIX=.tmp", "LEXIFORM_FAULT_FROM=2",
                           "LEXIFORM_FAULT_COUNT=1", asan};
    std::vector<std::string> arguments{"dump.sql", "d.txt", "quiet"};
    if (split) arguments.push_back("split");
    ChildResult r = box.run(arguments, options);
    EXPECT_EQ(r.exitcode, 104) << r.output;
    std::string partial = std::string(dictionary) + ".partial";
    EXPECT_NE(r.output.find("ioresult?!\ntemp file incomplete: the dictionary goes to " + partial + "\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(readbytes(box.dir / dictionary), "old dictionary\r\n");
    std::vector<std::string> lines = diclines(readbytes(box.dir / partial));
    ASSERT_FALSE(lines.empty());
    // The first lines reached the temporary file whole.
    EXPECT_EQ(lines.front(), diclines(want).front());
  }
}

// A name whose scratch name beside it would be too long is refused before
// the conversion, not after it.
TEST(Limits, LongDicFileNamesConvertOrStopAtStartUp) {
  // The scratch name adds the process id and 13 bytes.
  for (std::size_t length : {234u, 243u, 251u, 252u}) {
    SCOPED_TRACE(length);
    Sandbox box;
    writebytes(box.dir / "dump.sql", sqldump({record(1, "A", "a")}));
    std::string name(length - 4, 'd');
    name += ".txt";
    ChildResult r = box.run({"dump.sql", name, "quiet"});
    if (length <= 234) {
      EXPECT_EQ(r.exitcode, 0) << r.output;
      EXPECT_EQ(readbytes(box.dir / name), "A /// a\r\n");
      continue;
    }
    // The temporary file's name is the first that cannot be made.
    EXPECT_EQ(r.exitcode, length + 4 > 255 ? 102 : 103) << r.output;
    EXPECT_TRUE(r.output.ends_with(name + "\n") || r.output.ends_with(name + ".tmp\n")) << r.output;
    EXPECT_EQ(r.output.find("converting"), std::string::npos) << r.output;
  }
}

// However little memory there is, the run finishes or ends with 203, also
// when the run itself cannot be made: never an abort.
TEST(Limits, LittleMemoryIsOutOfMemoryNeverAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit tried here";
#else
  Sandbox box;
  writebytes(box.dir / "dump.sql", mediumdump());
  int finished = 0, outofmemory = 0;
  for (std::uint64_t megabytes = 8; megabytes <= 160; megabytes += 16) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    ChildOptions limited;
    limited.memorylimit = megabytes << 20;
    ChildResult r = box.run({"dump.sql", "d.txt", "quiet"}, limited);
    EXPECT_EQ(r.signal, 0);
    if (r.exitcode == 0) {
      ++finished;
    } else {
      ++outofmemory;
      EXPECT_EQ(r.exitcode, 203) << r.output;
      EXPECT_TRUE(r.output.ends_with("Out of memory.\n")) << r.output;
    }
  }
  EXPECT_GT(finished, 0);
  EXPECT_GT(outofmemory, 0);
#endif
}

TEST(Limits, EmptyDicFileIsAUsageError) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", sqldump({record(1, "A", "a")}));
  ChildResult r = box.run({"dump.sql", "", "quiet"});
  EXPECT_EQ(r.exitcode, 100) << r.output;
  EXPECT_TRUE(r.output.ends_with("Make sure to have enough free disk space!\n")) << r.output;
  EXPECT_FALSE(fileexists(box.dir / ".tmp"));
}

TEST(Limits, FailuresGiveTheSystemsReasonOnStandardError) {
  if (!root()) GTEST_SKIP() << "needs a user who may not write the folder";
  Sandbox box;
  writebytes(box.dir / "dump.sql", sqldump({record(1, "A", "a")}));
  fs::create_directory(box.dir / "closed");
  fs::permissions(box.dir / "closed", fs::perms(0555));
  ChildOptions options;
  options.runasuser = options.runasgroup = nobody;
  fs::permissions(box.dir.path, fs::perms(0777));
  std::string shell = "'" + box.exe.string() + "' dump.sql closed/d.txt quiet 2>errors";
  ChildResult r = runchild("/bin/sh", {"-c", shell}, box.dir.path, options);
  EXPECT_EQ(r.exitcode, 102) << r.output;
  EXPECT_TRUE(r.output.ends_with("\nCould not create temp file: closed/d.txt.tmp\n")) << r.output;
  EXPECT_EQ(readbytes(box.dir / "errors"), "lexiform: closed/d.txt.tmp: Permission denied\n");
}

TEST(Limits, FifoAsDicFileGetsTheDictionary) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", sqldump({record(1, "A", "a"), record(2, "B", "b")}));
  ASSERT_EQ(::mkfifo((box.dir / "d.txt").c_str(), 0666), 0);
  std::string got;
  // A reader as cat is one: it waits for a writer, then reads to the end.
  std::thread reader([&] {
    int fd = ::open((box.dir / "d.txt").c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  });
  ChildResult r = box.run({"dump.sql", "d.txt", "quiet"});
  // A run that never opened the FIFO must not leave the reader waiting.
  int release = ::open((box.dir / "d.txt").c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) ::close(release);
  reader.join();
  EXPECT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(got, "A /// a\r\nB /// b\r\n");
}

// Where the system has no unnamed files, a run that was killed leaves its
// scratch file; the next run beside it removes those whose maker is gone.
TEST(ScratchFiles, ThoseOfRunsThatAreGoneAreRemoved) {
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
  Sandbox box;
  writebytes(box.dir / "dump.sql", sqldump({record(1, "A", "a")}));
  struct Left {
    std::string name;
    bool removed;
  };
  const Left left[] = {
      {"d.txt." + dead + "-0123abcd.new", true},
      {"d.txt." + alive + "-0123abcd.new", false},     // its maker lives
      {"d.txt." + dead + "-4567cdef.new", false},      // locked: its maker lives elsewhere
      {"e.txt." + dead + "-0123abcd.new", false},      // beside another file
      {"d.txt." + dead + "-0123abcd.txt.new", false},  // no scratch name
      {"d.txt.new", false},
  };
  for (const Left &l : left) writebytes(box.dir / l.name, "x");
  int locked = ::open((box.dir / left[2].name).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(locked, LOCK_EX), 0);
  ChildResult r = box.run({"dump.sql", "d.txt", "quiet"});
  ::close(locked);
  EXPECT_EQ(r.exitcode, 0) << r.output;
  for (const Left &l : left) EXPECT_EQ(fileexists(box.dir / l.name), !l.removed) << l.name;
  EXPECT_EQ(readbytes(box.dir / "d.txt"), "A /// a\r\n");
}

TEST(SplitFiles, EveryRunWritesAllThree) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", sqldump({record(1, "Apfel", "a"), record(2, "Jagd", "j"), record(3, "Sand", "s")}));
  ASSERT_EQ(box.run({"dump.sql", "d.txt", "quiet", "split"}).exitcode, 0);
  ASSERT_EQ(readbytes(box.dir / "d_s-z.txt"), "Sand /// s\r\n");
  struct Case {
    const char *what;
    std::vector<std::string> records;
    std::string ai, jr, sz;
  };
  const Case cases[] = {
      {"all before J", {record(1, "Apfel", "a"), record(2, "Haus", "h")}, "Apfel /// a\r\nHaus /// h\r\n", "", ""},
      {"none after R", {record(1, "Apfel", "a"), record(2, "Jagd", "j")}, "Apfel /// a\r\n", "Jagd /// j\r\n", ""},
      {"no entry at all", {record(1, "Archiv:Alt", "x")}, "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writebytes(box.dir / "dump.sql", sqldump(c.records));
    ChildResult r = box.run({"dump.sql", "d.txt", "quiet", "split"});
    ASSERT_EQ(r.exitcode, 0) << r.output;
    EXPECT_EQ(readbytes(box.dir / "d_a-i.txt"), c.ai);
    EXPECT_EQ(readbytes(box.dir / "d_j-r.txt"), c.jr);
    EXPECT_EQ(readbytes(box.dir / "d_s-z.txt"), c.sz);
  }
}

// In an export the title is plain text: what the SQL dump's title rules do
// to quotes and backslashes does not happen to it.
TEST(ExportTitles, StayAsWritten) {
  const char *titles[] = {"a''b", "a'b", "a\\b", "a\\\\b", "a\\'b", "a\"b", "a\\\"b", "b\\"};
  std::string xml = "<mediawiki>\n";
  int n = 0;
  for (const char *title : titles)
    xml += std::string("<page><title>") + title + "</title><ns>0</ns><revision><text>t" + std::to_string(++n) +
           "</text></revision></page>\n";
  xml += "</mediawiki>\n";
  Sandbox box;
  writebytes(box.dir / "e.xml", xml);
  ChildResult r = box.run({"e.xml", "d.txt", "quiet"});
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(reported(r.output, "all done! entries: "), 8);
  EXPECT_EQ(reported(r.output, "entries [PDIC]: "), 8);
  std::vector<std::string> lines = diclines(readbytes(box.dir / "d.txt"));
  std::vector<std::string> want;
  n = 0;
  for (const char *title : titles) want.push_back(std::string(title) + " /// t" + std::to_string(++n));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
}

}  // namespace

namespace {

// The long test of `make test-robust`: LEXIFORM_ROBUST_COUNT tries of runs at
// once on one dic-file (two and eight), and four times as many runs each
// sent a signal at a random moment.  Without the variable it is skipped.
int robustcount() {
  const char *count = std::getenv("LEXIFORM_ROBUST_COUNT");
  return count ? std::atoi(count) : 0;
}

TEST(LongRuns, RunsAtOnceAndSignalsKeepEveryByte) {
  const int count = robustcount();
  if (count <= 0) GTEST_SKIP() << "set LEXIFORM_ROBUST_COUNT (make test-robust)";
  const std::string dump = mediumdump();
  const std::string want = lonedictionary(dump);
  for (int runs : {2, 8}) {
    for (int attempt = 0; attempt < count; ++attempt) {
      SCOPED_TRACE(std::to_string(runs) + " runs, try " + std::to_string(attempt));
      Sandbox box;
      writebytes(box.dir / "dump.sql", dump);
      std::vector<ChildResult> results(static_cast<std::size_t>(runs));
      std::vector<std::thread> threads;
      for (int i = 0; i < runs; ++i)
        threads.emplace_back([&, i] { results[static_cast<std::size_t>(i)] = box.run({"dump.sql", "d.txt", "quiet"}); });
      for (std::thread &t : threads) t.join();
      for (const ChildResult &r : results)
        EXPECT_TRUE(r.exitcode == 0 || (r.exitcode == 103 && r.output.ends_with(busyline))) << r.output;
      ASSERT_EQ(readbytes(box.dir / "d.txt"), want);
    }
  }
  std::mt19937 random(12345);
  const int signals[] = {SIGINT, SIGTERM, SIGQUIT, SIGKILL, SIGHUP};
  Sandbox box;
  writebytes(box.dir / "dump.sql", dump);
  const std::string old = "old dictionary\r\n";
  for (int attempt = 0; attempt < 4 * count; ++attempt) {
    int sig = signals[random() % 5];
    SCOPED_TRACE("signal " + std::to_string(sig) + ", try " + std::to_string(attempt));
    writebytes(box.dir / "d.txt", old);
    auto start = std::chrono::steady_clock::now();
    auto after = std::chrono::microseconds(random() % 60000);
    ChildOptions options;
    options.killsignal = sig;
    // A SIGHUP before the program has started ends it as any program: it is
    // sent once the run has said something.
    options.killwhen = [&](const std::string &output) {
      return std::chrono::steady_clock::now() - start > after && (sig != SIGHUP || !output.empty());
    };
    ChildResult r = box.run({"dump.sql", "d.txt", "quiet"}, options);
    std::string now = readbytes(box.dir / "d.txt");
    EXPECT_TRUE(now == old || now == want) << now.size() << " bytes";
    // A closed terminal lets the run end as it would have.
    if (sig == SIGHUP) {
      EXPECT_EQ(r.exitcode, 0) << r.output;
    }
    for (const auto &entry : fs::directory_iterator(box.dir.path))
      EXPECT_TRUE(entry.path().extension() != ".new" && entry.path().extension() != ".old") << entry.path();
  }
}

}  // namespace
