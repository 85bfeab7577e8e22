// Every way a run with a bzip2 dump can end, while its workers decompress:
// each ends with its own message and code, and the workers are stopped first
// (the ThreadSanitizer build of these tests reports any that are left).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/streams/packed.h"
#include "tests/support/testsupport.h"

namespace {

TEST(WorkersStopped, EveryEndOfABzip2Run) {
#ifndef LEXIFORM_TEST_BZIP2
  GTEST_SKIP() << "this build reads no bzip2";
#else
  const std::string dump = articledump(3000);
  struct Case {
    const char *what;
    std::string packed;
    std::string dic;  // the dic-file argument
    int exitcode;
    std::string ending;
  };
  const std::string cut = dump.substr(0, dump.size() / 2);
  const Case cases[] = {
      {"the end of the run", bzip2bytes(dump), "d.txt", 0, " misses\n"},
      {"no start of data", bzip2bytes(std::string(200000, 'x')), "d.txt", 100,
       "\nPANIC:  start of data not found?!?\n"},
      {"the dump ends inside a record", bzip2bytes(cut), "d.txt", 100, "\nPANIC:  entry end not found?!?\n"},
      {"damaged data further on", bzip2bytes(dump).substr(0, 60000), "d.txt", 101, " (bzip2 data ends too early)\n"},
      {"the temporary file cannot be created", bzip2bytes(dump), "nodir/d.txt", 102,
       "\nCould not create temp file: nodir/d.txt.tmp\n"},
      {"the dictionary cannot be created", bzip2bytes(dump), "dir", 103, "\nCould not create dic-file: dir\n"},
  };
  Sandbox box;
  std::filesystem::create_directory(box.dir / "dir");
  // The temporary file of "dir" is dir.tmp, which can be created.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    box.put("dump.bz2", c.packed);
    RunResult r = box.run({"dump.bz2", c.dic, "quiet"});
    EXPECT_EQ(r.exitcode, c.exitcode) << r.output;
    EXPECT_TRUE(r.output.ends_with(c.ending)) << r.output;
  }
#endif
}

}  // namespace
