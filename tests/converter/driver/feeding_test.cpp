// The feeding threads against the same work done in place: the temporary
// file written by its writer thread, the dump read ahead by its reader and
// the dictionary written by its writer must give every byte, every loss and
// every line of the console that writing and reading in place give.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <random>

#include "converter/base/stop.h"
#include "converter/dictionary/store.h"
#include "converter/driver/run.h"
#include "converter/dump/unpack.h"
#include "tests/support/conversion.h"
#include "tests/support/testsupport.h"

namespace {

#ifdef _WIN32
// No file-size limit to fill a disk with: those cases are left out.
using rlim_t = std::uint64_t;
struct FileLimit {
  explicit FileLimit(rlim_t) {}
};
constexpr bool haslimits = false;
#else
constexpr bool haslimits = true;

// A file-size limit for the length of a test, with SIGXFSZ ignored, so that
// writes past it fail as on a full disk.
struct FileLimit {
  rlimit before{};
  void (*handler)(int) = SIG_DFL;
  explicit FileLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before);
    handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileLimit() {
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
  }
};
#endif

struct Stored {
  std::string bytes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> lost;
  bool failed = false;
  std::uint64_t size = 0;
  bool operator==(const Stored &) const = default;
};

// Writes of random sizes (seeded by seed) into a TempStore, with or without
// its writer thread, under a file-size limit (0: none).
Stored storerandom(const TempDir &dir, unsigned seed, bool threaded, std::size_t largest, rlim_t limit) {
  std::mt19937 random(seed);
  std::string name = (dir / (threaded ? "threaded.tmp" : "inplace.tmp")).string();
  TempStore temp;
  bool busy = false;
  EXPECT_TRUE(openowned(temp.file, name, busy));
  ThreadBudget budget;
  budgetinit(budget, 4);
  BlockWriter writer;
  if (threaded) {
    EXPECT_TRUE(tempwritestart(temp, writer, &budget));
  }
  {
    std::unique_ptr<FileLimit> held = limit ? std::make_unique<FileLimit>(limit) : nullptr;
    std::vector<std::uint8_t> chunk;
    while (temp.size < (std::uint64_t{6} << 20)) {
      chunk.resize(random() % largest + 1);
      for (std::uint8_t &b : chunk) b = static_cast<std::uint8_t>('a' + random() % 26);
      tempwrite(temp, chunk.data(), chunk.size());
    }
    tempflush(temp);
    tempsettle(temp);
  }
  EXPECT_EQ(temp.writer, nullptr);
  Stored out;
  out.failed = temp.failed;
  out.size = temp.size;
  for (const LostBytes &gone : temp.lost) out.lost.emplace_back(gone.from, gone.to);
  closefile(temp.file);
  out.bytes = readbytes(name);
  return out;
}

TEST(Feeding, TempStoreWriterGivesTheBlocksAndLossesOfWritesInPlace) {
  TempDir dir;
  struct Case {
    const char *what;
    std::size_t largest;  // of one write
    rlim_t limit;
  };
  const Case cases[] = {
      {"small writes", 700, 0},
      {"writes of up to 300 KB", 300000, 0},
      {"a disk that fills in the third block", 5000, (rlim_t{5} << 19) + 1234},
      {"a disk that fills in the fifth block, large writes", 200000, (rlim_t{9} << 19) + 77},
  };
  unsigned seed = 26;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ++seed;
    if (c.limit != 0 && !haslimits) continue;
    Stored inplace = storerandom(dir, seed, false, c.largest, c.limit);
    Stored threaded = storerandom(dir, seed, true, c.largest, c.limit);
    EXPECT_EQ(threaded.failed, c.limit != 0);
    EXPECT_EQ(threaded.lost.empty(), c.limit == 0);
    EXPECT_TRUE(threaded == inplace);
  }
}

// The same reads, of random sizes, of a plain file, with and without its reader.
std::vector<std::string> readrandom(const std::string &name, unsigned seed, bool ahead, std::size_t largest) {
  std::mt19937 random(seed);
  Unpacker unpack;
  UnpackError error;
  EXPECT_TRUE(unpackopen(unpack, name, error));
  ThreadBudget budget;
  budgetinit(budget, 4);
  std::vector<std::uint8_t> first(random() % 5000 + 1);
  std::vector<std::string> reads{std::string(first.begin(), first.begin() + unpackfetch(unpack, first.data(), first.size(), error))};
  if (ahead) {
    EXPECT_TRUE(unpackreadahead(unpack, &budget));
  }
  std::vector<std::uint8_t> buffer;
  for (;;) {
    buffer.resize(random() % largest + 1);
    std::size_t got = unpackfetch(unpack, buffer.data(), buffer.size(), error);
    reads.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < buffer.size()) break;
  }
  EXPECT_FALSE(isfailure(error));
  unpackclose(unpack);
  EXPECT_EQ(budget.feeders, 0);
  return reads;
}

TEST(Feeding, ReadAheadGivesTheReadsOfReadsInPlace) {
  TempDir dir;
  std::mt19937 random(1226);
  std::string bytes(static_cast<std::size_t>(7u << 20) + 12345, '\0');
  for (char &c : bytes) c = static_cast<char>(random());
  writebytes(dir / "dump", bytes);
  for (std::size_t largest : {std::size_t{3000}, std::size_t{900000}, std::size_t{5u << 20}}) {
    SCOPED_TRACE(largest);
    auto inplace = readrandom((dir / "dump").string(), 5, false, largest);
    auto ahead = readrandom((dir / "dump").string(), 5, true, largest);
    EXPECT_TRUE(ahead == inplace);
    std::string joined;
    for (const std::string &read : ahead) joined += read;
    EXPECT_TRUE(joined == bytes);
  }
}

// A reader that is closed while it waits for room, and one closed before it
// read anything, end at once.
TEST(Feeding, ReadAheadEndsWhenClosedEarly) {
  TempDir dir;
  writebytes(dir / "dump", std::string(std::size_t{40} << 20, 'x'));
  for (std::size_t take : {std::size_t{0}, std::size_t{3} << 20}) {
    Unpacker unpack;
    UnpackError error;
    ASSERT_TRUE(unpackopen(unpack, (dir / "dump").string(), error));
    ThreadBudget budget;
    budgetinit(budget, 2);
    ASSERT_TRUE(unpackreadahead(unpack, &budget));
    std::vector<std::uint8_t> buffer(take + 1);
    EXPECT_EQ(unpackfetch(unpack, buffer.data(), take, error), take);
    unpackclose(unpack);
    EXPECT_EQ(budget.feeders, 0);
  }
}

// Feeders come on top of the workers, two at most, and none on one processor.
TEST(Feeding, FeedersAreTwoAtMostAndNoneOnOneProcessor) {
  ThreadBudget budget;
  budgetinit(budget, 8);
  BlockWriter first, second, third;
  auto none = [](WriteBlock &) {};
  EXPECT_TRUE(writerstart(first, &budget, none));
  EXPECT_TRUE(writerstart(second, &budget, none));
  EXPECT_FALSE(writerstart(third, &budget, none));
  writerstop(first);
  EXPECT_TRUE(writerstart(third, &budget, none));
  writerstop(second);
  writerstop(third);
  EXPECT_EQ(budget.feeders, 0);
  budgetinit(budget, 1);
  EXPECT_FALSE(writerstart(first, &budget, none));
}

struct Outcome {
  int code = 0;
  std::string console, dictionary, temp, map;
  bool operator==(const Outcome &) const = default;
};

Outcome convert(const TempDir &dir, bool feeding, std::int64_t span, std::vector<std::string> options) {
  std::filesystem::remove(dir / "utf8.lxt");
  auto run = makerun();
  Outcome out;
  run->tuning.feeding = feeding;
  run->tuning.span = span;
  std::vector<std::string> arguments{"lexiform", (dir / "dump.sql").string(), (dir / "d.txt").string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  out.code = runinprocess(*run, arguments, dir.path.string() + "/", out.console);
  for (const char *name : {"d.txt", "d_a-i.txt", "d_j-r.txt", "d_s-z.txt"})
    if (fileexists(dir / name)) out.dictionary += readbytes(dir / name) + "|";
  out.temp = readbytes(dir / "d.txt.tmp");
  out.map = fileexists(dir / "utf8.lxt") ? readbytes(dir / "utf8.lxt") : "";
  return out;
}

// Articles of random lengths, many long enough to be cut into pieces, over
// several of each feeder's blocks; with cut, the dump ends inside a text.
std::string randomdump(std::mt19937 &random, std::size_t bytes, bool cut) {
  const char *const words[] = {"Wort ", "{{x}} ", "[[Link]] ", "Stra\xC3\x9F" "e ", "\xE6\x97\xA5\xE6\x9C\xAC", "\\n",
                               "<br>", "&amp; ", "\xF0\x9F\x98\x80 "};
  std::string dump = "INSERT INTO cur VALUES ";
  for (int r = 0; dump.size() < bytes; ++r) {
    std::string text;
    std::size_t count = random() % 4 == 0 ? random() % 6000 : random() % 300;
    for (std::size_t i = 0; i < count; ++i) text += words[random() % std::size(words)];
    const char first[] = {'A', 'K', 'T'};
    std::string title = first[random() % 3] + std::to_string(random() % 5000);
    dump += (r > 0 ? "," : "") + std::string("(") + std::to_string(r + 1) + ",0,'" + title + "','" + text + "','c',0)";
  }
  return cut ? dump + ",(0,0,'Ende','never ends" : dump + ";\n";
}

TEST(Feeding, RunsWithFeedersGiveWhatRunsInPlaceGive) {
  TempDir dir;
  writetables(dir.path, {mappingrecord(0xDF, "ss"), tagrecord("BR", " "), "encoding UTF-8\n", "amp;&\n"});
  std::mt19937 random(261226);
  struct Case {
    const char *what;
    std::int64_t span;
    std::vector<std::string> options;
    bool cut;
  };
  const Case cases[] = {
      {"windows of the full length", windowlength, {}, false},
      {"small windows, split", 70000 + static_cast<std::int64_t>(random() % 300000), {"split"}, false},
      {"clean, a dump that ends inside a text", windowlength, {"clean"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writebytes(dir / "dump.sql", randomdump(random, std::size_t{5} << 20, c.cut));
    Outcome inplace = convert(dir, false, c.span, c.options);
    Outcome fed = convert(dir, true, c.span, c.options);
    EXPECT_EQ(inplace.code, c.cut ? exitsyntax : exitok) << inplace.console;
    EXPECT_GT(inplace.temp.size(), std::size_t{2} << 20);
    EXPECT_EQ(fed.code, inplace.code);
    EXPECT_EQ(fed.console, inplace.console);
    EXPECT_TRUE(fed.dictionary == inplace.dictionary);
    EXPECT_TRUE(fed.temp == inplace.temp);
    EXPECT_EQ(fed.map, inplace.map);
  }
}

}  // namespace
