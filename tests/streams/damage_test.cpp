// Compressed dumps with one bit changed near their start.  Damaged data may
// decompress without complaint until the check at the end of its block or
// member, so the first bytes show no start of data: that is damage all the
// same, never "no data".
#include <gtest/gtest.h>

#include <functional>

#include "tests/streams/packed.h"
#include "tests/support/testsupport.h"

namespace {

struct Flip {
  const char *what;
  std::function<std::string()> packed;
  // The byte to change in the packed bytes, and its bit.
  std::function<std::size_t(const std::string &)> where;
  int bit;
};

std::size_t at(std::size_t offset, const std::string &) { return offset; }

TEST(DamagedStart, OneBitFlippedIsDamageNotNoData) {
  const std::string dump = articledump(40);
  ASSERT_GT(dump.size(), 20000u);
  auto fixed = [](std::size_t offset) { return [offset](const std::string &p) { return at(offset, p); }; };
  auto gzipstored = [&] { return gzipbytes(dump, 0); };
  auto gzipdeflated = [&] { return gzipbytes(dump, 9); };
  std::vector<Flip> flips = {
      {"gzip: the first byte of the magic", gzipdeflated, fixed(0), 0},
      {"gzip: the second byte of the magic", gzipdeflated, fixed(1), 3},
      // Stored bytes decompress as they are, changed; only the check at the
      // member's end sees it.
      {"gzip: the I of INSERT, stored", gzipstored, [](const std::string &p) { return p.find("INSERT"); }, 1},
      {"gzip: the T of INSERT, stored", gzipstored, [](const std::string &p) { return p.find("INSERT") + 5; }, 5},
      {"gzip: the method", gzipdeflated, fixed(2), 0},
      {"gzip: the deflate data", gzipdeflated, fixed(40), 2},
  };
#ifdef LEXIFORM_TEST_BZIP2
  auto bzip2 = [&] { return bzip2bytes(dump); };
  const std::vector<Flip> bzip2flips = {
      {"bzip2: the B of the magic", bzip2, fixed(0), 0},
      {"bzip2: the Z of the magic", bzip2, fixed(1), 6},
      {"bzip2: the h of the magic", bzip2, fixed(2), 1},
      // The block's start pointer: the block decompresses, rotated, and
      // only its check at the block's end fails.
      {"bzip2: the block's start pointer", bzip2, fixed(15), 0},
      {"bzip2: the block's start pointer, low bits", bzip2, fixed(17), 7},
      {"bzip2: the block's magic", bzip2, fixed(5), 4},
      {"bzip2: the block's data", bzip2, [](const std::string &p) { return p.size() / 2; }, 3},
  };
  flips.insert(flips.end(), bzip2flips.begin(), bzip2flips.end());
#endif
  Sandbox box;
  for (const Flip &f : flips) {
    SCOPED_TRACE(f.what);
    std::string packed = f.packed();
    std::size_t byte = f.where(packed);
    ASSERT_LT(byte, packed.size());
    packed[byte] = static_cast<char>(packed[byte] ^ (1 << f.bit));
    box.put("dump.bin", packed);
    RunResult r = box.run({"dump.bin", "d.txt", "quiet"});
    EXPECT_EQ(r.exitcode, 101) << r.output;
    std::size_t line = r.output.rfind("\nDamaged wiki-file: dump.bin (");
    EXPECT_NE(line, std::string::npos) << r.output;
    EXPECT_TRUE(r.output.ends_with(")\n")) << r.output;
    EXPECT_EQ(r.output.find("PANIC"), std::string::npos) << r.output;
    EXPECT_EQ(readbytes(box.dir / "d.txt"), "");
  }
}

// Files that look a little like compressed ones but are plain and hold no
// start of data still get the plain answer.
TEST(DamagedStart, PlainFilesWithoutDataAreNoData) {
  const std::string cases[] = {
      std::string("\x1F\x88\x08\x00", 4) + std::string(100, 'x'),  // two bits from the gzip magic
      std::string("\x1F\x8A\x07\x00", 4) + std::string(100, 'x'),  // one bit, but no deflate
      std::string("CZh91AY&SX", 10) + std::string(100, 'x'),       // a bit off outside the magic too
      "AZh91AY&SY" + std::string(100, 'x'),                        // two bits from "BZh"
      "",
  };
  Sandbox box;
  for (const std::string &c : cases) {
    SCOPED_TRACE(c.substr(0, 10));
    box.put("dump.bin", c);
    RunResult r = box.run({"dump.bin", "d.txt", "quiet"});
    EXPECT_EQ(r.exitcode, 100) << r.output;
    EXPECT_TRUE(r.output.ends_with("\nPANIC:  start of data not found?!?\n")) << r.output;
  }
}

}  // namespace
