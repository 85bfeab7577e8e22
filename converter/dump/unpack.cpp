#include "converter/dump/unpack.h"

#include <algorithm>
#include <cstring>

#include "converter/base/stop.h"

namespace {

// Compressed bytes read at once for gzip.
constexpr std::size_t gzipchunk = 1 << 18;
// zlib counts in 32 bits.
constexpr std::size_t gziplargest = 1u << 30;

std::size_t plainread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count) {
  std::int64_t got = readfull(unpack.file, buffer, count);
  if (got < 0) {
    if (unpack.stoponfailure) wikiunreadable(unpack);
    unpack.failed = true;
    return 0;
  }
  unpack.fileread += got;
  unpack.consumed = unpack.fileread;
  return static_cast<std::size_t>(got);
}

// False at the wiki-file's end.
bool gzipinput(Unpacker &unpack) {
  std::int64_t got = readfull(unpack.file, unpack.zipinput.data(), unpack.zipinput.size());
  if (got < 0) wikiunreadable(unpack);
  if (got == 0) return false;
  unpack.fileread += got;
  unpack.zip.next_in = unpack.zipinput.data();
  unpack.zip.avail_in = static_cast<uInt>(got);
  return true;
}

void gzipopen(Unpacker &unpack) {
  unpack.zipinput.resize(gzipchunk);
  unpack.zip = z_stream{};
  // 16 + window bits: gzip members only, no zlib or raw deflate data.
  int rc = inflateInit2(&unpack.zip, 16 + MAX_WBITS);
  if (rc == Z_MEM_ERROR) outofmemory(*unpack.console);
  if (rc != Z_OK) wikidamaged(unpack, "gzip: cannot start");
  unpack.zipopen = true;
}

std::size_t gzipread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count) {
  z_stream &zip = unpack.zip;
  zip.next_out = buffer;
  zip.avail_out = static_cast<uInt>(std::min(count, gziplargest));
  std::size_t asked = zip.avail_out;
  while (zip.avail_out > 0 && !unpack.zipended) {
    if (zip.avail_in == 0 && !gzipinput(unpack)) wikidamaged(unpack, "gzip data ends too early");
    int rc = inflate(&zip, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // Another member may follow, up to the file's end.
      if (zip.avail_in == 0 && !gzipinput(unpack)) {
        unpack.zipended = true;
        break;
      }
      if (inflateReset(&zip) != Z_OK) wikidamaged(unpack, "gzip data damaged");
      continue;
    }
    if (rc == Z_MEM_ERROR) outofmemory(*unpack.console);
    if (rc != Z_OK) wikidamaged(unpack, zip.msg ? std::string("gzip: ") + zip.msg : std::string("gzip data damaged"));
  }
  unpack.consumed = unpack.fileread - zip.avail_in;
  return asked - zip.avail_out;
}

std::size_t bzip2read(Unpacker &unpack, std::uint8_t *buffer, std::size_t count) {
  BzipError error;
  std::size_t got = bzipread(*unpack.bzip, buffer, count, unpack.consumed, error);
  if (error.what.empty()) return got;
  // The workers go before the message: nothing of theirs may outlive the stop.
  bzipclose(unpack.bzip);
  if (error.unreadable) wikiunreadable(unpack);
  wikidamaged(unpack, error.what);
}

std::size_t packedread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count) {
  switch (unpack.packing) {
    case Packing::plain:
      return plainread(unpack, buffer, count);
    case Packing::gzip: {
      std::size_t done = 0;
      while (done < count) {
        std::size_t got = gzipread(unpack, buffer + done, count - done);
        if (got == 0) break;
        done += got;
      }
      return done;
    }
    case Packing::bzip2:
      return bzip2read(unpack, buffer, count);
  }
  return 0;
}

}  // namespace

Packing packingof(const std::uint8_t *first, std::size_t count) {
  if (count >= 3 && first[0] == 'B' && first[1] == 'Z' && first[2] == 'h') return Packing::bzip2;
  if (count >= 2 && first[0] == 0x1F && first[1] == 0x8B) return Packing::gzip;
  return Packing::plain;
}

bool unpackopen(Unpacker &unpack, Console &console, const std::string &name) {
  unpackclose(unpack);
  BzipSettings settings = unpack.bzipsettings;
  unpack = Unpacker{};
  unpack.bzipsettings = settings;
  unpack.console = &console;
  unpack.name = name;
  if (!openread(unpack.file, name)) return false;
  std::int64_t size = filesize(unpack.file);
  if (size < 0) return true;  // not a regular file: the source fails it
  std::uint8_t first[3] = {};
  std::int64_t got = readfull(unpack.file, first, sizeof first);
  if (got > 0) unpack.packing = packingof(first, static_cast<std::size_t>(got));
  if (!seekto(unpack.file, 0)) unpack.failed = true;
  if (unpack.packing == Packing::gzip) gzipopen(unpack);
  if (unpack.packing == Packing::bzip2) {
    unpack.bzip = bzipopen(unpack.bzipsettings, name, size);
    if (!unpack.bzip)
      stop(console, exitwikifile, "Could not read wiki-file: " + name + " (this build reads no bzip2; unpack it first)");
  }
  // A damaged or unreadable start stops the run only once it is clear the
  // input is compressed; a plain dump keeps its failure for after the pass.
  unpack.stoponfailure = unpack.packing != Packing::plain;
  return true;
}

void unpackpeek(Unpacker &unpack, std::size_t count) {
  unpack.peek.resize(count);
  unpack.peek.resize(packedread(unpack, unpack.peek.data(), count));
  unpack.peekat = 0;
}

std::size_t unpackread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count) {
  std::size_t done = std::min(count, unpack.peek.size() - unpack.peekat);
  if (done > 0) std::memcpy(buffer, unpack.peek.data() + unpack.peekat, done);
  unpack.peekat += done;
  if (done < count) done += packedread(unpack, buffer + done, count - done);
  return done;
}

void unpackclose(Unpacker &unpack) {
  bzipclose(unpack.bzip);
  if (unpack.zipopen) inflateEnd(&unpack.zip);
  unpack.zipopen = false;
  closefile(unpack.file);
}

void wikidamaged(Unpacker &unpack, std::string_view what) {
  stop(*unpack.console, exitwikifile, "Damaged wiki-file: " + unpack.name + " (" + std::string(what) + ")");
}

void wikiunreadable(Unpacker &unpack) { stop(*unpack.console, exitwikifile, "Could not read wiki-file: " + unpack.name); }
