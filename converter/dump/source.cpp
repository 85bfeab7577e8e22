#include "converter/dump/source.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "converter/driver/console.h"
#include "converter/dump/bzip2.h"
#include "converter/dump/export.h"

DumpSource source;

namespace {

// How much of the decompressed start is looked at to tell an XML export: a
// byte-order mark, white space and an XML declaration fit many times over.
constexpr std::size_t peeklength = 4096;
// Compressed bytes read at once for gzip.
constexpr std::size_t gzipchunk = 1 << 18;
// zlib counts in 32 bits.
constexpr std::size_t gziplargest = 1u << 30;

struct Unpacker {
  std::vector<std::uint8_t> peek;  // the first bytes, read to tell the format
  std::size_t peekat = 0;
  z_stream zip{};
  bool zipopen = false;
  bool zipended = false;
  std::vector<std::uint8_t> zipinput;
  std::int64_t fileread = 0;  // bytes read from the wiki-file itself
};

Unpacker unpack;

[[noreturn]] void unreadable() { stop(exitwikifile, "Could not read wiki-file: " + source.name); }

std::size_t plainread(std::uint8_t *buffer, std::size_t count) {
  std::int64_t got = readfull(source.file, buffer, count);
  if (got < 0) {
    // A plain SQL dump goes on with what it has and reports it after the
    // pass; any other input would only turn it into a misleading damage.
    if (source.streamed) unreadable();
    source.failed = true;
    return 0;
  }
  unpack.fileread += got;
  source.consumed = unpack.fileread;
  return static_cast<std::size_t>(got);
}

// False at the wiki-file's end.
bool gzipinput() {
  std::int64_t got = readfull(source.file, unpack.zipinput.data(), unpack.zipinput.size());
  if (got < 0) unreadable();
  if (got == 0) return false;
  unpack.fileread += got;
  unpack.zip.next_in = unpack.zipinput.data();
  unpack.zip.avail_in = static_cast<uInt>(got);
  return true;
}

void gzipopen() {
  unpack.zipinput.resize(gzipchunk);
  unpack.zip = z_stream{};
  // 16 + window bits: gzip members only, no zlib or raw deflate data.
  int rc = inflateInit2(&unpack.zip, 16 + MAX_WBITS);
  if (rc == Z_MEM_ERROR) outofmemory();
  if (rc != Z_OK) sourcedamaged("gzip: cannot start");
  unpack.zipopen = true;
}

std::size_t gzipread(std::uint8_t *buffer, std::size_t count) {
  z_stream &zip = unpack.zip;
  zip.next_out = buffer;
  zip.avail_out = static_cast<uInt>(std::min(count, gziplargest));
  std::size_t asked = zip.avail_out;
  while (zip.avail_out > 0 && !unpack.zipended) {
    if (zip.avail_in == 0 && !gzipinput()) sourcedamaged("gzip data ends too early");
    int rc = inflate(&zip, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // Another member may follow, up to the file's end.
      if (zip.avail_in == 0 && !gzipinput()) {
        unpack.zipended = true;
        break;
      }
      if (inflateReset(&zip) != Z_OK) sourcedamaged("gzip data damaged");
      continue;
    }
    if (rc == Z_MEM_ERROR) outofmemory();
    if (rc != Z_OK) sourcedamaged(zip.msg ? std::string("gzip: ") + zip.msg : std::string("gzip data damaged"));
  }
  source.consumed = unpack.fileread - zip.avail_in;
  return asked - zip.avail_out;
}

std::size_t packedread(std::uint8_t *buffer, std::size_t count) {
  switch (source.packing) {
    case Packing::plain:
      return plainread(buffer, count);
    case Packing::gzip: {
      std::size_t done = 0;
      while (done < count) {
        std::size_t got = gzipread(buffer + done, count - done);
        if (got == 0) break;
        done += got;
      }
      return done;
    }
    case Packing::bzip2:
      return bzipread(buffer, count, source.consumed);
  }
  return 0;
}

bool space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Packing packingof(const std::uint8_t *first, std::size_t count) {
  if (count >= 3 && first[0] == 'B' && first[1] == 'Z' && first[2] == 'h') return Packing::bzip2;
  if (count >= 2 && first[0] == 0x1F && first[1] == 0x8B) return Packing::gzip;
  return Packing::plain;
}

bool isexport(const std::uint8_t *first, std::size_t count) {
  std::string_view text(reinterpret_cast<const char *>(first), count);
  std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < count && space(first[at])) ++at;
  if (text.substr(at).starts_with("<?xml")) {
    std::size_t close = text.find("?>", at);
    if (close == std::string_view::npos) return false;
    at = close + 2;
    while (at < count && space(first[at])) ++at;
  }
  constexpr std::string_view root = "<mediawiki";
  if (!text.substr(at).starts_with(root) || at + root.size() >= count) return false;
  std::uint8_t after = first[at + root.size()];
  return space(after) || after == '>' || after == '/';
}

bool sourceopen(const std::string &name) {
  sourceclose();
  source = DumpSource{};
  unpack.peek.clear();
  unpack.peekat = 0;
  unpack.zipended = false;
  unpack.fileread = 0;
  source.name = name;
  if (!openread(source.file, name)) return false;
  source.size = filesize(source.file);
  if (source.size < 0) {
    // Not a regular file (a pipe, a device): it cannot be sized up front.
    source.size = 0;
    source.failed = true;
    return true;
  }
  source.filesize = source.size;

  std::uint8_t first[3] = {};
  std::int64_t got = readfull(source.file, first, sizeof first);
  if (got > 0) source.packing = packingof(first, static_cast<std::size_t>(got));
  if (!seekto(source.file, 0)) source.failed = true;
  if (source.packing == Packing::gzip) gzipopen();
  if (source.packing == Packing::bzip2) bzipopen(name, source.filesize);
  // A damaged or unreadable start stops the run only once it is clear the
  // input is compressed; a plain dump keeps its failure for after the pass.
  source.streamed = source.packing != Packing::plain;

  unpack.peek.resize(peeklength);
  unpack.peek.resize(packedread(unpack.peek.data(), peeklength));
  source.xml = isexport(unpack.peek.data(), unpack.peek.size());
  if (source.xml) {
    source.streamed = true;
    exportopen();
  }
  if (source.streamed) source.size = unknownsize;
  return true;
}

std::size_t unpackread(std::uint8_t *buffer, std::size_t count) {
  std::size_t done = std::min(count, unpack.peek.size() - unpack.peekat);
  std::memcpy(buffer, unpack.peek.data() + unpack.peekat, done);
  unpack.peekat += done;
  if (done < count) done += packedread(buffer + done, count - done);
  return done;
}

std::size_t sourceread(std::uint8_t *buffer, std::size_t count) {
  source.before = source.last;
  // What telling the format consumed belongs to the first read.
  source.last = {source.delivered, source.delivered == 0 ? 0 : source.consumed};
  std::size_t got = source.xml ? exportread(buffer, count) : unpackread(buffer, count);
  source.delivered += static_cast<std::int64_t>(got);
  if (source.streamed && got < count) source.size = source.delivered;
  return got;
}

void sourceclose() {
  exportclose();
  bzipclose();
  if (unpack.zipopen) inflateEnd(&unpack.zip);
  unpack.zipopen = false;
  closefile(source.file);
}

std::int32_t sourcepercent(std::int64_t done) {
  done = std::clamp(done, source.before.delivered, source.delivered);
  ProgressMark from = source.before, to = source.last;
  if (done >= source.last.delivered) {
    from = source.last;
    to = {source.delivered, source.consumed};
  }
  long double at = static_cast<long double>(from.consumed);
  if (to.delivered > from.delivered)
    at += static_cast<long double>(to.consumed - from.consumed) * static_cast<long double>(done - from.delivered) /
          static_cast<long double>(to.delivered - from.delivered);
  return percentof(at, static_cast<long double>(source.filesize));
}

void sourcedamaged(std::string_view what) {
  stop(exitwikifile, "Damaged wiki-file: " + source.name + " (" + std::string(what) + ")");
}
