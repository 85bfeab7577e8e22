// Replacing a file: what stays of the file the user had (links, hard links,
// owner, mode, read-only), the lock that lets several writers add to one
// file, and scratch files that never outlive a run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tablefile/tablefile.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

#ifndef _WIN32
bool root() { return ::geteuid() == 0; }
#endif

// Scratch files of any kind left in dir.
std::vector<std::string> scratchleft(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(dir))
    if (entry.path().extension() == ".new") names.push_back(entry.path().filename().string());
  return names;
}

struct Situation {
  const char *what;
  // Makes the situation in dir and returns the name to write and where the
  // bytes end up; an empty name: the platform cannot show it (why in reason).
  std::function<std::pair<fs::path, fs::path>(const TempDir &dir, std::string &reason)> setup;
  std::function<void(const TempDir &dir, const fs::path &name, const fs::path &real)> check;
};

TEST(Replace, KeepsWhatTheUserMadeOfTheFile) {
  std::vector<Situation> situations = {
      {"a symbolic link to a file in another folder",
       [](const TempDir &dir, std::string &reason) -> std::pair<fs::path, fs::path> {
         fs::create_directory(dir / "tables");
         writebytes(dir / "tables" / "utf8.lxt", "old");
         std::error_code ec;
         fs::create_symlink("tables/utf8.lxt", dir / "utf8.lxt", ec);
         if (ec) reason = "no symbolic links here: " + ec.message();
         return {dir / "utf8.lxt", dir / "tables" / "utf8.lxt"};
       },
       [](const TempDir &dir, const fs::path &name, const fs::path &) {
         EXPECT_TRUE(fs::is_symlink(name));
         std::error_code ec;
         EXPECT_EQ(fs::read_symlink(name, ec), fs::path("tables/utf8.lxt"));
         EXPECT_TRUE(scratchleft(dir.path).empty());
       }},
      {"a link to a link, the second one absolute",
       [](const TempDir &dir, std::string &reason) -> std::pair<fs::path, fs::path> {
         writebytes(dir / "real.lxt", "old");
         std::error_code ec;
         fs::create_symlink(dir / "real.lxt", dir / "middle.lxt", ec);
         if (!ec) fs::create_symlink("middle.lxt", dir / "utf8.lxt", ec);
         if (ec) reason = "no symbolic links here: " + ec.message();
         return {dir / "utf8.lxt", dir / "real.lxt"};
       },
       [](const TempDir &dir, const fs::path &name, const fs::path &) {
         EXPECT_TRUE(fs::is_symlink(name));
         EXPECT_TRUE(fs::is_symlink(dir / "middle.lxt"));
       }},
      {"a link to a file that does not exist yet",
       [](const TempDir &dir, std::string &reason) -> std::pair<fs::path, fs::path> {
         fs::create_directory(dir / "tables");
         std::error_code ec;
         fs::create_symlink("tables/new.lxt", dir / "utf8.lxt", ec);
         if (ec) reason = "no symbolic links here: " + ec.message();
         return {dir / "utf8.lxt", dir / "tables" / "new.lxt"};
       },
       [](const TempDir &, const fs::path &name, const fs::path &) { EXPECT_TRUE(fs::is_symlink(name)); }},
      {"a file with a second hard link",
       [](const TempDir &dir, std::string &reason) -> std::pair<fs::path, fs::path> {
         writebytes(dir / "utf8.lxt", "old");
         std::error_code ec;
         fs::create_hard_link(dir / "utf8.lxt", dir / "copy.lxt", ec);
         if (ec) reason = "no hard links here: " + ec.message();
         return {dir / "utf8.lxt", dir / "copy.lxt"};
       },
       [](const TempDir &dir, const fs::path &name, const fs::path &real) {
         EXPECT_TRUE(fs::equivalent(name, real));
#ifndef _WIN32
         EXPECT_EQ(fs::hard_link_count(name), 2u);  // the C library's count is always 1 on Windows
#endif
         EXPECT_TRUE(scratchleft(dir.path).empty());
       }},
#ifndef _WIN32
      {"the owner's and the group's permissions",
       [](const TempDir &dir, std::string &) -> std::pair<fs::path, fs::path> {
         writebytes(dir / "utf8.lxt", "old");
         fs::permissions(dir / "utf8.lxt", fs::perms(0640));
         return {dir / "utf8.lxt", dir / "utf8.lxt"};
       },
       [](const TempDir &, const fs::path &name, const fs::path &) {
         EXPECT_EQ(fs::status(name).permissions(), fs::perms(0640));
       }},
      {"another user's file, written by root",
       [](const TempDir &dir, std::string &reason) -> std::pair<fs::path, fs::path> {
         writebytes(dir / "utf8.lxt", "old");
         if (!root()) reason = "only root may give a file to another user";
         else if (::chown((dir / "utf8.lxt").c_str(), 1234, 1235) != 0) reason = "chown refused";
         return {dir / "utf8.lxt", dir / "utf8.lxt"};
       },
       [](const TempDir &, const fs::path &name, const fs::path &) {
         struct stat st {};
         ASSERT_EQ(::stat(name.c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, 1234u);
         EXPECT_EQ(st.st_gid, 1235u);
       }},
#endif
  };
  std::vector<std::string> skipped;
  for (const Situation &s : situations) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    std::string reason;
    auto [name, real] = s.setup(dir, reason);
    if (!reason.empty()) {
      skipped.push_back(std::string(s.what) + " (" + reason + ")");
      continue;
    }
    EXPECT_EQ(writefileatomic(name, bytes("new table")), "");
    EXPECT_EQ(readbytes(real), "new table");
    s.check(dir, name, real);
  }
  if (!skipped.empty()) {
    std::string list;
    for (const std::string &s : skipped) list += "\n  " + s;
    GTEST_SKIP() << "not shown on this platform:" << list;
  }
}

TEST(Replace, ReadOnlyFileIsRefused) {
  TempDir dir;
  writebytes(dir / "utf8.lxt", "old");
  fs::permissions(dir / "utf8.lxt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Also for root, who could: a file that nobody may write is read-only on purpose.
  std::string error = writefileatomic(dir / "utf8.lxt", bytes("new"));
  EXPECT_NE(error, "");
#ifndef _WIN32
  EXPECT_EQ(error, "Permission denied");
#endif
  EXPECT_NE(updatefileatomic(dir / "utf8.lxt", [](std::span<const std::uint8_t>) { return bytes("new"); }), "");
  EXPECT_NE(preparefile(dir / "utf8.lxt"), "");
  fs::permissions(dir / "utf8.lxt", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(readbytes(dir / "utf8.lxt"), "old");
  EXPECT_TRUE(scratchleft(dir.path).empty());
}

#ifndef _WIN32
// Runs fn in a child process, as nobody when the tests run as root, and
// returns what it returned.
std::string inchild(const std::function<std::string()> &fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "<pipe>";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (root() && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string result = fn();
    if (::write(fds[1], result.data(), result.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[256];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return result;
}

struct stat statof(const fs::path &file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st;
}
#endif

TEST(Replace, FolderThatMayNotBeWrittenGetsTheBytesInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's write permission is no file mode here";
#else
  TempDir dir;
  fs::create_directory(dir / "locked");
  fs::path file = dir / "locked" / "utf8.lxt";
  writebytes(file, "the old table, longer than the new");
  // As root the folder stays root's and the file becomes nobody's; otherwise
  // the folder loses its write permission.
  if (root()) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  } else {
    fs::permissions(dir / "locked", fs::perms(0555));
  }
  ino_t before = statof(file).st_ino;
  EXPECT_EQ(inchild([&] { return writefileatomic(file, bytes("new table")); }), "");
  EXPECT_EQ(readbytes(file), "new table");
  EXPECT_EQ(statof(file).st_ino, before);
  // Nothing more to write: the file is left alone, also here.
  EXPECT_EQ(inchild([&] {
              return updatefileatomic(file, [](std::span<const std::uint8_t> now) -> std::optional<std::vector<std::uint8_t>> {
                if (std::string(now.begin(), now.end()) != "new table") return bytes("wrong");
                return std::nullopt;
              });
            }),
            "");
  EXPECT_EQ(readbytes(file), "new table");
  fs::permissions(dir / "locked", fs::perms(0755));
  EXPECT_TRUE(scratchleft(dir.path).empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "locked"), {}), 1);
#endif
}

TEST(Update, FileThatCannotBeReadIsNeverWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "read permission is no file mode here";
#else
  TempDir dir;
  fs::path file = dir / "utf8.lxt";
  writebytes(file, "old");
  // As root the file is root's and the writer nobody, in a folder of nobody's.
  if (root()) {
    ASSERT_EQ(::chown(dir.path.c_str(), 65534, 65534), 0);
    fs::permissions(file, fs::perms(0600));
  } else {
    fs::permissions(file, fs::perms(0200));
  }
  std::string error = inchild([&] {
    return updatefileatomic(file, [](std::span<const std::uint8_t>) { return bytes("new"); });
  });
  EXPECT_EQ(error, "Permission denied");
  fs::permissions(file, fs::perms(0600));
  EXPECT_EQ(readbytes(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);
#endif
}

// Writers that each add a record to what the file holds lose nothing: the
// lock makes each read and write one step.
TEST(Update, WritersAtTheSameTimeAllAddTheirRecords) {
  TempDir dir;
  fs::path file = dir / "utf8.lxt";
  constexpr int writers = 6, records = 15;
  std::vector<std::thread> threads;
  std::vector<std::string> errors(writers);
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (int r = 0; r < records; ++r) {
        std::string error = updatefileatomic(file, [&](std::span<const std::uint8_t> now) {
          std::vector<std::uint8_t> more(now.begin(), now.end());
          more.push_back(static_cast<std::uint8_t>('a' + w));
          return more;
        });
        if (!error.empty()) errors[w] = error;
      }
    });
  for (std::thread &t : threads) t.join();
  for (const std::string &e : errors) EXPECT_EQ(e, "");
  std::string now = readbytes(file);
  ASSERT_EQ(now.size(), std::size_t{writers * records});
  for (int w = 0; w < writers; ++w) EXPECT_EQ(std::count(now.begin(), now.end(), 'a' + w), records);
  EXPECT_TRUE(scratchleft(dir.path).empty());
}

TEST(Update, NothingToWriteLeavesTheFileAlone) {
  TempDir dir;
  fs::path file = dir / "utf8.lxt";
  writebytes(file, "old");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(file, old);
  std::string seen;
  EXPECT_EQ(updatefileatomic(file,
                             [&](std::span<const std::uint8_t> now) -> std::optional<std::vector<std::uint8_t>> {
                               seen.assign(now.begin(), now.end());
                               return std::nullopt;
                             }),
            "");
  EXPECT_EQ(seen, "old");
  // Times are kept in steps of 100 ns on Windows.
  EXPECT_LT(fs::last_write_time(file), old + std::chrono::seconds(1));
  // A missing file is met as an empty one.
  seen = "x";
  EXPECT_EQ(updatefileatomic(dir / "new.lxt", [&](std::span<const std::uint8_t> now) {
              seen.assign(now.begin(), now.end());
              return bytes("made");
            }),
            "");
  EXPECT_EQ(seen, "");
  EXPECT_EQ(readbytes(dir / "new.lxt"), "made");
}

TEST(Update, ReadersWaitForARewrite) {
#ifdef _WIN32
  GTEST_SKIP() << "files are rewritten in place only for hard links and locked folders here, and read unlocked";
#else
  // As a rewrite in place holds it: the lock on the file itself.
  TempDir dir;
  fs::path file = dir / "utf8.lxt";
  writebytes(file, "old table");
  int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::atomic<bool> done{false};
  FileBytes read;
  std::thread reader([&] {
    read = readfile(file);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  ASSERT_EQ(::pwrite(fd, "new", 3, 0), 3);
  ::close(fd);
  reader.join();
  EXPECT_EQ(read.status, FileStatus::ok);
  EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "new table");
#endif
}

TEST(Prepare, ChecksWithoutChanging) {
  TempDir dir;
  writebytes(dir / "old.txt", "old contents");
  EXPECT_EQ(preparefile(dir / "old.txt"), "");
  EXPECT_EQ(readbytes(dir / "old.txt"), "old contents");
  EXPECT_EQ(preparefile(dir / "new.txt"), "");
  EXPECT_TRUE(fileexists(dir / "new.txt"));
  EXPECT_EQ(readbytes(dir / "new.txt"), "");
  fs::create_directory(dir / "folder");
  EXPECT_NE(preparefile(dir / "folder"), "");
  EXPECT_NE(preparefile(dir / "missing" / "new.txt"), "");
}

// The bytes of a scratch file take the file's place only when committed.
TEST(Scratch, ReplacesOnlyWhenCommitted) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed scratch files" : "named scratch files");
    unnamedscratch = unnamed;
    TempDir dir;
    fs::path file = dir / "d.txt";
    writebytes(file, "old");
    std::string error;
    {
      ScratchFile scratch;
      ASSERT_TRUE(scratchopen(scratch, file, error)) << error;
      ASSERT_TRUE(scratchwrite(scratch, "new ", 4));
      ASSERT_TRUE(scratchwrite(scratch, "lines", 5));
      EXPECT_EQ(readbytes(file), "old");
      ASSERT_TRUE(scratchcommit(scratch, error)) << error;
      EXPECT_EQ(readbytes(file), "new lines");
    }
    {
      ScratchFile scratch;
      ASSERT_TRUE(scratchopen(scratch, file, error)) << error;
      ASSERT_TRUE(scratchwrite(scratch, "cut", 3));
      scratchdiscard(scratch);
      EXPECT_FALSE(scratchcommit(scratch, error));
    }
    {
      ScratchFile scratch;  // given up when it goes out of scope
      ASSERT_TRUE(scratchopen(scratch, file, error)) << error;
      ASSERT_TRUE(scratchwrite(scratch, "cut", 3));
    }
    EXPECT_EQ(readbytes(file), "new lines");
    EXPECT_TRUE(scratchleft(dir.path).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);
    // A folder cannot take the place of a dictionary.
    fs::create_directory(dir / "folder");
    ScratchFile scratch;
    EXPECT_FALSE(scratchopen(scratch, dir / "folder", error));
    EXPECT_NE(error, "");
  }
  unnamedscratch = true;
}

// Files large enough to be sent on to the disk as they are written, by the
// writer or by a thread beside it, keep every byte; one given up while its
// bytes are on their way leaves the old file.
TEST(Scratch, LargeFilesSentOnWhileWrittenKeepEveryByte) {
  TempDir dir;
  fs::path file = dir / "d.txt";
  std::string bytes;
  for (int i = 0; bytes.size() < (std::size_t{20} << 20) + 12345; ++i) bytes += std::to_string(i) + " line\r\n";
  for (bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "beside the writes" : "by the writer");
    writebytes(file, "old");
    std::string error;
    {
      ScratchFile scratch;
      scratch.flushbeside = beside;
      ASSERT_TRUE(scratchopen(scratch, file, error)) << error;
      ASSERT_TRUE(scratchwrite(scratch, bytes.data(), std::size_t{9} << 20));
      EXPECT_EQ(readbytes(file), "old");
    }
    EXPECT_EQ(readbytes(file), "old");
    ScratchFile scratch;
    scratch.flushbeside = beside;
    ASSERT_TRUE(scratchopen(scratch, file, error)) << error;
    for (std::size_t at = 0; at < bytes.size(); at += std::size_t{1} << 20)
      ASSERT_TRUE(scratchwrite(scratch, bytes.data() + at, std::min(bytes.size() - at, std::size_t{1} << 20)));
    ASSERT_TRUE(scratchcommit(scratch, error)) << error;
    EXPECT_TRUE(readbytes(file) == bytes);
    EXPECT_TRUE(scratchleft(dir.path).empty());
  }
}

#ifndef _WIN32
TEST(Scratch, DevicesAreWrittenDirectly) {
  std::string error;
  // Also past the first step that sends the bytes on, with the flusher's
  // thread ended before the device is closed.
  for (std::size_t size : {std::size_t{1}, std::size_t{9} << 20}) {
    ScratchFile scratch;
    scratch.flushbeside = size > 1;
    ASSERT_TRUE(scratchopen(scratch, "/dev/null", error)) << error;
    EXPECT_TRUE(scratchwrite(scratch, std::string(size, 'x').data(), size));
    EXPECT_TRUE(scratchcommit(scratch, error)) << error;
    EXPECT_EQ(scratch.flusher, nullptr);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Named scratch files, as systems without unnamed ones have them, are removed
// when the process is interrupted or stops; the interrupt still ends it.
TEST(Scratch, NamedScratchFilesDoNotOutliveTheProcess) {
  struct Case {
    const char *what;
    int signal;  // 0: the process calls exit() instead
  };
  // SIGKILL leaves the file; the next scratch file beside it removes it, as
  // its maker is gone.
  for (const Case &c : {Case{"SIGINT", SIGINT}, Case{"SIGTERM", SIGTERM}, Case{"SIGQUIT", SIGQUIT},
                        Case{"SIGHUP", SIGHUP}, Case{"SIGKILL", SIGKILL}, Case{"exit()", 0}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writebytes(dir / "d.txt", "old");
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      unnamedscratch = false;
      rlimit nocore{0, 0};
      ::setrlimit(RLIMIT_CORE, &nocore);
      ScratchFile scratch;
      std::string error;
      if (!scratchopen(scratch, dir / "d.txt", error) || !scratchwrite(scratch, "partial", 7)) ::_exit(2);
      if (::write(ready[1], "r", 1) != 1) ::_exit(3);
      char g = 0;
      if (::read(go[0], &g, 1) != 1) ::_exit(5);
      if (c.signal == 0) std::exit(4);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    ::close(go[0]);
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(scratchleft(dir.path).size(), 1u);
    if (c.signal) {
      ::kill(pid, c.signal);
    } else {
      EXPECT_EQ(::write(go[1], "g", 1), 1);
    }
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
    }
    if (c.signal == SIGKILL) {
      EXPECT_EQ(scratchleft(dir.path).size(), 1u);
      ScratchFile next;
      std::string error;
      ASSERT_TRUE(scratchopen(next, dir / "d.txt", error)) << error;
    }
    EXPECT_TRUE(scratchleft(dir.path).empty());
    EXPECT_EQ(readbytes(dir / "d.txt"), "old");
  }
}

// A file with other hard links is written in place by a child process.  When
// both are killed together (a container's stop, the out-of-memory killer)
// halfway through the copy, the next write of the file gives it its old
// bytes back: the file is old or new, never a mix.
TEST(Scratch, InPlaceWriteKilledWithItsCopierLeavesOldOrNew) {
  const std::string old(24 << 20, 'o'), made((32 << 20) + 5, 'n');
  int mixed = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    TempDir dir;
    writebytes(dir / "d.txt", old);
    fs::create_hard_link(dir / "d.txt", dir / "e.txt");
    pid_t pid = ::fork();
    if (pid == 0) {
      ScratchFile scratch;
      std::string error;
      if (!scratchopen(scratch, dir / "d.txt", error) || !scratchwrite(scratch, made.data(), made.size()) ||
          !scratchcommit(scratch, error))
        ::_exit(2);
      ::_exit(0);
    }
    // The copy has begun when the first byte is new; then the writer and
    // its child go together.
    int fd = ::open((dir / "d.txt").c_str(), O_RDONLY);
    char first = 'o';
    int status = 0;
    while (first == 'o' && ::waitpid(pid, &status, WNOHANG) == 0) {
      if (::pread(fd, &first, 1, 0) != 1) first = 'o';
    }
    ::close(fd);
    std::string children = readbytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (std::size_t at = 0; at < children.size();) {
      std::size_t end = children.find(' ', at);
      if (end == std::string::npos) end = children.size();
      if (end > at) ::kill(std::stoi(children.substr(at, end - at)), SIGKILL);
      at = end + 1;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    std::string now = readbytes(dir / "d.txt");
    if (now != old && now != made) ++mixed;
    ScratchFile next;
    std::string error;
    ASSERT_TRUE(scratchopen(next, dir / "d.txt", error)) << error;
    scratchdiscard(next);
    now = readbytes(dir / "d.txt");
    EXPECT_TRUE(now == old || now == made) << now.size() << " bytes";
    EXPECT_EQ(readbytes(dir / "e.txt"), now);  // still one file
    for (const auto &entry : fs::directory_iterator(dir.path))
      EXPECT_NE(entry.path().extension(), ".old") << entry.path();
  }
  // What the test is for: at least one kill came halfway.
  RecordProperty("mixed", mixed);
}
#endif

}  // namespace
