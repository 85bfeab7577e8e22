// The stages of the input chain on their own, each fed by bytes in memory
// through the wiki-file's fetch: what they give, where they stop and why, as
// values and without a run.
#include <gtest/gtest.h>

#include "converter/dump/bzip2.h"
#include "converter/dump/gzip.h"
#include "converter/dump/wikifile.h"
#include "tests/support/packing.h"

namespace {

// The two bzip2 stages decode the same format by different routes: bzipthread is handed the file
// at each fetch, bzipworkers gets it once on opening, with a number of workers.
enum class Stage { plain, gzip, bzipthread, bzipworkers };

// consumed counts bytes of the input, not of the unpacked text; trailing tells that bytes after
// the last member or stream were passed over.
struct Read {
  std::string bytes;
  UnpackError error;
  std::int64_t consumed = 0;
  bool trailing = false;
};

// The stage's bytes, read in pieces of step bytes until it gives fewer.
Read readstage(Stage stage, const std::string &input, std::size_t step, int workers = 0) {
  WikiFile file;
  wikifilespan(file, reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
  Read read;
  // At most one of the three pointers is set, and none for the plain stage.
  GzipStage *gzip = stage == Stage::gzip ? gzipopen(read.error) : nullptr;
  BzipStream *one = stage == Stage::bzipthread ? bzipstreamopen() : nullptr;
  BzipState *many = stage == Stage::bzipworkers ? bzipopenstream(BzipSettings{workers}, file, nullptr) : nullptr;
  std::vector<std::uint8_t> buffer(step);
  for (;;) {
    std::size_t got = 0;
    switch (stage) {
      case Stage::plain:
        got = wikifilefetch(file, buffer.data(), step, read.error);
        // The plain fetch reports no total, so it is summed here; the other stages give their
        // running total, which replaces the old value.
        read.consumed += static_cast<std::int64_t>(got);
        break;
      case Stage::gzip:
        got = gzipfetch(*gzip, file, buffer.data(), step, read.error);
        read.consumed = gzipconsumed(*gzip);
        break;
      case Stage::bzipthread:
        got = bzipstreamfetch(*one, file, buffer.data(), step, read.error);
        read.consumed = bzipstreamconsumed(*one);
        break;
      case Stage::bzipworkers:
        got = bzipread(*many, buffer.data(), step, read.consumed, read.error);
        break;
    }
    read.bytes.append(reinterpret_cast<const char *>(buffer.data()), got);
    // A short read is the end. The sample of 150000 to 150019 bytes takes three reads of 65536,
    // the last one short. A failure may also come with a full piece, so it is tested on its own.
    if (got < step || isfailure(read.error)) break;
  }
  if (gzip) read.trailing = gziptrailing(*gzip);
  if (one) read.trailing = bzipstreamtrailing(*one);
  if (many) read.trailing = bziptrailing(*many);
  // These calls run for every stage, so each must accept null. The workers were given the file on
  // opening and are closed before it.
  gzipclose(gzip);
  bzipstreamclose(one);
  bzipclose(many);
  wikifileclose(file);
  return read;
}

std::string sampletext() {
  std::string text;
  // The numbers run 0, 919, 838 and so on, repeating only after 1000 pieces, so the text packs
  // well without being one short pattern.
  for (int n = 0; text.size() < 150000; ++n) text += "Zeile " + std::to_string(n * 7919 % 1000) + " mit Text; ";
  return text;
}

TEST(InputChain, EveryStageGivesItsBytesAndTellsItsEndAsAValue) {
  const std::string text = sampletext();
  const std::string gz = gzipped(text, 40000), bz = bzipped(text, 40000);
  // At the very end these 19 bytes are passed over and reported as trailing; with another member
  // or stream behind them they count as damage.
  const std::string junk = "no packed data here";
  struct Case {
    const char *what;
    std::vector<Stage> stages;
    std::string input;
    std::string failure;  // the error's text, empty for none
    bool trailing;
  };
  const std::vector<Stage> bzip2{Stage::bzipthread, Stage::bzipworkers};
  // Cutting 4 bytes off the gzip input removes only the length field that closes the last member,
  // so even complete data without its full trailer must be an error.
  const Case cases[] = {
      {"plain bytes as they are", {Stage::plain}, text, "", false},
      {"gzip members one after the other", {Stage::gzip}, gz, "", false},
      {"gzip, then bytes that are no member", {Stage::gzip}, gz + junk, "", true},
      {"gzip cut off in its last member", {Stage::gzip}, gz.substr(0, gz.size() - 4), "gzip data ends too early",
       false},
      {"gzip, bytes that are no member, another member", {Stage::gzip}, gz + junk + gzipped("x", 10),
       "gzip data damaged", false},
      {"bzip2 streams one after the other", bzip2, bz, "", false},
      {"bzip2, then bytes that are no stream", bzip2, bz + junk, "", true},
      {"bzip2 cut off in its last stream", bzip2, bz.substr(0, bz.size() - 20), "bzip2 data ends too early", false},
      {"bzip2, bytes that are no stream, another stream", bzip2, bz + junk + bzipped("x", 10), "bzip2 data damaged",
       false},
  };
  for (const Case &c : cases) {
    for (Stage stage : c.stages) {
      for (int workers : {1, 3}) {
        if (workers > 1 && stage != Stage::bzipworkers) continue;
        // The odd size makes reads end at shifting places inside the stages' output.
        for (std::size_t step : {std::size_t{1} << 16, std::size_t{4093}}) {
          SCOPED_TRACE(std::string(c.what) + ", stage " + std::to_string(static_cast<int>(stage)) + ", " +
                       std::to_string(workers) + " workers, reads of " + std::to_string(step));
          Read read = readstage(stage, c.input, step, workers);
          EXPECT_EQ(read.error.what, c.failure);
          // Damaged data must not pass for a failed read or a lack of memory, since the driver
          // gives those other messages.
          EXPECT_FALSE(read.error.unreadable);
          EXPECT_FALSE(read.error.nomemory);
          // After a failure it is left open how many bytes came before it.
          if (!c.failure.empty()) continue;
          // Compared as a truth value, so that a mismatch prints two lengths and not both texts.
          EXPECT_TRUE(read.bytes == text) << read.bytes.size() << " bytes of " << text.size();
          EXPECT_EQ(read.trailing, c.trailing);
          // The progress reaches the file's end; the bzip2 workers count up to
          // the last stream's end, the bytes passed over after it not.
          std::size_t end = stage == Stage::bzipworkers ? bz.size() : c.input.size();
          EXPECT_EQ(read.consumed, static_cast<std::int64_t>(end));
        }
      }
    }
  }
}

}  // namespace
