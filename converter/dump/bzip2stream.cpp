// bzip2 from a stream, on the reader's own thread.  The workers of bzip2.cpp
// seek in the file to start anywhere; a pipe can only be read once, in order.
#include <bzlib.h>

#include <algorithm>
#include <climits>

#include "converter/dump/bzip2.h"

struct BzipStream {
  bz_stream z{};
  bool live = false;  // a stream has begun and not ended
  const std::uint8_t *next = nullptr;
  std::size_t left = 0;
};

BzipStream *bzipstreamopen() { return new BzipStream; }

void bzipstreamfeed(BzipStream &stream, const std::uint8_t *bytes, std::size_t count) {
  stream.next = bytes;
  stream.left = count;
}

std::size_t bzipstreamleft(const BzipStream &stream) { return stream.left; }

const std::uint8_t *bzipstreamnext(const BzipStream &stream) { return stream.next; }

bool bzipstreamatstart(const BzipStream &stream) { return !stream.live; }

BzipStep bzipstreamstep(BzipStream &stream, std::uint8_t *out, std::size_t &outleft) {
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

void bzipstreamclose(BzipStream *&stream) {
  if (!stream) return;
  if (stream->live) BZ2_bzDecompressEnd(&stream->z);
  delete stream;
  stream = nullptr;
}
