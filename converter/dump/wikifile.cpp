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
    ahead.ownerwake.wait(hold, [&] { return !ahead.ready.empty() || ahead.ended; });
    if (ahead.ready.empty()) break;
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
