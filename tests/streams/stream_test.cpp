// Wiki-files that are streams: standard input ("-"), pipes, FIFOs and
// devices are read once, front to back, with their packing told by their
// first bytes; nothing waits for the other end of a FIFO to open.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <thread>

#include "tablefile/limits.h"
#include "tests/streams/packed.h"
#include "tests/support/testsupport.h"

namespace {

// The statistics block: the same for a file and for the same bytes as a stream.
std::string statistics(const std::string &output) {
  std::size_t at = output.find("all done! entries: ");
  return at == std::string::npos ? "" : output.substr(at);
}

struct Packed {
  const char *what;
  std::string bytes;
};

std::vector<Packed> packings() {
  const std::string sql = articledump(3000);
  std::vector<Packed> all = {{"SQL", sql}, {"SQL, gzip", gzipbytes(sql, 6)}};
#ifdef LEXIFORM_TEST_BZIP2
  all.push_back({"SQL, bzip2", bzip2bytes(sql)});
#endif
#ifdef LEXIFORM_TEST_XML
  const std::string xml = articleexport(3000);
  all.push_back({"XML", xml});
  all.push_back({"XML, gzip", gzipbytes(xml, 6)});
#ifdef LEXIFORM_TEST_BZIP2
  all.push_back({"XML, bzip2", bzip2bytes(xml)});
#endif
#endif
  return all;
}

// "bzcat dump.xml.bz2 | lexiform - dict.txt" gives the dictionary of the file:
// each packing, as a file, piped into standard input, and as standard input
// that is the file itself.
TEST(Streams, StandardInputGivesTheDictionaryOfTheFile) {
  Sandbox box;
  RunResult plain = box.run({box.put("plain.sql", articledump(3000)), "file.txt", "quiet"});
  ASSERT_EQ(plain.exitcode, 0) << plain.output;
  const std::string want = readbytes(box.dir / "file.txt");
  ASSERT_GT(want.size(), 1u << 20);
  for (const Packed &p : packings()) {
    SCOPED_TRACE(p.what);
    std::string name = box.put("dump.bin", p.bytes);
    RunResult file = box.run({name, "file.txt", "quiet"});
    ASSERT_EQ(file.exitcode, 0) << file.output;
    ASSERT_TRUE(readbytes(box.dir / "file.txt") == want);
    RunOptions piped;
    piped.input = &p.bytes;
    RunResult pipe = box.run({"-", "pipe.txt", "quiet"}, piped);
    EXPECT_EQ(pipe.exitcode, 0) << pipe.output;
    EXPECT_TRUE(readbytes(box.dir / "pipe.txt") == want);
    EXPECT_EQ(statistics(pipe.output), statistics(file.output));
    EXPECT_NE(pipe.output.find("converting - to pipe.txt\n"), std::string::npos) << pipe.output;
    RunOptions redirected;
    redirected.inputfile = name;
    RunResult input = box.run({"-", "input.txt", "quiet"}, redirected);
    EXPECT_EQ(input.exitcode, 0) << input.output;
    EXPECT_TRUE(readbytes(box.dir / "input.txt") == want);
    EXPECT_EQ(statistics(input.output), statistics(file.output));
  }
}

// The conversion pass's progress lines of a pipe, which has no size: the
// megabytes of the wiki-file read so far, from 0 on; a file that standard
// input is has its size and shows percentages.
TEST(Streams, ProgressOfAPipeCountsMegabytes) {
  Sandbox box;
  std::string dump = articledump(3500);
  ASSERT_GT(dump.size(), 3500000u);
  ASSERT_LT(dump.size(), 4000000u);
  RunOptions piped;
  piped.input = &dump;
  RunResult r = box.run({"-", "d.txt", "quiet"}, piped);
  ASSERT_EQ(r.exitcode, 0) << r.output;
  std::size_t pass = r.output.find("\n0 MB read   \n");
  ASSERT_NE(pass, std::string::npos) << r.output;
  std::string lines = r.output.substr(pass + 1, r.output.find("\n\n\n", pass) - pass);
  EXPECT_EQ(lines, "0 MB read   \n1 MB read   \n2 MB read   \n3 MB read   \n") << r.output;
  EXPECT_EQ(r.output.find("% done   \n"), std::string::npos) << r.output;

  RunOptions redirected;
  redirected.inputfile = box.put("dump.sql", dump);
  r = box.run({"-", "d.txt", "quiet"}, redirected);
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_NE(r.output.find("\n0% done   \n1% done   \n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(" MB read"), std::string::npos) << r.output;
}

// Under any limit of the address space a run with a bzip2 dump finishes or
// ends with exit code 203: however few threads or how little memory the
// system gives, the workers never end the process in any other way.
TEST(Streams, Bzip2UnderAnyMemoryLimitFinishesOrIsOutOfMemory) {
#if !defined(LEXIFORM_TEST_BZIP2)
  GTEST_SKIP() << "this build reads no bzip2";
#elif defined(_WIN32)
  GTEST_SKIP() << "the memory limit is a POSIX resource limit";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit tried here";
#else
  Sandbox box;
  const std::string bytes = bzip2bytes(articledump(3000));
  box.put("dump.bz2", bytes);
  ASSERT_EQ(box.run({"dump.bz2", "d.txt", "quiet"}).exitcode, 0);
  const std::string want = readbytes(box.dir / "d.txt");
  int finished = 0, outofmemory = 0;
  // Through a pipe the workers' bytes are kept in memory: the same holds.
  for (bool piped : {false, true}) {
    for (std::uint64_t megabytes = 40; megabytes <= 400; megabytes += 20) {
      SCOPED_TRACE(std::to_string(megabytes) + " MB" + (piped ? " through a pipe" : ""));
      RunOptions limited;
      limited.memorylimit = megabytes << 20;
      if (piped) limited.input = &bytes;
      RunResult r = box.run({piped ? "-" : "dump.bz2", "d.txt", "quiet"}, limited);
      if (r.exitcode == 0) {
        ++finished;
        EXPECT_TRUE(readbytes(box.dir / "d.txt") == want);
      } else {
        ++outofmemory;
        EXPECT_EQ(r.exitcode, 203) << r.output;
        EXPECT_TRUE(r.output.ends_with("\nOut of memory.\n")) << r.output;
      }
    }
  }
  EXPECT_GT(finished, 0);
  EXPECT_GT(outofmemory, 0);
#endif
}

// A FIFO whose other end nobody opens, and devices: no open waits, and each
// gives the answer of what it delivers.
TEST(Streams, FifosAndDevicesNeverWait) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs and no /dev";
#else
  Sandbox box;
  ASSERT_EQ(::mkfifo((box.dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((box.dir / "out.fifo").c_str(), 0600), 0);
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    int exitcode;
    std::string ending;
  };
  const std::string nodata = "\nPANIC:  start of data not found?!?\n";
  const Case cases[] = {
      {"a FIFO without a writer reads as empty", {"fifo", "d.txt"}, 100, nodata},
      {"/dev/null", {"/dev/null", "d.txt"}, 100, nodata},
      {"/dev/zero, endless", {"/dev/zero", "d.txt"}, 100, nodata},
      {"a dic-file that is a FIFO without a reader",
       {box.put("dump.sql", articledump(5)), "out.fifo"},
       103,
       "\nCould not create dic-file: out.fifo\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions bounded;
    bounded.timeoutseconds = 60;
    RunResult r = box.run(c.arguments, bounded);
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.exitcode, c.exitcode) << r.output;
    EXPECT_TRUE(r.output.ends_with(c.ending)) << r.output;
  }
#endif
}

// A FIFO with a writer is read like a pipe.
TEST(Streams, FifoWithAWriterGivesTheDictionaryOfTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs and no /dev";
#else
  Sandbox box;
  const std::string dump = articledump(3000);
#ifdef LEXIFORM_TEST_BZIP2
  const std::string packed = bzip2bytes(dump);
#else
  const std::string packed = gzipbytes(dump, 6);
#endif
  ASSERT_EQ(box.run({box.put("dump.sql", dump), "file.txt", "quiet"}).exitcode, 0);
  const std::string fifo = (box.dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer's open waits for the converter's, so it is in place first.
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::string_view rest = packed;
    while (!rest.empty()) {
      ssize_t put = ::write(fd, rest.data(), rest.size());
      if (put <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(fd);
  });
  while (!std::filesystem::exists(fifo)) std::this_thread::yield();
  // Give the writer a moment to sit in its open.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  RunResult r = box.run({"fifo", "fifo.txt", "quiet"});
  writer.join();
  EXPECT_EQ(r.exitcode, 0) << r.output;
  EXPECT_TRUE(readbytes(box.dir / "fifo.txt") == readbytes(box.dir / "file.txt"));
#endif
}

// Table files that are no regular files are the same as missing ones, and
// reading them never waits.
TEST(Streams, TableFilesThatAreNoRegularFilesCannotBeOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs and no /dev";
#else
  const std::string dump = articledump(50);
  Sandbox missing, special;
  missing.put("dump.sql", dump);
  special.put("dump.sql", dump);
  RunResult want = missing.run({"dump.sql", "d.txt", "quiet"});
  ASSERT_EQ(want.exitcode, 0) << want.output;
  for (const char *table : tablefilenames) {
    std::filesystem::path name = special.dir / table;
    if (std::string_view(table) == "table.lxt") {
      std::filesystem::create_symlink("/dev/zero", name);
    } else {
      ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    }
  }
  RunOptions bounded;
  bounded.timeoutseconds = 60;
  RunResult got = special.run({"dump.sql", "d.txt", "quiet"}, bounded);
  EXPECT_FALSE(got.timedout);
  // Each reads as one that cannot be opened: the dictionary is that of missing
  // tables, and utf8.lxt, which exists, is never written over.
  EXPECT_EQ(got.exitcode, 104) << got.output;
  EXPECT_EQ(got.output, want.output + "Could not write utf8.lxt: " + (special.dir / "utf8.lxt").string() + "\n");
  EXPECT_TRUE(readbytes(special.dir / "d.txt") == readbytes(missing.dir / "d.txt"));
  EXPECT_TRUE(std::filesystem::is_fifo(special.dir / "utf8.lxt"));
#endif
}

}  // namespace
