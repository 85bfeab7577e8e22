#include "converter/dump/unpack.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "converter/base/stop.h"

// The reading thread's blocks, in file order.  A failed read ends it; the
// bytes from the failed block on are then read where they are asked for, as
// without it, so a failure is met by the same read.
struct AheadBlock {
  std::vector<std::uint8_t> bytes;
  std::size_t size = 0;
  bool failed = false;
};

struct ReadAhead {
  std::mutex lock;
  std::condition_variable readerwake;  // the thread: room for a block, or the end
  std::condition_variable ownerwake;   // the owner: a block came in
  std::deque<AheadBlock> ready;
  std::vector<std::vector<std::uint8_t>> spares;
  bool closing = false;
  bool ended = false;  // the thread gave its last block
  std::size_t at = 0;  // the bytes of the front block taken so far
  std::int64_t offset = 0;  // the file offset of the front block's next byte
  RawFile *file = nullptr;
  ThreadBudget *budget = nullptr;
  std::thread thread;
};

namespace {

// The blocks the thread reads, and how many it keeps ahead.
constexpr std::size_t aheadblock = std::size_t{1} << 21;
constexpr std::size_t aheadblocks = 8;

void readingahead(ReadAhead *ahead) {
  std::unique_lock<std::mutex> hold(ahead->lock);
  for (;;) {
    ahead->readerwake.wait(hold, [&] { return ahead->closing || ahead->ready.size() < aheadblocks; });
    if (ahead->closing) break;
    AheadBlock block;
    if (!ahead->spares.empty()) {
      block.bytes.swap(ahead->spares.back());
      ahead->spares.pop_back();
    }
    hold.unlock();
    bool room = true;
    try {
      block.bytes.resize(aheadblock);
    } catch (const std::bad_alloc &) {
      room = false;
    }
    std::int64_t got = room ? readfull(*ahead->file, block.bytes.data(), aheadblock) : -1;
    hold.lock();
    block.failed = got < 0;
    block.size = got < 0 ? 0 : static_cast<std::size_t>(got);
    bool last = block.failed || block.size < aheadblock;
    ahead->ready.push_back(std::move(block));
    ahead->ownerwake.notify_one();
    if (last) break;
  }
  ahead->ended = true;
  ahead->ownerwake.notify_one();
}

void aheadstop(Unpacker &unpack) {
  ReadAhead *ahead = unpack.ahead;
  if (!ahead) return;
  {
    std::lock_guard<std::mutex> hold(ahead->lock);
    ahead->closing = true;
  }
  ahead->readerwake.notify_one();
  ahead->thread.join();
  if (ahead->budget) feedergive(*ahead->budget);
  delete ahead;
  unpack.ahead = nullptr;
}

// Up to count bytes of the file, as readfull gives them.
std::int64_t aheadread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count) {
  ReadAhead &ahead = *unpack.ahead;
  std::size_t done = 0;
  std::unique_lock<std::mutex> hold(ahead.lock);
  while (done < count) {
    ahead.ownerwake.wait(hold, [&] { return !ahead.ready.empty() || ahead.ended; });
    if (ahead.ready.empty()) break;
    AheadBlock &front = ahead.ready.front();
    if (front.failed) {
      // From here on the file is read in place, from the failed block's start.
      std::int64_t offset = ahead.offset;
      hold.unlock();
      RawFile &file = *ahead.file;
      aheadstop(unpack);
      if (!seekto(file, offset)) return -1;
      std::int64_t got = readfull(file, buffer + done, count - done);
      return got < 0 ? -1 : static_cast<std::int64_t>(done) + got;
    }
    std::size_t n = std::min(count - done, front.size - ahead.at);
    std::memcpy(buffer + done, front.bytes.data() + ahead.at, n);
    done += n;
    ahead.at += n;
    ahead.offset += static_cast<std::int64_t>(n);
    if (ahead.at == front.size) {
      bool last = front.size < aheadblock;
      ahead.spares.push_back(std::move(front.bytes));
      ahead.ready.pop_front();
      ahead.at = 0;
      ahead.readerwake.notify_one();
      if (last) break;
    }
  }
  return static_cast<std::int64_t>(done);
}

// Compressed bytes read at once for gzip, and for bzip2 from a stream.
constexpr std::size_t gzipchunk = 1 << 18;
// zlib counts in 32 bits.
constexpr std::size_t gziplargest = 1u << 30;
// The first bytes of a stream that tell its packing ("BZh", or 1F 8B).
constexpr std::size_t magiclength = 3;

// The wiki-file's own bytes: a stream's first bytes again, then the file.
std::int64_t rawread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count) {
  std::size_t done = std::min(count, unpack.head.size() - unpack.headat);
  if (done > 0) std::memcpy(buffer, unpack.head.data() + unpack.headat, done);
  unpack.headat += done;
  if (done == count) return static_cast<std::int64_t>(done);
  std::int64_t got = unpack.ahead ? aheadread(unpack, buffer + done, count - done)
                                  : readfull(unpack.file, buffer + done, count - done);
  if (got < 0) return -1;
  return static_cast<std::int64_t>(done) + got;
}

std::size_t plainread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  std::int64_t got = rawread(unpack, buffer, count);
  if (got < 0) {
    // Going on would read the bytes that failed as nothing (zeros), and the
    // scan would end in a misleading "PANIC".
    error.unreadable = true;
    return 0;
  }
  unpack.fileread += got;
  unpack.consumed = unpack.fileread;
  return static_cast<std::size_t>(got);
}

void fail(UnpackError &error, std::string what) {
  if (error.what.empty() && !error.unreadable && !error.nomemory) error.what = std::move(what);
}

// Whether the rest of the wiki-file holds a place that starts should tell:
// bytes after the last member are passed over only when none follows them.
template <class Starts>
bool restholds(Unpacker &unpack, const std::uint8_t *left, std::size_t count, std::size_t overlap, Starts starts,
               UnpackError &error) {
  std::vector<std::uint8_t> data(left, left + count);
  std::vector<std::uint8_t> chunk(gzipchunk);
  for (;;) {
    std::int64_t got = rawread(unpack, chunk.data(), chunk.size());
    if (got < 0) {
      error.unreadable = true;
      return false;
    }
    unpack.fileread += got;
    data.insert(data.end(), chunk.begin(), chunk.begin() + got);
    if (starts(data.data(), data.size())) return true;
    if (got == 0) return false;
    if (data.size() > overlap) data.erase(data.begin(), data.end() - static_cast<std::ptrdiff_t>(overlap));
  }
}

// A gzip member's magic, deflate as the method and no reserved flag.
bool hasmemberstart(const std::uint8_t *bytes, std::size_t count) {
  for (std::size_t p = 0; p + 4 <= count; ++p)
    if (bytes[p] == 0x1F && bytes[p + 1] == 0x8B && bytes[p + 2] == 8 && (bytes[p + 3] & 0xE0) == 0) return true;
  return false;
}

// False at the wiki-file's end.
bool gzipinput(Unpacker &unpack, UnpackError &error) {
  std::int64_t got = rawread(unpack, unpack.zipinput.data(), unpack.zipinput.size());
  if (got < 0) {
    error.unreadable = true;
    return false;
  }
  if (got == 0) return false;
  unpack.fileread += got;
  unpack.zip.next_in = unpack.zipinput.data();
  unpack.zip.avail_in = static_cast<uInt>(got);
  return true;
}

bool gzipopen(Unpacker &unpack) {
  unpack.zipinput.resize(gzipchunk);
  unpack.zip = z_stream{};
  // 16 + window bits: gzip members only, no zlib or raw deflate data.
  int rc = inflateInit2(&unpack.zip, 16 + MAX_WBITS);
  if (rc == Z_MEM_ERROR) outofmemory(*unpack.console);
  if (rc != Z_OK) wikidamaged(unpack, "gzip: cannot start");
  unpack.zipopen = true;
  return true;
}

// After a member: true when another one follows.  Bytes that are no member
// end the data, as gzip -dc takes them, unless a member starts further on.
bool gzipnext(Unpacker &unpack, UnpackError &error) {
  z_stream &zip = unpack.zip;
  if (zip.avail_in == 0 && !gzipinput(unpack, error)) return false;
  if (zip.avail_in == 1 && zip.next_in[0] == 0x1F) {
    // One byte of a magic: the second decides.
    std::uint8_t first = zip.next_in[0];
    if (!gzipinput(unpack, error)) {
      if (error.what.empty() && !error.unreadable) fail(error, "gzip data ends too early");
      return false;
    }
    std::memmove(unpack.zipinput.data() + 1, zip.next_in, zip.avail_in);
    unpack.zipinput[0] = first;
    zip.next_in = unpack.zipinput.data();
    zip.avail_in += 1;
  }
  if (zip.avail_in >= 2 && zip.next_in[0] == 0x1F && zip.next_in[1] == 0x8B) return true;
  if (restholds(unpack, zip.next_in, zip.avail_in, 3, hasmemberstart, error)) fail(error, "gzip data damaged");
  zip.avail_in = 0;
  if (error.what.empty() && !error.unreadable) unpack.trailing = true;
  return false;
}

std::size_t gzipread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  z_stream &zip = unpack.zip;
  zip.next_out = buffer;
  zip.avail_out = static_cast<uInt>(std::min(count, gziplargest));
  std::size_t asked = zip.avail_out;
  while (zip.avail_out > 0 && !unpack.zipended) {
    if (zip.avail_in == 0 && !gzipinput(unpack, error)) {
      fail(error, "gzip data ends too early");
      break;
    }
    int rc = inflate(&zip, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // Another member may follow, up to the file's end.
      if (!gzipnext(unpack, error)) {
        unpack.zipended = true;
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
  unpack.consumed = unpack.fileread - zip.avail_in;
  return asked - zip.avail_out;
}

std::size_t bzip2read(Unpacker &unpack, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  std::size_t got = bzipread(*unpack.bzip, buffer, count, unpack.consumed, error);
  if (got < count && error.what.empty() && bziptrailing(*unpack.bzip)) unpack.trailing = true;
  return got;
}

std::size_t bzip2streamread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  BzipStream &stream = *unpack.bzipstream;
  std::size_t left = count;
  while (left > 0 && !unpack.bzipended) {
    if (bzipstreamleft(stream) == 0) {
      std::int64_t got = rawread(unpack, unpack.zipinput.data(), unpack.zipinput.size());
      if (got < 0) {
        error.unreadable = true;
        break;
      }
      if (got == 0) {
        // The input may end between two streams only.
        if (bzipstreamatstart(stream)) {
          unpack.bzipended = true;
          break;
        }
        fail(error, "bzip2 data ends too early");
        break;
      }
      unpack.fileread += got;
      bzipstreamfeed(stream, unpack.zipinput.data(), static_cast<std::size_t>(got));
    }
    BzipStep step = bzipstreamstep(stream, buffer + (count - left), left);
    if (step == BzipStep::notbzip2 && unpack.bzipstreams > 0) {
      std::size_t rest = bzipstreamleft(stream);
      const std::uint8_t *from = bzipstreamnext(stream);
      if (restholds(unpack, from, rest, streamstartlength - 1, hasstreamstart, error)) {
        fail(error, "bzip2 data damaged");
        break;
      }
      if (!error.unreadable) unpack.trailing = true;
      unpack.bzipended = true;
      bzipstreamfeed(stream, nullptr, 0);
      break;
    }
    if (step == BzipStep::streamend) ++unpack.bzipstreams;
    if (step == BzipStep::nomemory) {
      error.nomemory = true;
      break;
    }
    if (step == BzipStep::damaged || step == BzipStep::notbzip2) {
      fail(error, "bzip2 data damaged");
      break;
    }
  }
  unpack.consumed = unpack.fileread - static_cast<std::int64_t>(bzipstreamleft(stream));
  return count - left;
}

std::size_t packedread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  switch (unpack.packing) {
    case Packing::plain:
      return plainread(unpack, buffer, count, error);
    case Packing::gzip: {
      std::size_t done = 0;
      while (done < count) {
        std::size_t got = gzipread(unpack, buffer + done, count - done, error);
        if (got == 0) break;
        done += got;
      }
      return done;
    }
    case Packing::bzip2:
      return unpack.bzipstream ? bzip2streamread(unpack, buffer, count, error) : bzip2read(unpack, buffer, count, error);
  }
  return 0;
}

}  // namespace

bool isfailure(const UnpackError &error) { return !error.what.empty() || error.unreadable || error.nomemory; }

Packing packingof(const std::uint8_t *first, std::size_t count) {
  if (count >= 3 && first[0] == 'B' && first[1] == 'Z' && first[2] == 'h') return Packing::bzip2;
  if (count >= 2 && first[0] == 0x1F && first[1] == 0x8B) return Packing::gzip;
  return Packing::plain;
}

Packing nearpacking(const std::uint8_t *first, std::size_t count) {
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

bool unpackopen(Unpacker &unpack, Console &console, const std::string &name, ThreadBudget *budget) {
  unpackclose(unpack);
  BzipSettings settings = unpack.bzipsettings;
  unpack = Unpacker{};
  unpack.bzipsettings = settings;
  unpack.console = &console;
  unpack.name = name;
  bool isinput = name == standardinput;
  if (!(isinput ? openinput(unpack.file) : openread(unpack.file, name))) return false;
  std::int64_t size = filesize(unpack.file);
  unpack.filesize = size;
  unpack.streaming = isinput || size < 0;
  if (unpack.streaming) {
    // A stream cannot go back: its first bytes are kept and given again.
    unpack.head.resize(magiclength);
    std::int64_t got = readfull(unpack.file, unpack.head.data(), magiclength);
    if (got < 0) wikiunreadable(unpack);
    unpack.head.resize(static_cast<std::size_t>(got));
    unpack.packing = packingof(unpack.head.data(), unpack.head.size());
  } else {
    std::uint8_t first[magiclength] = {};
    std::int64_t got = readfull(unpack.file, first, sizeof first);
    if (got > 0) unpack.packing = packingof(first, static_cast<std::size_t>(got));
    if (!seekto(unpack.file, 0)) unpack.failed = true;
  }
  if (unpack.packing == Packing::gzip) gzipopen(unpack);
  if (unpack.packing == Packing::bzip2) {
    if (!unpack.streaming) {
      unpack.bzip = bzipopen(unpack.bzipsettings, name, size, budget);
    } else {
      unpack.bzip = bzipopenstream(unpack.bzipsettings, unpack.file, unpack.head, budget);
      // Its scan reads the stream from here on, the first bytes again first.
      if (unpack.bzip) unpack.headat = unpack.head.size();
    }
    // When no worker could be started, the bytes are decompressed here.
    if (!unpack.bzip) {
      unpack.bzipstream = bzipstreamopen();
      unpack.zipinput.resize(gzipchunk);
    }
    if (!unpack.bzip && !unpack.bzipstream)
      stop(console, exitwikifile, "Could not read wiki-file: " + name + " (this build reads no bzip2; unpack it first)");
  }
  return true;
}

void unpackpeek(Unpacker &unpack, std::size_t count) {
  std::vector<std::uint8_t> ahead(count);
  ahead.resize(unpackread(unpack, ahead.data(), count));
  unpack.peek = std::move(ahead);
  unpack.peekat = 0;
}

std::size_t unpackfetch(Unpacker &unpack, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  std::size_t done = std::min(count, unpack.peek.size() - unpack.peekat);
  if (done > 0) std::memcpy(buffer, unpack.peek.data() + unpack.peekat, done);
  unpack.peekat += done;
  if (done < count && !isfailure(error)) done += packedread(unpack, buffer + done, count - done, error);
  return done;
}

std::size_t unpackread(Unpacker &unpack, std::uint8_t *buffer, std::size_t count) {
  UnpackError error;
  std::size_t got = unpackfetch(unpack, buffer, count, error);
  if (isfailure(error)) unpackstop(unpack, error);
  return got;
}

void unpackstop(Unpacker &unpack, const UnpackError &error) {
  // The workers go before the message: nothing of theirs may outlive the stop.
  bzipclose(unpack.bzip);
  if (error.nomemory) outofmemory(*unpack.console);
  if (error.unreadable) wikiunreadable(unpack);
  wikidamaged(unpack, error.what);
}

bool unpackahead(const Unpacker &unpack) { return unpack.packing == Packing::plain || unpack.bzip; }

bool unpacktrailing(const Unpacker &unpack) { return unpack.trailing; }

std::size_t unpackpending(const Unpacker &unpack) { return unpack.peek.size() - unpack.peekat; }

void unpackcancel(Unpacker &unpack) {
  if (unpack.bzip) bzipcancel(*unpack.bzip);
}

bool unpackreadahead(Unpacker &unpack, ThreadBudget *budget) {
  if (unpack.ahead || unpack.packing != Packing::plain || !isopen(unpack.file)) return false;
  if (budget && (budget->processors <= 1 || !feedertake(*budget))) return false;
  auto *ahead = new ReadAhead;
  ahead->file = &unpack.file;
  ahead->budget = budget;
  ahead->offset = unpack.fileread - static_cast<std::int64_t>(unpack.head.size());
  try {
    ahead->thread = std::thread(readingahead, ahead);
  } catch (const std::system_error &) {
    if (budget) feedergive(*budget);
    delete ahead;
    return false;
  }
  unpack.ahead = ahead;
  return true;
}

void unpackclose(Unpacker &unpack) {
  aheadstop(unpack);
  bzipclose(unpack.bzip);
  bzipstreamclose(unpack.bzipstream);
  if (unpack.zipopen) inflateEnd(&unpack.zip);
  unpack.zipopen = false;
  closefile(unpack.file);
}

void wikidamaged(Unpacker &unpack, std::string_view what) {
  stop(*unpack.console, exitwikifile, "Damaged wiki-file: " + unpack.name + " (" + std::string(what) + ")");
}

void wikimalformed(Unpacker &unpack, std::int64_t line, std::string_view why) {
  stop(*unpack.console, exitwikifile,
       "Malformed XML in wiki-file: " + unpack.name + ", line " + std::to_string(line) + ": " + std::string(why));
}

void wikiunreadable(Unpacker &unpack) { stop(*unpack.console, exitwikifile, "Could not read wiki-file: " + unpack.name); }
