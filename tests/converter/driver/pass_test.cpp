// The input's failures reach the driver as values: one mapping gives each
// kind its message and exit code, and a failure met by a refill in the middle
// of an article stops there, with nothing stored from that article on.
#include <gtest/gtest.h>

#include <string>

#include "converter/base/stop.h"
#include "converter/driver/run.h"
#include "tests/support/conversion.h"
#include "tests/support/packing.h"
#include "tests/support/testsupport.h"

namespace {

TEST(Pass, EachInputFailureStopsWithItsMessage) {
  auto error = [](auto set) {
    UnpackError e;
    set(e);
    return e;
  };
  struct Case {
    UnpackError error;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {error([](UnpackError &e) { e.what = "gzip data damaged"; }), 101,
       "Damaged wiki-file: w.gz (gzip data damaged)\n"},
      {error([](UnpackError &e) { e.unreadable = true; }), 101, "Could not read wiki-file: w.gz\n"},
      {error([](UnpackError &e) {
         e.malformed = true;
         e.line = 7;
         e.what = "mismatched tag";
       }),
       101, "Malformed XML in wiki-file: w.gz, line 7: mismatched tag\n"},
      {error([](UnpackError &e) {
         e.unsupported = true;
         e.what = "this build reads no XML exports";
       }),
       101, "Could not read wiki-file: w.gz (this build reads no XML exports)\n"},
      // No memory wins over what else the failure says.
      {error([](UnpackError &e) {
         e.nomemory = true;
         e.unreadable = true;
       }),
       203, "Out of memory.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    auto run = makerun();
    std::string console;
    run->console.capture = &console;
    run->console.hook.instead = throwstop;
    run->window.source.unpack.name = "w.gz";
    int code = 0;
    try {
      inputstop(*run, c.error);
    } catch (const Stopped &s) {
      code = s.code;
    }
    conflush(run->console);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(console, c.message);
  }
}

struct Outcome {
  int code = 0;
  std::string console, temp;
};

Outcome convert(const TempDir &dir, const std::string &wikifile, std::int64_t span) {
  auto run = makerun();
  Outcome out;
  run->tuning.span = span;
  out.code = runinprocess(*run, {"lexiform", wikifile, (dir / "d.txt").string()}, dir.path.string() + "/", out.console);
  out.temp = readbytes(dir / "d.txt.tmp");
  return out;
}

// The dump is two gzip members, the first with a wrong check value: the
// failure comes at its end, in the middle of a long article behind many short
// ones, met by a refill of a window shorter than that article or by one while
// a text that fits in the window is copied out of it.
TEST(Pass, AFailedRefillInsideAnArticleStopsThereAndStoresNothingOfIt) {
  TempDir dir;
  writetables(dir.path, {"encoding UTF-8\n", "", "", ""});
  std::string dump = "INSERT INTO cur VALUES (1,0,'Erstes','Text des ersten','',0)";
  int shorts = 0;
  while (dump.size() < 80000) {
    ++shorts;
    dump += ",(2,0,'Kurz " + std::to_string(shorts) + "','Text des kurzen " + std::to_string(shorts) + "','',0)";
  }
  std::string longtext;
  while (longtext.size() < 60000) longtext += "Zweites Wort " + std::to_string(longtext.size()) + " ";
  dump += ",(3,0,'Zweites','" + longtext + "','',0),(4,0,'Drittes','Text des dritten','',0);\n";
  std::size_t cutat = dump.find("Zweites Wort 30000");
  ASSERT_NE(cutat, std::string::npos);
  std::string first = gzipped(dump.substr(0, cutat), cutat);
  first[first.size() - 8] = static_cast<char>(first[first.size() - 8] ^ 1);  // the CRC
  writebytes(dir / "w.gz", first + gzipped(dump.substr(cutat), dump.size()));
  const std::string name = (dir / "w.gz").string();
  const std::string last = "Text des kurzen " + std::to_string(shorts);
  for (std::int64_t span : {std::int64_t{20000}, std::int64_t{100000}}) {
    SCOPED_TRACE(span);
    Outcome out = convert(dir, name, span);
    EXPECT_EQ(out.code, 101);
    EXPECT_TRUE(out.console.ends_with("\nDamaged wiki-file: " + name + " (gzip: incorrect data check)\n"))
        << out.console;
    EXPECT_EQ(out.console.find("PANIC"), std::string::npos);
    // Every article before it is stored, nothing from it on.
    EXPECT_NE(out.temp.find("Text des ersten"), std::string::npos);
    EXPECT_NE(out.temp.find(last), std::string::npos);
    EXPECT_EQ(out.temp.find("Zweites Wort"), std::string::npos);
    EXPECT_EQ(out.temp.find("dritten"), std::string::npos);
  }
}

}  // namespace
