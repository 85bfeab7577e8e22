#include "converter/dump/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

struct GzipStage {
  z_stream zip{};
  std::vector<std::uint8_t> input;
  bool ended = false;
  bool trailing = false;
  std::int64_t fetched = 0;  // bytes of the wiki-file read
  std::int64_t consumed = 0;
};

namespace {

// Compressed bytes read at once.
constexpr std::size_t gzipchunk = 1 << 18;
// zlib counts in 32 bits.
constexpr std::size_t gziplargest = 1u << 30;

void fail(UnpackError &error, std::string what) {
  if (error.what.empty() && !error.unreadable && !error.nomemory) error.what = std::move(what);
}

// A gzip member's magic, deflate as the method and no reserved flag.
bool hasmemberstart(const std::uint8_t *bytes, std::size_t count) {
  for (std::size_t p = 0; p + 4 <= count; ++p)
    if (bytes[p] == 0x1F && bytes[p + 1] == 0x8B && bytes[p + 2] == 8 && (bytes[p + 3] & 0xE0) == 0) return true;
  return false;
}

// False at the wiki-file's end.
bool gzipinput(GzipStage &gzip, WikiFile &file, UnpackError &error) {
  std::size_t got = wikifilefetch(file, gzip.input.data(), gzip.input.size(), error);
  if (isfailure(error) || got == 0) return false;
  gzip.fetched += static_cast<std::int64_t>(got);
  gzip.zip.next_in = gzip.input.data();
  gzip.zip.avail_in = static_cast<uInt>(got);
  return true;
}

// After a member: true when another one follows.  Bytes that are no member
// end the data, as gzip -dc takes them, unless a member starts further on.
bool gzipnext(GzipStage &gzip, WikiFile &file, UnpackError &error) {
  z_stream &zip = gzip.zip;
  if (zip.avail_in == 0 && !gzipinput(gzip, file, error)) return false;
  if (zip.avail_in == 1 && zip.next_in[0] == 0x1F) {
    // One byte of a magic: the second decides.
    std::uint8_t first = zip.next_in[0];
    if (!gzipinput(gzip, file, error)) {
      if (error.what.empty() && !error.unreadable) fail(error, "gzip data ends too early");
      return false;
    }
    std::memmove(gzip.input.data() + 1, zip.next_in, zip.avail_in);
    gzip.input[0] = first;
    zip.next_in = gzip.input.data();
    zip.avail_in += 1;
  }
  if (zip.avail_in >= 2 && zip.next_in[0] == 0x1F && zip.next_in[1] == 0x8B) return true;
  if (wikifileholds(file, zip.next_in, zip.avail_in, 3, hasmemberstart, gzip.fetched, error))
    fail(error, "gzip data damaged");
  zip.avail_in = 0;
  if (error.what.empty() && !error.unreadable) gzip.trailing = true;
  return false;
}

std::size_t gzipread(GzipStage &gzip, WikiFile &file, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  z_stream &zip = gzip.zip;
  zip.next_out = buffer;
  zip.avail_out = static_cast<uInt>(std::min(count, gziplargest));
  std::size_t asked = zip.avail_out;
  while (zip.avail_out > 0 && !gzip.ended) {
    if (zip.avail_in == 0 && !gzipinput(gzip, file, error)) {
      fail(error, "gzip data ends too early");
      break;
    }
    int rc = inflate(&zip, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // Another member may follow, up to the file's end.
      if (!gzipnext(gzip, file, error)) {
        gzip.ended = true;
        break;
      }
      if (inflateReset(&zip) != Z_OK) {
        fail(error, "gzip data damaged");
        break;
      }
      continue;
    }
    if (rc == Z_MEM_ERROR) {
      error.nomemory = true;
      break;
    }
    if (rc != Z_OK) {
      fail(error, zip.msg ? std::string("gzip: ") + zip.msg : std::string("gzip data damaged"));
      break;
    }
  }
  gzip.consumed = gzip.fetched - zip.avail_in;
  return asked - zip.avail_out;
}

}  // namespace

GzipStage *gzipopen(UnpackError &error) {
  auto *gzip = new GzipStage;
  gzip->input.resize(gzipchunk);
  // 16 + window bits: gzip members only, no zlib or raw deflate data.
  int rc = inflateInit2(&gzip->zip, 16 + MAX_WBITS);
  if (rc == Z_OK) return gzip;
  delete gzip;
  if (rc == Z_MEM_ERROR) error.nomemory = true;
  else error.what = "gzip: cannot start";
  return nullptr;
}

std::size_t gzipfetch(GzipStage &gzip, WikiFile &file, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  std::size_t done = 0;
  while (done < count) {
    std::size_t got = gzipread(gzip, file, buffer + done, count - done, error);
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::int64_t gzipconsumed(const GzipStage &gzip) { return gzip.consumed; }

bool gziptrailing(const GzipStage &gzip) { return gzip.trailing; }

void gzipclose(GzipStage *&gzip) {
  if (!gzip) return;
  inflateEnd(&gzip->zip);
  delete gzip;
  gzip = nullptr;
}
