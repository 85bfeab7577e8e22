#include "converter/dump/bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "converter/base/platform.h"

namespace {

// Decompressed bytes are handed over in pieces of this size.
constexpr std::size_t piecesize = 1 << 20;
// A worker waits while its job holds this much output not yet taken, so the
// memory in use stays bounded however large a stream is.
constexpr std::size_t jobbuffer = 4 * piecesize;
// Compressed bytes read at once.
constexpr std::size_t inputchunk = 1 << 18;
// "BZh", the block-size digit, and the 48-bit magic of a first block or of the
// end of an empty stream: every stream starts so, on a byte boundary.
constexpr std::size_t startlength = 10;
// The error text of a failed read, which is no damage of the data.
constexpr const char *unreadable = "could not read";
// The error text of memory that could not be had.
constexpr const char *nomemory = "out of memory";
// More workers than this gain nothing: the single-threaded conversion behind
// them cannot take their bytes any faster.
constexpr int workerlimit = 16;

bool isstreamstart(const std::uint8_t *p, std::size_t count) {
  static const std::uint8_t block[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static const std::uint8_t empty[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  if (count < startlength) return false;
  if (p[0] != 'B' || p[1] != 'Z' || p[2] != 'h' || p[3] < '1' || p[3] > '9') return false;
  return std::memcmp(p + 4, block, 6) == 0 || std::memcmp(p + 4, empty, 6) == 0;
}

struct BzipPiece {
  std::vector<std::uint8_t> bytes;
  // The compressed offsets reached when it was begun and when it was full.
  std::int64_t inputstart = 0, inputend = 0;
};

struct BzipJob {
  std::int64_t start = 0;
  std::deque<BzipPiece> pieces;
  std::size_t buffered = 0;
  bool taken = false;
  bool finished = false;
  std::atomic<bool> cancelled{false};
  std::int64_t end = -1;  // where its last stream ended: the file's end or a stream's start
  std::int64_t streams = 0;
  bool counted = false;  // its streams are in the state's count
  std::string error;
};

}  // namespace

struct BzipState {
  BzipSettings settings;
  std::string name;
  std::int64_t filesize = 0;
  std::size_t joblimit = 0;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::shared_ptr<BzipJob>> jobs;  // in file order; the reader takes from the front
  std::int64_t expected = 0;                  // the start the front job must have
  bool scandone = false;
  std::string scanerror;
  bool closing = false;
  std::int64_t streams = 0;  // in the jobs the reader has gone past
  std::vector<std::thread> threads;
  BzipPiece current;
  std::size_t currentat = 0;
};

namespace {

// Finds every place that looks like a stream start and makes it a job, staying
// a bounded number of jobs ahead of the reader.
void scanfile(BzipState *state) {
  RawFile file;
  std::string error;
  if (!openread(file, state->name)) error = unreadable;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> chunk(inputchunk);
  std::int64_t database = 0;  // file offset of data[0]
  while (error.empty()) {
    std::int64_t got = readfull(file, chunk.data(), chunk.size());
    if (got < 0) {
      error = unreadable;
      break;
    }
    data.insert(data.end(), chunk.begin(), chunk.begin() + got);
    std::vector<std::int64_t> found;
    std::size_t checked = data.size() >= startlength ? data.size() - startlength + 1 : 0;
    // Every start begins with "B".
    for (std::size_t p = 0; p < checked; ++p) {
      const void *b = std::memchr(data.data() + p, 'B', checked - p);
      if (!b) break;
      p = static_cast<std::size_t>(static_cast<const std::uint8_t *>(b) - data.data());
      std::int64_t at = database + static_cast<std::int64_t>(p);
      if (at > 0 && isstreamstart(data.data() + p, data.size() - p)) found.push_back(at);
    }
    std::int64_t falsestart = state->settings.falsestart;
    if (falsestart > 0 && falsestart >= database && falsestart < database + static_cast<std::int64_t>(checked)) {
      auto place = std::lower_bound(found.begin(), found.end(), falsestart);
      if (place == found.end() || *place != falsestart) found.insert(place, falsestart);
    }
    {
      std::unique_lock<std::mutex> hold(state->lock);
      for (std::int64_t at : found) {
        state->changed.wait(hold, [&] { return state->jobs.size() < state->joblimit || state->closing; });
        if (state->closing) break;
        auto job = std::make_shared<BzipJob>();
        job->start = at;
        state->jobs.push_back(std::move(job));
        state->changed.notify_all();
      }
      if (state->closing) break;
    }
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(checked));
    database += static_cast<std::int64_t>(checked);
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
  closefile(file);
  std::lock_guard<std::mutex> hold(state->lock);
  state->scandone = true;
  state->scanerror = error;
  state->changed.notify_all();
}

// Memory that cannot be had ends the scan with that error for the reader.
void scan(BzipState *state) {
  try {
    scanfile(state);
  } catch (const std::bad_alloc &) {
    std::lock_guard<std::mutex> hold(state->lock);
    state->scandone = true;
    state->scanerror = nomemory;
    state->changed.notify_all();
  }
}

// Hands a full piece to the job's reader; false when nobody will read it.
bool handover(BzipState *state, BzipJob &job, BzipPiece &piece, std::size_t &used, std::int64_t inputend, bool wait) {
  piece.bytes.resize(used);
  piece.inputend = inputend;
  std::unique_lock<std::mutex> hold(state->lock);
  if (wait) state->changed.wait(hold, [&] { return job.buffered < jobbuffer || job.cancelled || state->closing; });
  if (job.cancelled || state->closing) return false;
  job.buffered += used;
  job.pieces.push_back(std::move(piece));
  state->changed.notify_all();
  piece = BzipPiece{};
  piece.bytes.resize(piecesize);
  piece.inputstart = inputend;
  used = 0;
  return true;
}

// Decompresses from the job's start, stream after stream, until a stream ends
// at the file's end or right before something that looks like a stream start
// (which has a job of its own).
void decode(BzipState *state, BzipJob &job, RawFile &file) {
  std::vector<std::uint8_t> in(inputchunk);
  std::int64_t inbase = job.start;  // file offset of in[0]
  std::size_t have = 0, at = 0;
  bool eof = false;
  std::string error;
  std::int64_t end = -1;
  // Keeps the bytes not yet decompressed and reads more behind them.
  auto more = [&]() -> bool {
    std::memmove(in.data(), in.data() + at, have - at);
    inbase += static_cast<std::int64_t>(at);
    have -= at;
    at = 0;
    std::int64_t got = readfull(file, in.data() + have, in.size() - have);
    if (got < 0) return false;
    if (got == 0) eof = true;
    have += static_cast<std::size_t>(got);
    return true;
  };

  BzipPiece piece;
  piece.bytes.resize(piecesize);
  piece.inputstart = job.start;
  std::size_t used = 0;
  std::int64_t streams = 0;
  bz_stream stream{};
  bool live = false;
  if (!seekto(file, job.start)) error = unreadable;
  while (error.empty() && !job.cancelled) {
    if (!live) {
      stream = bz_stream{};
      if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        error = nomemory;
        break;
      }
      live = true;
    }
    if (at == have && !eof && !more()) {
      error = unreadable;
      break;
    }
    stream.next_in = reinterpret_cast<char *>(in.data() + at);
    stream.avail_in = static_cast<unsigned>(have - at);
    stream.next_out = reinterpret_cast<char *>(piece.bytes.data() + used);
    stream.avail_out = static_cast<unsigned>(piecesize - used);
    int rc = BZ2_bzDecompress(&stream);
    bool roomleft = stream.avail_out > 0;
    at = have - stream.avail_in;
    used = piecesize - stream.avail_out;
    if (used == piecesize && !handover(state, job, piece, used, inbase + static_cast<std::int64_t>(at), true)) break;
    if (rc == BZ_STREAM_END) {
      BZ2_bzDecompressEnd(&stream);
      live = false;
      ++streams;
      if (have - at < startlength && !eof && !more()) {
        error = unreadable;
        break;
      }
      if ((at == have && eof) || isstreamstart(in.data() + at, have - at)) {
        end = inbase + static_cast<std::int64_t>(at);
        break;
      }
      continue;  // the next stream of this job, or bytes that are none
    }
    if (rc != BZ_OK) {
      error = rc == BZ_MEM_ERROR ? nomemory : "bzip2 data damaged";
      break;
    }
    if (at == have && eof && roomleft) {
      error = "bzip2 data ends too early";
      break;
    }
  }
  if (live) BZ2_bzDecompressEnd(&stream);
  if (used > 0) handover(state, job, piece, used, inbase + static_cast<std::int64_t>(at), false);
  std::lock_guard<std::mutex> hold(state->lock);
  job.finished = true;
  job.end = end;
  job.streams = streams;
  job.error = error;
  state->changed.notify_all();
}

void work(BzipState *state) {
  RawFile file;
  bool readable = openread(file, state->name);
  for (;;) {
    std::shared_ptr<BzipJob> job;
    {
      std::unique_lock<std::mutex> hold(state->lock);
      state->changed.wait(hold, [&] {
        if (state->closing) return true;
        for (auto &j : state->jobs)
          if (!j->taken) return true;
        return false;
      });
      if (state->closing) break;
      for (auto &j : state->jobs)
        if (!j->taken) {
          job = j;
          break;
        }
      job->taken = true;
    }
    bool decoded = false;
    if (readable) {
      try {
        decode(state, *job, file);
        decoded = true;
      } catch (const std::bad_alloc &) {
      }
    }
    if (!decoded) {
      std::lock_guard<std::mutex> hold(state->lock);
      job->finished = true;
      job->error = readable ? nomemory : unreadable;
      state->changed.notify_all();
    }
  }
  closefile(file);
}

// Moves the next piece of the file's bytes into current; false at the end or
// when error tells what went wrong.
bool nextpiece(BzipState *state, BzipError &error) {
  auto fail = [&](const std::string &what) {
    error.what = what;
    error.unreadable = what == unreadable;
    error.nomemory = what == nomemory;
    return false;
  };
  std::unique_lock<std::mutex> hold(state->lock);
  for (;;) {
    if (state->closing) return fail("cancelled");
    // Jobs that begin before the stream the reader is in has ended began
    // inside that stream; their work is dropped.
    while (!state->jobs.empty() && state->jobs.front()->start < state->expected) {
      state->jobs.front()->cancelled = true;
      state->jobs.pop_front();
      state->changed.notify_all();
    }
    if (state->jobs.empty()) {
      if (state->scandone) return fail(state->scanerror.empty() ? "bzip2 data damaged" : state->scanerror);
      state->changed.wait(hold);
      continue;
    }
    BzipJob &job = *state->jobs.front();
    if (job.start != state->expected) return fail("bzip2 data damaged");
    if (!job.pieces.empty()) {
      state->current = std::move(job.pieces.front());
      state->currentat = 0;
      job.pieces.pop_front();
      job.buffered -= state->current.bytes.size();
      state->changed.notify_all();
      return true;
    }
    if (!job.finished) {
      state->changed.wait(hold);
      continue;
    }
    if (!job.error.empty()) return fail(job.error);
    if (!job.counted) state->streams += job.streams;
    job.counted = true;
    if (job.end >= state->filesize) return false;
    state->expected = job.end;
  }
}

}  // namespace

BzipState *bzipopen(const BzipSettings &settings, const std::string &name, std::int64_t filesize) {
  auto *state = new BzipState;
  state->settings = settings;
  state->name = name;
  state->filesize = filesize;
  int workers = settings.workers;
  if (workers <= 0) {
    unsigned cores = std::thread::hardware_concurrency();
    workers = cores > 1 ? static_cast<int>(cores) - 1 : 1;
  }
  workers = std::min(workers, workerlimit);
  state->joblimit = static_cast<std::size_t>(workers) + 2;
  auto first = std::make_shared<BzipJob>();
  state->jobs.push_back(std::move(first));
  // The system may give fewer threads than asked for: the scan and one worker
  // are enough, and without them the caller decompresses on its own thread.
  state->threads.reserve(static_cast<std::size_t>(workers) + 1);
  try {
    state->threads.emplace_back(scan, state);
    for (int i = 0; i < workers; ++i) state->threads.emplace_back(work, state);
  } catch (const std::system_error &) {
  }
  if (state->threads.size() < 2) bzipclose(state);
  return state;
}

std::size_t bzipread(BzipState &state, std::uint8_t *buffer, std::size_t count, std::int64_t &consumed,
                     BzipError &error) {
  std::size_t done = 0;
  while (done < count) {
    BzipPiece &current = state.current;
    if (state.currentat < current.bytes.size()) {
      std::size_t n = std::min(count - done, current.bytes.size() - state.currentat);
      std::memcpy(buffer + done, current.bytes.data() + state.currentat, n);
      state.currentat += n;
      done += n;
      // bzip2 takes a whole block in before it gives any of it out, so the
      // offsets step; inside a piece they are spread over its bytes.
      consumed = current.inputstart +
                 static_cast<std::int64_t>(static_cast<long double>(current.inputend - current.inputstart) *
                                           static_cast<long double>(state.currentat) /
                                           static_cast<long double>(current.bytes.size()));
      continue;
    }
    if (!nextpiece(&state, error)) break;
  }
  return done;
}

std::int64_t bzipstreams(BzipState &state) {
  std::lock_guard<std::mutex> hold(state.lock);
  return state.streams;
}

void bzipcancel(BzipState &state) {
  std::lock_guard<std::mutex> hold(state.lock);
  state.closing = true;
  for (auto &job : state.jobs) job->cancelled = true;
  state.changed.notify_all();
}

void bzipclose(BzipState *&state) {
  if (!state) return;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    state->closing = true;
    for (auto &job : state->jobs) job->cancelled = true;
    state->changed.notify_all();
  }
  for (std::thread &t : state->threads) t.join();
  delete state;
  state = nullptr;
}
