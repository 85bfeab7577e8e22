/*
 * Hands out the wiki-file's bytes, unpacked where its first bytes show gzip or bzip2. unpackopen
 * picks one stage by packing, and packedfetch sends each read to it. In front of the stage lies
 * the peek buffer: unpackpeek fills it and unpackfetch empties it before asking the stage for
 * more. Orders go round both straight to the wiki-file, so they are taken only once the peek
 * buffer is used up.
 */
#include "converter/dump/unpack.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The first bytes of a stream that tell its packing ("BZh", or 1F 8B).
constexpr std::size_t magiclength = 3;

std::size_t packedfetch(Unpacker &unpack, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  std::size_t got = 0;
  switch (unpack.packing) {
    case Packing::plain:
      // The plain file reports only this read's bytes, so they are added up; the packed stages
      // below keep a running total of their own, which replaces consumed.
      got = wikifilefetch(unpack.file, buffer, count, error);
      unpack.consumed += static_cast<std::int64_t>(got);
      return got;
    case Packing::gzip:
      got = gzipfetch(*unpack.gzip, unpack.file, buffer, count, error);
      unpack.consumed = gzipconsumed(*unpack.gzip);
      return got;
    case Packing::bzip2:
      if (unpack.bzip) return bzipread(*unpack.bzip, buffer, count, unpack.consumed, error);
      got = bzipstreamfetch(*unpack.bzipstream, unpack.file, buffer, count, error);
      unpack.consumed = bzipstreamconsumed(*unpack.bzipstream);
      return got;
  }
  return 0;
}

}  // namespace

Packing packingof(const std::uint8_t *first, std::size_t count) {
  if (count >= 3 && first[0] == 'B' && first[1] == 'Z' && first[2] == 'h') return Packing::bzip2;
  if (count >= 2 && first[0] == 0x1F && first[1] == 0x8B) return Packing::gzip;
  return Packing::plain;
}

Packing nearpacking(const std::uint8_t *first, std::size_t count) {
  // The bzip2 check below reads bytes 4 to 9, so ten bytes must be there.
  if (count < 10) return Packing::plain;
  auto onebitfrom = [&](std::string_view magic) {
    int bits = 0;
    for (std::size_t i = 0; i < magic.size(); ++i)
      bits += std::popcount(static_cast<unsigned>(first[i] ^ static_cast<std::uint8_t>(magic[i])));
    return bits == 1;
  };
  // "BZh", the block-size digit and the magic of a first block or of an empty stream.
  static constexpr std::uint8_t block[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static constexpr std::uint8_t empty[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  bool blockstart = std::memcmp(first + 4, block, 6) == 0 || std::memcmp(first + 4, empty, 6) == 0;
  if (first[3] >= '1' && first[3] <= '9' && blockstart && onebitfrom("BZh")) return Packing::bzip2;
  // Deflate as the method, and no reserved flag.
  if (first[2] == 8 && (first[3] & 0xE0) == 0 && onebitfrom("\x1F\x8B")) return Packing::gzip;
  return Packing::plain;
}

bool unpackopen(Unpacker &unpack, const std::string &name, UnpackError &error, const BzipSettings &settings,
                ThreadBudget *budget) {
  // The stages are held by raw pointers, so they are closed before the assignment below overwrites
  // them.
  unpackclose(unpack);
  unpack = Unpacker{};
  unpack.name = name;
  // The first bytes are given again, so neither a stream nor a file goes back.
  if (!wikifileopen(unpack.file, name, magiclength, error)) return false;
  if (isfailure(error)) return true;
  std::int64_t size = filesize(unpack.file.file);
  unpack.filesize = size;
  unpack.streaming = name == standardinput || size < 0;
  const std::vector<std::uint8_t> &head = unpack.file.head;
  unpack.packing = packingof(head.data(), head.size());
  if (unpack.packing == Packing::gzip) {
    unpack.gzip = gzipopen(error);
    if (!unpack.gzip) return true;
  }
  if (unpack.packing == Packing::bzip2) {
    // A stream can be read only once, so its workers share the file already opened, head included;
    // a regular file is passed by name and size.
    unpack.bzip = unpack.streaming ? bzipopenstream(settings, unpack.file, budget)
                                   : bzipopen(settings, name, size, budget);
    // When no worker could be started, the bytes are decompressed here.
    if (!unpack.bzip) unpack.bzipstream = bzipstreamopen();
    if (!unpack.bzip && !unpack.bzipstream) {
      error.unsupported = true;
      error.what = "this build reads no bzip2; unpack it first";
    }
  }
  return true;
}

void unpackpeek(Unpacker &unpack, std::size_t count, UnpackError &error) {
  // A separate buffer, because the fetch may still be copying out of the old peek. A second,
  // longer peek thus keeps the first: after 4096 bytes, a peek of 65536 copies those and fetches
  // 61440 more. The count must cover what is pending, as the old buffer is replaced whole.
  std::vector<std::uint8_t> ahead(count);
  ahead.resize(unpackfetch(unpack, ahead.data(), count, error));
  unpack.peek = std::move(ahead);
  unpack.peekat = 0;
}

std::size_t unpackfetch(Unpacker &unpack, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  std::size_t done = std::min(count, unpack.peek.size() - unpack.peekat);
  if (done > 0) std::memcpy(buffer, unpack.peek.data() + unpack.peekat, done);
  unpack.peekat += done;
  // After an earlier failure the peeked bytes are still given, but the stage is not asked again.
  if (done < count && !isfailure(error)) done += packedfetch(unpack, buffer + done, count - done, error);
  return done;
}

bool unpackahead(const Unpacker &unpack) { return unpack.packing == Packing::plain || unpack.bzip; }

bool unpacktrailing(const Unpacker &unpack) {
  if (unpack.gzip) return gziptrailing(*unpack.gzip);
  if (unpack.bzipstream) return bzipstreamtrailing(*unpack.bzipstream);
  return unpack.bzip && bziptrailing(*unpack.bzip);
}

std::size_t unpackpending(const Unpacker &unpack) { return unpack.peek.size() - unpack.peekat; }

void unpackcancel(Unpacker &unpack) {
  if (unpack.bzip) bzipcancel(*unpack.bzip);
}

bool unpackreadahead(Unpacker &unpack, ThreadBudget *budget) {
  return unpack.packing == Packing::plain && wikifilereadahead(unpack.file, budget);
}

bool unpackorder(Unpacker &unpack, std::uint8_t *into, std::size_t count) {
  // With peeked bytes pending, an order would deliver later bytes ahead of them.
  return unpack.packing == Packing::plain && unpackpending(unpack) == 0 && wikifileorder(unpack.file, into, count);
}

// Call only after unpackorder returned true: the wait ends when that order is served.
std::size_t unpacktake(Unpacker &unpack, UnpackError &error) {
  std::size_t got = wikifiletake(unpack.file, error);
  unpack.consumed += static_cast<std::int64_t>(got);
  return got;
}

void unpackclose(Unpacker &unpack) {
  // The stages go before the file, since bzip2 workers on a stream read from it.
  bzipclose(unpack.bzip);
  bzipstreamclose(unpack.bzipstream);
  gzipclose(unpack.gzip);
  wikifileclose(unpack.file);
}
