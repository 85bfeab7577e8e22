// Compressed wiki-files: the input's content (an SQL dump, an XML export or
// anything) is packed here with gzip or bzip2, in one or many members or
// streams, read from a file or through a pipe, and perhaps damaged.  Intact,
// it must convert exactly as the content itself does; damaged, it must stop
// as damaged input does or convert, and never do anything else.
//
// Input: a mode byte, two bytes that place a damage, then the content.
//   mode bits 0-1  0 gzip, 1 bzip2, 2 gzip with the bytes stored as they
//                  are (a damage there is seen only at the member's end),
//                  3 the content as it is (the raw compressed bytes of a
//                  seed, mutated as they stand)
//   bit 2          read through a pipe instead of from the file
//   bits 3-5       members or streams, 1 to 8
//   bit 6          flip one bit at the damage place
//   bit 7          cut the packed bytes off at the damage place
#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "converter/dump/unpack.h"
#include "fuzz/fuzzrun.h"

namespace {

std::string gzipmember(std::string_view data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    fuzzfail("packed", "deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fuzzfail("packed", "deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string bzip2stream(std::string_view data) {
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned length = static_cast<unsigned>(out.size());
  // Block size 1: the smallest blocks, so that long contents have several.
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char *>(data.data()), static_cast<unsigned>(data.size()),
                               1, 0, 0) != BZ_OK)
    fuzzfail("packed", "BZ2_bzBuffToBuffCompress");
  out.resize(length);
  return out;
}

// The content in parts, each packed on its own and the results joined.
template <typename Pack>
std::string inparts(std::string_view content, std::size_t parts, Pack pack) {
  std::string out;
  std::size_t length = content.size() / parts + 1;
  for (std::size_t at = 0; at < content.size() || out.empty(); at += length) out += pack(content.substr(at, length));
  return out;
}

bool sameresult(const ScratchRun &a, const ScratchRun &b, bool samename) {
  if (a.code != b.code) return false;
  if (a.code == 0) return a.dictionary == b.dictionary && laterstatistics(a.output) == laterstatistics(b.output);
  return !samename || lastline(a.output) == lastline(b.output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t place = static_cast<std::size_t>(data[1]) << 8 | data[2];
  const std::string_view content(reinterpret_cast<const char *>(data) + 3, size - 3);
  const std::size_t parts = ((mode >> 3) & 7) + 1;
  std::string packed;
  switch (mode & 3) {
    case 0:
      packed = inparts(content, parts, [&](std::string_view part) { return gzipmember(part, parts % 2 == 0 ? 1 : 9); });
      break;
    case 1: packed = inparts(content, parts, bzip2stream); break;
    case 2: packed = inparts(content, parts, [](std::string_view part) { return gzipmember(part, 0); }); break;
    case 3: packed = std::string(content); break;
  }
  const bool damaged = (mode & 0xC0) != 0 && !packed.empty();
  if (damaged) {
    std::size_t at = place % packed.size();
    if (mode & 0x40) packed[at] = static_cast<char>(packed[at] ^ (1 << (place >> 13)));
    if (mode & 0x80) packed.resize(at);
  }
  const bool piped = (mode & 4) != 0;
  const std::string name = scratchdirectory() + "dump";
  putscratch("dump", packed);
  ScratchRun got = piped ? runscratchpiped(packed) : runscratch(name);
  if (got.code != 0 && got.code != 100 && got.code != 101)
    fuzzfail("packed", "unexpected exit code " + std::to_string(got.code) + "\n" + got.output);
  // A content that itself looks packed (or nearly) is read another way when plain.
  const auto *first = reinterpret_cast<const std::uint8_t *>(content.data());
  bool plainlike =
      packingof(first, content.size()) == Packing::plain && nearpacking(first, content.size()) == Packing::plain;
  if (damaged || (mode & 3) == 3 || !plainlike) return 0;
  putscratch("dump", content);
  ScratchRun want = runscratch(name);
  if (!sameresult(want, got, !piped))
    fuzzfail("packed", "the packed content converts otherwise than the content itself\n--- plain (" +
                           std::to_string(want.code) + "):\n" + want.output + "\n--- packed (" +
                           std::to_string(got.code) + "):\n" + got.output);
  return 0;
}
