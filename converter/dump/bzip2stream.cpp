// bzip2 from a stream, on the reader's own thread.  The workers of bzip2.cpp
// seek in the file to start anywhere; a pipe can only be read once, in order.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "converter/dump/bzip2.h"

struct BzipStream {
  bz_stream z{};
  bool live = false;  // a stream has begun and not ended
  const std::uint8_t *next = nullptr;
  std::size_t left = 0;
  std::vector<std::uint8_t> input;
  bool ended = false;
  bool trailing = false;
  std::int64_t streams = 0;  // streams ended
  std::int64_t fetched = 0;  // bytes of the wiki-file read
  std::int64_t consumed = 0;
};

namespace {

// Compressed bytes read at once.
constexpr std::size_t inputchunk = 1 << 18;

// notbzip2: the bytes after a stream are no bzip2 data (not even its magic).
enum class BzipStep { going, streamend, damaged, nomemory, notbzip2 };

void fail(UnpackError &error, std::string what) {
  if (error.what.empty() && !error.unreadable && !error.nomemory) error.what = std::move(what);
}

// Decompresses into out, of which outleft bytes are left afterwards.  After
// streamend the next step begins a new stream with the bytes left.
BzipStep step(BzipStream &stream, std::uint8_t *out, std::size_t &outleft) {
  bz_stream &z = stream.z;
  if (!stream.live) {
    z = bz_stream{};
    int rc = BZ2_bzDecompressInit(&z, 0, 0);
    if (rc == BZ_MEM_ERROR) return BzipStep::nomemory;
    if (rc != BZ_OK) return BzipStep::damaged;
    stream.live = true;
  }
  // libbz2 counts in 32 bits.
  unsigned in = static_cast<unsigned>(std::min<std::size_t>(stream.left, UINT_MAX));
  unsigned room = static_cast<unsigned>(std::min<std::size_t>(outleft, UINT_MAX));
  z.next_in = const_cast<char *>(reinterpret_cast<const char *>(stream.next));
  z.avail_in = in;
  z.next_out = reinterpret_cast<char *>(out);
  z.avail_out = room;
  int rc = BZ2_bzDecompress(&z);
  stream.next += in - z.avail_in;
  stream.left -= in - z.avail_in;
  outleft -= room - z.avail_out;
  if (rc == BZ_OK) return BzipStep::going;
  BZ2_bzDecompressEnd(&z);
  stream.live = false;
  if (rc == BZ_STREAM_END) return BzipStep::streamend;
  if (rc == BZ_DATA_ERROR_MAGIC) return BzipStep::notbzip2;
  return rc == BZ_MEM_ERROR ? BzipStep::nomemory : BzipStep::damaged;
}

}  // namespace

BzipStream *bzipstreamopen() {
  auto *stream = new BzipStream;
  stream->input.resize(inputchunk);
  return stream;
}

std::size_t bzipstreamfetch(BzipStream &stream, WikiFile &file, std::uint8_t *buffer, std::size_t count,
                            UnpackError &error) {
  std::size_t left = count;
  while (left > 0 && !stream.ended) {
    if (stream.left == 0) {
      std::size_t got = wikifilefetch(file, stream.input.data(), stream.input.size(), error);
      if (isfailure(error)) break;
      if (got == 0) {
        // The input may end between two streams only.
        if (!stream.live) {
          stream.ended = true;
          break;
        }
        fail(error, "bzip2 data ends too early");
        break;
      }
      stream.fetched += static_cast<std::int64_t>(got);
      stream.next = stream.input.data();
      stream.left = got;
    }
    BzipStep done = step(stream, buffer + (count - left), left);
    if (done == BzipStep::notbzip2 && stream.streams > 0) {
      if (wikifileholds(file, stream.next, stream.left, streamstartlength - 1, hasstreamstart, stream.fetched,
                        error)) {
        fail(error, "bzip2 data damaged");
        break;
      }
      if (!error.unreadable) stream.trailing = true;
      stream.ended = true;
      stream.next = nullptr;
      stream.left = 0;
      break;
    }
    if (done == BzipStep::streamend) ++stream.streams;
    if (done == BzipStep::nomemory) {
      error.nomemory = true;
      break;
    }
    if (done == BzipStep::damaged || done == BzipStep::notbzip2) {
      fail(error, "bzip2 data damaged");
      break;
    }
  }
  stream.consumed = stream.fetched - static_cast<std::int64_t>(stream.left);
  return count - left;
}

std::int64_t bzipstreamconsumed(const BzipStream &stream) { return stream.consumed; }

bool bzipstreamtrailing(const BzipStream &stream) { return stream.trailing; }

void bzipstreamclose(BzipStream *&stream) {
  if (!stream) return;
  if (stream->live) BZ2_bzDecompressEnd(&stream->z);
  delete stream;
  stream = nullptr;
}
