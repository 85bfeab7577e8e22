#include "converter/dump/wikifile.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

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
  // A read the owner asked for, into its own memory: once one has been asked
  // for, the thread reads no more blocks.
  bool ordering = false;
  std::uint8_t *into = nullptr;  // set while an order waits for the thread
  std::size_t count = 0;
  bool served = false;   // the order's bytes are in
  std::int64_t got = 0;  // the order's bytes, -1 after a failed read
  std::size_t copied = 0;  // of them, from blocks read before the order
};

namespace {

// The blocks the thread reads, and how many it keeps ahead.
constexpr std::size_t aheadblock = std::size_t{1} << 21;
constexpr std::size_t aheadblocks = 8;

// Serves the order: the bytes of blocks read before it first, then the
// file's own, read straight into the owner's memory.  The lock is held on
// entry and on return.
void serveorder(ReadAhead &ahead, std::unique_lock<std::mutex> &hold) {
  std::uint8_t *into = ahead.into;
  std::size_t count = ahead.count, done = 0;
  bool last = false;
  while (done < count && !ahead.ready.empty()) {
    AheadBlock &front = ahead.ready.front();
    if (front.failed) break;
    std::size_t n = std::min(count - done, front.size - ahead.at);
    std::memcpy(into + done, front.bytes.data() + ahead.at, n);
    done += n;
    ahead.at += n;
    if (ahead.at == front.size) {
      last = front.size < aheadblock;
      ahead.ready.pop_front();
      ahead.at = 0;
      if (last) break;
    }
  }
  ahead.copied = done;
  ahead.offset += static_cast<std::int64_t>(done);
  std::int64_t got = 0;
  bool failed = !ahead.ready.empty() && ahead.ready.front().failed;
  if (done < count && !last && !failed && !(ahead.ended && ahead.ready.empty())) {
    hold.unlock();
    got = readfull(*ahead.file, into + done, count - done);
    hold.lock();
    failed = got < 0;
    if (!failed) ahead.offset += got;
    if (!failed && static_cast<std::size_t>(got) < count - done) ahead.ended = true;
  }
  ahead.got = failed ? -1 : static_cast<std::int64_t>(done) + got;
  ahead.into = nullptr;
  ahead.served = true;
  ahead.ownerwake.notify_one();
}

void readingahead(ReadAhead *ahead) {
  std::unique_lock<std::mutex> hold(ahead->lock);
  for (;;) {
    ahead->readerwake.wait(hold, [&] {
      return ahead->closing || ahead->into || (!ahead->ordering && !ahead->ended && ahead->ready.size() < aheadblocks);
    });
    if (ahead->closing) break;
    if (ahead->into) {
      serveorder(*ahead, hold);
      continue;
    }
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
    if (last) ahead->ended = true;
    ahead->ownerwake.notify_one();
  }
}

void aheadstop(WikiFile &file) {
  ReadAhead *ahead = file.ahead;
  if (!ahead) return;
  {
    std::lock_guard<std::mutex> hold(ahead->lock);
    ahead->closing = true;
  }
  ahead->readerwake.notify_one();
  ahead->thread.join();
  if (ahead->budget) feedergive(*ahead->budget);
  delete ahead;
  file.ahead = nullptr;
}

// Up to count bytes of the file, as readfull gives them.
std::int64_t aheadread(WikiFile &wiki, std::uint8_t *buffer, std::size_t count) {
  ReadAhead &ahead = *wiki.ahead;
  std::size_t done = 0;
  std::unique_lock<std::mutex> hold(ahead.lock);
  while (done < count) {
    ahead.ownerwake.wait(hold, [&] { return !ahead.ready.empty() || ahead.ended || ahead.ordering; });
    if (ahead.ready.empty()) {
      if (ahead.ended) break;
      // The thread reads no more blocks once orders come, and waits for the
      // next one meanwhile: the rest is read here.
      hold.unlock();
      std::int64_t got = readfull(*ahead.file, buffer + done, count - done);
      hold.lock();
      if (got < 0) return -1;
      ahead.offset += got;
      if (static_cast<std::size_t>(got) < count - done) ahead.ended = true;
      done += static_cast<std::size_t>(got);
      break;
    }
    AheadBlock &front = ahead.ready.front();
    if (front.failed) {
      // From here on the file is read in place, from the failed block's start.
      std::int64_t offset = ahead.offset;
      hold.unlock();
      RawFile &file = *ahead.file;
      aheadstop(wiki);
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

// Bytes read at once when the rest of the file is searched.
constexpr std::size_t holdschunk = 1 << 18;

}  // namespace

bool isfailure(const UnpackError &error) {
  return !error.what.empty() || error.unreadable || error.nomemory || error.malformed || error.unsupported;
}

bool wikifileopen(WikiFile &file, const std::string &name, std::size_t first, UnpackError &error) {
  wikifileclose(file);
  file = WikiFile{};
  if (!(name == standardinput ? openinput(file.file) : openread(file.file, name))) return false;
  file.head.resize(first);
  std::int64_t got = readfull(file.file, file.head.data(), first);
  if (got < 0) error.unreadable = true;
  file.head.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return true;
}

void wikifilespan(WikiFile &file, const std::uint8_t *bytes, std::size_t count) {
  wikifileclose(file);
  file = WikiFile{};
  file.head.assign(bytes, bytes + count);
}

std::size_t wikifilefetch(WikiFile &file, std::uint8_t *buffer, std::size_t count, UnpackError &error) {
  std::size_t done = std::min(count, file.head.size() - file.headat);
  if (done > 0) std::memcpy(buffer, file.head.data() + file.headat, done);
  file.headat += done;
  if (done < count && isopen(file.file)) {
    std::int64_t got = file.ahead ? aheadread(file, buffer + done, count - done)
                                  : readfull(file.file, buffer + done, count - done);
    if (got < 0) {
      error.unreadable = true;
      return 0;
    }
    done += static_cast<std::size_t>(got);
  }
  file.given += static_cast<std::int64_t>(done);
  return done;
}

bool wikifileholds(WikiFile &file, const std::uint8_t *left, std::size_t count, std::size_t overlap,
                   bool (*starts)(const std::uint8_t *bytes, std::size_t count), std::int64_t &fetched,
                   UnpackError &error) {
  std::vector<std::uint8_t> data(left, left + count);
  std::vector<std::uint8_t> chunk(holdschunk);
  for (;;) {
    std::size_t got = wikifilefetch(file, chunk.data(), chunk.size(), error);
    if (isfailure(error)) return false;
    fetched += static_cast<std::int64_t>(got);
    data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (starts(data.data(), data.size())) return true;
    if (got == 0) return false;
    if (data.size() > overlap) data.erase(data.begin(), data.end() - static_cast<std::ptrdiff_t>(overlap));
  }
}

bool wikifileorder(WikiFile &file, std::uint8_t *into, std::size_t count) {
  ReadAhead *ahead = file.ahead;
  if (!ahead || file.headat < file.head.size() || count == 0) return false;
  {
    std::lock_guard<std::mutex> hold(ahead->lock);
    ahead->ordering = true;
    ahead->into = into;
    ahead->count = count;
  }
  ahead->readerwake.notify_one();
  return true;
}

std::size_t wikifiletake(WikiFile &file, UnpackError &error) {
  ReadAhead &ahead = *file.ahead;
  std::unique_lock<std::mutex> hold(ahead.lock);
  ahead.ownerwake.wait(hold, [&] { return ahead.served; });
  ahead.served = false;
  std::size_t done = ahead.got < 0 ? ahead.copied : static_cast<std::size_t>(ahead.got);
  file.given += static_cast<std::int64_t>(done);
  if (ahead.got >= 0) return done;
  // From the failed read on the file is read in place, so the next fetch
  // meets the failure where it was.
  std::int64_t offset = ahead.offset;
  hold.unlock();
  RawFile &raw = *ahead.file;
  aheadstop(file);
  if (!seekto(raw, offset)) error.unreadable = true;
  return done;
}

bool wikifilereadahead(WikiFile &file, ThreadBudget *budget) {
  if (file.ahead || !isopen(file.file)) return false;
  if (budget && (budget->processors <= 1 || !feedertake(*budget))) return false;
  auto *ahead = new ReadAhead;
  ahead->file = &file.file;
  ahead->budget = budget;
  // The file's own offset: the head's bytes were read from it once.
  ahead->offset = static_cast<std::int64_t>(file.head.size()) + file.given - static_cast<std::int64_t>(file.headat);
  try {
    ahead->thread = std::thread(readingahead, ahead);
  } catch (const std::system_error &) {
    if (budget) feedergive(*budget);
    delete ahead;
    return false;
  }
  file.ahead = ahead;
  return true;
}

void wikifileclose(WikiFile &file) {
  aheadstop(file);
  closefile(file.file);
}
