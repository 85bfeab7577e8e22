#include "converter/dump/bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "converter/base/orderedwork.h"
#include "converter/base/platform.h"

namespace {

// Decompressed bytes are handed over in pieces of this size.
constexpr std::size_t piecesize = 1 << 20;
// A worker waits while its job holds this much output not yet taken, so the
// memory in use stays bounded however large a stream is.  A batch's output
// fits: a worker whose job is not at the front yet goes on to its end and
// to the next job instead of waiting for the reader.
constexpr std::size_t jobbuffer = 8 * piecesize;
// Compressed bytes read at once.
constexpr std::size_t inputchunk = 1 << 18;
// Stream starts closer together than this go into one job: a job costs a
// hand-over between threads, a stream only a decompressor's set-up.  Small
// enough that the jobs of a file share out evenly among the workers.
constexpr std::int64_t batchlength = std::int64_t{1} << 18;
// The error text of a failed read, which is no damage of the data.
constexpr const char *unreadable = "could not read";
// The error text of memory that could not be had.
constexpr const char *nomemory = "out of memory";
// More workers than this gain little: the reading thread behind them, which
// keeps the file order, takes their bytes hardly any faster.
constexpr int workerlimit = 16;
// Jobs in the queue per worker: those done wait there for the reader while
// their workers go on with the next ones.
constexpr std::size_t jobsperworker = 2;
// Not known yet: where the next job begins.
constexpr std::int64_t unknown = -1;
// Compressed bytes of a stream kept in memory per worker at most: enough for
// a few jobs of a batch each, a small part of what a worker's output takes.
constexpr std::int64_t keptperworker = std::int64_t{4} << 20;
// A stream's end not known yet.
constexpr std::int64_t endless = INT64_MAX;

// "BZh" and the block-size digit, as far as the bytes go.
bool beginslikebzip2(const std::uint8_t *p, std::size_t count) {
  static const std::uint8_t magic[3] = {'B', 'Z', 'h'};
  for (std::size_t i = 0; i < std::min<std::size_t>(count, 3); ++i)
    if (p[i] != magic[i]) return false;
  return count < 4 || (p[3] >= '1' && p[3] <= '9');
}

// "BZh", the block-size digit, and the 48-bit magic of a first block or of the
// end of an empty stream: every stream starts so, on a byte boundary.
bool isstreamstart(const std::uint8_t *p, std::size_t count) {
  static const std::uint8_t block[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static const std::uint8_t empty[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  if (count < streamstartlength) return false;
  if (p[0] != 'B' || p[1] != 'Z' || p[2] != 'h' || p[3] < '1' || p[3] > '9') return false;
  return std::memcmp(p + 4, block, 6) == 0 || std::memcmp(p + 4, empty, 6) == 0;
}

// Decompressed bytes; their buffers go back to the state's spares once read,
// so a job costs no fresh (and zero-filled) memory.
struct BzipPiece {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  // The compressed offsets reached when it was begun and when it was full.
  std::int64_t inputstart = 0, inputend = 0;
};

struct BzipJob {
  std::int64_t start = 0;
  std::int64_t readfrom = 0;     // the next compressed byte its worker asks for
  std::int64_t until = unknown;  // where the next job begins
  std::deque<BzipPiece> pieces;
  std::size_t buffered = 0;
  bool finished = false;
  std::int64_t end = -1;  // where its last stream ended: the file's end or a stream's start
  bool trailing = false;  // what follows the end is no bzip2 data
  std::int64_t streams = 0;
  std::string error;
};

using BzipItem = WorkItem<BzipJob>;

}  // namespace

struct BzipState {
  BzipSettings settings;
  RawFile file;  // shared by every thread: reads name their offsets
  std::int64_t filesize = 0;  // of a stream: endless until its end was read
  ThreadBudget *budget = nullptr;
  int workers = 0;  // wanted in all; what the budget gave may be fewer
  bool beyondfeeder = false;  // a decoder runs in a feeder's slot
  OrderedWork<BzipJob> work;
  std::thread scanner;
  // Under the work's lock.
  bool scandone = false;
  std::string scanerror;
  std::int64_t expected = 0;  // the start the front job must have
  std::int64_t streams = 0;   // in the jobs the reader has gone past
  bool ended = false;         // the reader has had every byte
  std::int64_t laststart = 0;  // the last place that looks like a stream start
  bool trailing = false;
  std::vector<std::unique_ptr<std::uint8_t[]>> spares;
  // A stream's bytes, read by the scan: the bytes from keptbase to keptend
  // that a job may still need (under the work's lock).
  WikiFile *stream = nullptr;
  std::deque<std::shared_ptr<const std::vector<std::uint8_t>>> kept;
  std::int64_t keptbase = 0, keptend = 0;
  bool streamended = false, streamfailed = false;
  bool draining = false;  // what follows the last stream is only looked at
  std::condition_variable arrived;  // workers: more of a stream's bytes
  // The reader's.
  BzipPiece current;
  std::size_t currentat = 0;
};

namespace {

std::unique_ptr<std::uint8_t[]> takebuffer(BzipState &state) {
  {
    std::lock_guard<std::mutex> hold(state.work.lock);
    if (!state.spares.empty()) {
      std::unique_ptr<std::uint8_t[]> bytes = std::move(state.spares.back());
      state.spares.pop_back();
      return bytes;
    }
  }
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[piecesize]);
}

// The bytes below the floor no job will ask for: those before the front job's
// worker, or before the reader's place when the front job began inside the
// stream before it (it is dropped or begun again there).
std::int64_t keptfloor(BzipState &state) {
  std::int64_t floor = state.expected;
  if (!state.work.queue.empty() && state.work.queue.front()->job.start >= state.expected)
    floor = std::max(floor, state.work.queue.front()->job.readfrom);
  return floor;
}

// Up to count compressed bytes at offset, for item's worker (null: the scan),
// and whether they reach the end; -1 on a failure, or when the job was given
// up.  From a stream the worker waits for the bytes, but takes fewer once some
// are there: the scan may be waiting for the job to end.
std::int64_t inputread(BzipState &state, BzipItem *item, std::int64_t offset, std::uint8_t *buffer, std::size_t count,
                       bool &ended) {
  if (!state.stream) {
    std::int64_t got = readupto(state.file, offset, buffer, count);
    ended = got >= 0 && static_cast<std::size_t>(got) < count;
    return got;
  }
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> parts;
  std::int64_t partsbase = 0, until = 0;
  {
    std::unique_lock<std::mutex> hold(state.work.lock);
    item->job.readfrom = offset;
    state.work.roomwake.notify_one();
    state.arrived.wait(hold, [&] {
      return state.work.closing || item->cancelled || state.streamended || state.keptend > offset;
    });
    if (state.work.closing || item->cancelled || offset < state.keptbase) return -1;
    until = std::min(state.keptend, offset + static_cast<std::int64_t>(count));
    if (until < offset + static_cast<std::int64_t>(count) && state.streamfailed) return -1;
    std::int64_t at = state.keptbase;
    for (const auto &chunk : state.kept) {
      std::int64_t next = at + static_cast<std::int64_t>(chunk->size());
      if (next > offset && at < until) {
        if (parts.empty()) partsbase = at;
        parts.push_back(chunk);
      }
      at = next;
    }
    ended = state.streamended && until == state.keptend;
  }
  // The chunks stay whole while they are shared, so the copy needs no lock.
  std::int64_t at = partsbase;
  std::size_t done = 0;
  for (const auto &chunk : parts) {
    std::int64_t from = std::max(at, offset), to = std::min(at + static_cast<std::int64_t>(chunk->size()), until);
    if (to > from) {
      std::memcpy(buffer + done, chunk->data() + (from - at), static_cast<std::size_t>(to - from));
      done += static_cast<std::size_t>(to - from);
    }
    at += static_cast<std::int64_t>(chunk->size());
  }
  return static_cast<std::int64_t>(done);
}

// The scan's next bytes of a stream, kept for the workers once there is room.
std::int64_t streamread(BzipState &state, std::uint8_t *buffer, std::size_t count) {
  UnpackError failure;
  auto got = static_cast<std::int64_t>(wikifilefetch(*state.stream, buffer, count, failure));
  std::unique_lock<std::mutex> hold(state.work.lock);
  if (isfailure(failure)) {
    state.streamended = state.streamfailed = true;
    state.arrived.notify_all();
    return -1;
  }
  const std::int64_t limit =
      state.settings.keptlimit > 0 ? state.settings.keptlimit : keptperworker * static_cast<std::int64_t>(state.work.limit);
  state.work.roomwake.wait(hold, [&] {
    std::int64_t floor = keptfloor(state);
    while (!state.kept.empty() && state.keptbase + static_cast<std::int64_t>(state.kept.front()->size()) <= floor) {
      state.keptbase += static_cast<std::int64_t>(state.kept.front()->size());
      state.kept.pop_front();
    }
    return state.work.closing || state.draining || state.kept.empty() || state.keptend - state.keptbase + got <= limit;
  });
  if (state.work.closing) return -1;
  if (state.draining) {
    // Nothing of it is decompressed any more: it is only searched for a start.
    state.kept.clear();
    state.keptbase = state.keptend + got;
  } else if (got > 0) {
    state.kept.push_back(std::make_shared<const std::vector<std::uint8_t>>(buffer, buffer + got));
  }
  state.keptend += got;
  if (static_cast<std::size_t>(got) < count) {
    state.streamended = true;
    state.filesize = state.keptend;
  }
  state.arrived.notify_all();
  return got;
}

// The scan has ended (under the work's lock): the reader may go on, and the
// workers wait for no more of a stream's bytes than the scan has kept.
void scanended(BzipState &state) {
  if (state.stream && !state.streamended) state.streamended = state.streamfailed = true;
  state.arrived.notify_all();
  state.work.readerwake.notify_one();
}

// Finds the places that look like a stream start and makes jobs of them, a
// batch apart, staying a bounded number of jobs ahead of the reader.
void scanfile(BzipState &state) {
  std::string error;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> chunk(inputchunk);
  std::int64_t database = 0;   // file offset of data[0]
  std::int64_t batchstart = 0;  // the start of the last job put
  for (bool more = true; more && error.empty();) {
    std::int64_t got =
        state.stream ? streamread(state, chunk.data(), chunk.size())
                     : readupto(state.file, database + static_cast<std::int64_t>(data.size()), chunk.data(), chunk.size());
    if (got < 0) {
      std::lock_guard<std::mutex> hold(state.work.lock);
      if (state.work.closing) return;
      error = unreadable;
      break;
    }
    more = static_cast<std::size_t>(got) == chunk.size();
    data.insert(data.end(), chunk.begin(), chunk.begin() + got);
    std::vector<std::int64_t> found;
    std::size_t checked = data.size() >= streamstartlength ? data.size() - streamstartlength + 1 : 0;
    if (!more) checked = data.size();
    // Every start begins with "B".
    for (std::size_t p = 0; p < checked; ++p) {
      const void *b = std::memchr(data.data() + p, 'B', checked - p);
      if (!b) break;
      p = static_cast<std::size_t>(static_cast<const std::uint8_t *>(b) - data.data());
      std::int64_t at = database + static_cast<std::int64_t>(p);
      if (at > 0 && isstreamstart(data.data() + p, data.size() - p)) found.push_back(at);
    }
    std::int64_t falsestart = state.settings.falsestart;
    bool inchunk = falsestart > 0 && falsestart >= database && falsestart < database + static_cast<std::int64_t>(checked);
    if (inchunk) {
      auto place = std::lower_bound(found.begin(), found.end(), falsestart);
      if (place == found.end() || *place != falsestart) found.insert(place, falsestart);
    }
    {
      std::unique_lock<std::mutex> hold(state.work.lock);
      if (!found.empty()) state.laststart = found.back();
      for (std::int64_t at : found) {
        // The false start of a test is a job of its own, or it would test nothing.
        if (at - batchstart < batchlength && at != falsestart) continue;
        if (!state.work.queue.empty() && state.work.queue.back()->job.until == unknown)
          state.work.queue.back()->job.until = at;
        if (!workroom(state.work, hold)) return;
        BzipJob job;
        job.start = job.readfrom = at;
        workput(state.work, std::move(job));
        batchstart = at;
      }
    }
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(checked));
    database += static_cast<std::int64_t>(checked);
  }
  std::lock_guard<std::mutex> hold(state.work.lock);
  if (!state.work.queue.empty() && state.work.queue.back()->job.until == unknown)
    state.work.queue.back()->job.until = state.filesize;
  state.scandone = true;
  state.scanerror = error;
  scanended(state);
}

// Memory that cannot be had ends the scan with that error for the reader.
void scan(BzipState *state) {
  try {
    scanfile(*state);
  } catch (const std::bad_alloc &) {
    std::lock_guard<std::mutex> hold(state->work.lock);
    state->scandone = true;
    state->scanerror = nomemory;
    scanended(*state);
  }
}

// Hands a full piece to the job's reader; false when nobody will read it.
bool handover(BzipState &state, BzipItem &item, BzipPiece &piece, std::int64_t inputend, bool wait) {
  BzipJob &job = item.job;
  piece.inputend = inputend;
  std::unique_lock<std::mutex> hold(state.work.lock);
  if (wait) item.drained.wait(hold, [&] { return job.buffered < jobbuffer || item.cancelled; });
  if (item.cancelled) return false;
  job.buffered += piece.size;
  job.pieces.push_back(std::move(piece));
  state.work.readerwake.notify_one();
  hold.unlock();
  piece = BzipPiece{};
  piece.inputstart = inputend;
  return true;
}

// Decompresses from the job's start, stream after stream, until a stream ends
// at the file's end, or at or behind the next job's start right before
// something that looks like a stream start.
void decode(BzipState &state, BzipItem &item) {
  BzipJob &job = item.job;
  std::vector<std::uint8_t> in(inputchunk);
  std::int64_t inbase = job.start;  // file offset of in[0]
  std::size_t have = 0, at = 0;
  bool eof = false;
  std::string error;
  std::int64_t end = -1;
  bool trailing = false;
  // Keeps the bytes not yet decompressed and reads more behind them.
  auto more = [&]() -> bool {
    std::memmove(in.data(), in.data() + at, have - at);
    inbase += static_cast<std::int64_t>(at);
    have -= at;
    at = 0;
    bool ended = false;
    std::int64_t got =
        inputread(state, &item, inbase + static_cast<std::int64_t>(have), in.data() + have, in.size() - have, ended);
    if (got < 0) return false;
    eof = ended;
    have += static_cast<std::size_t>(got);
    return true;
  };
  auto cancelled = [&] {
    std::lock_guard<std::mutex> hold(state.work.lock);
    return item.cancelled;
  };

  BzipPiece piece;
  piece.inputstart = job.start;
  std::int64_t streams = 0;
  bz_stream stream{};
  bool live = false;
  while (error.empty()) {
    if (!live) {
      stream = bz_stream{};
      if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        error = nomemory;
        break;
      }
      live = true;
    }
    if (at == have && !eof) {
      if (cancelled()) break;
      if (!more()) {
        error = unreadable;
        break;
      }
    }
    if (!piece.bytes) piece.bytes = takebuffer(state);
    stream.next_in = reinterpret_cast<char *>(in.data() + at);
    stream.avail_in = static_cast<unsigned>(have - at);
    stream.next_out = reinterpret_cast<char *>(piece.bytes.get() + piece.size);
    stream.avail_out = static_cast<unsigned>(piecesize - piece.size);
    int rc = BZ2_bzDecompress(&stream);
    bool roomleft = stream.avail_out > 0;
    at = have - stream.avail_in;
    piece.size = piecesize - stream.avail_out;
    if (piece.size == piecesize && !handover(state, item, piece, inbase + static_cast<std::int64_t>(at), true)) break;
    if (rc == BZ_STREAM_END) {
      BZ2_bzDecompressEnd(&stream);
      live = false;
      ++streams;
      // A stream's bytes may come a few at a time.
      while (have - at < streamstartlength && !eof && error.empty())
        if (!more()) error = unreadable;
      if (!error.empty()) break;
      std::int64_t here = inbase + static_cast<std::int64_t>(at);
      if (at == have && eof) {
        end = here;
        break;
      }
      if (!beginslikebzip2(in.data() + at, have - at)) {
        end = here;
        trailing = true;
        break;
      }
      std::int64_t until;
      {
        std::lock_guard<std::mutex> hold(state.work.lock);
        until = job.until;
      }
      if (until != unknown && here >= until && isstreamstart(in.data() + at, have - at)) {
        end = here;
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
  if (piece.size > 0) handover(state, item, piece, inbase + static_cast<std::int64_t>(at), false);
  std::lock_guard<std::mutex> hold(state.work.lock);
  if (piece.bytes) state.spares.push_back(std::move(piece.bytes));
  job.finished = true;
  job.end = end;
  job.trailing = trailing;
  job.streams = streams;
  job.error = error;
}

void work(BzipState &state, BzipItem &item) {
  try {
    decode(state, item);
  } catch (const std::bad_alloc &) {
    std::lock_guard<std::mutex> hold(state.work.lock);
    item.job.finished = true;
    item.job.error = nomemory;
  }
}

// Moves the next piece of the file's bytes into current; false at the end or
// when error tells what went wrong.
bool takepiece(BzipState &state, BzipError &error) {
  auto fail = [&](const std::string &what) {
    error.what = what;
    error.unreadable = what == unreadable;
    error.nomemory = what == nomemory;
    return false;
  };
  OrderedWork<BzipJob> &work = state.work;
  std::unique_lock<std::mutex> hold(work.lock);
  if (state.current.bytes) state.spares.push_back(std::move(state.current.bytes));
  state.current = BzipPiece{};
  state.currentat = 0;
  for (;;) {
    if (state.ended) return false;
    if (work.closing) return fail("cancelled");
    // A job that begins before the stream the reader is in has ended began
    // inside that stream: dropped, or begun again where that stream ended
    // when it reaches beyond.
    bool givenup = false;
    while (!work.queue.empty() && work.queue.front()->job.start < state.expected) {
      const BzipJob &front = work.queue.front()->job;
      givenup = true;
      if (front.until != unknown && front.until <= state.expected) {
        workpop(work);
        continue;
      }
      BzipJob again;
      again.start = again.readfrom = state.expected;
      again.until = front.until;
      workredo(work, std::move(again));
    }
    // A worker of a job given up may wait for bytes that never come.
    if (givenup && state.stream) state.arrived.notify_all();
    if (work.queue.empty()) {
      if (state.scandone) return fail(state.scanerror.empty() ? "bzip2 data damaged" : state.scanerror);
      work.readerwake.wait(hold);
      continue;
    }
    BzipItem &item = *work.queue.front();
    BzipJob &job = item.job;
    if (job.start != state.expected) return fail("bzip2 data damaged");
    if (!job.pieces.empty()) {
      state.current = std::move(job.pieces.front());
      job.pieces.pop_front();
      job.buffered -= state.current.size;
      item.drained.notify_one();
      return true;
    }
    if (!job.finished) {
      work.readerwake.wait(hold);
      continue;
    }
    // A worker that could not have a stream's bytes tells why the scan ended.
    if (!job.error.empty()) return fail(job.error == unreadable && !state.scanerror.empty() ? state.scanerror : job.error);
    state.streams += job.streams;
    std::int64_t end = job.end;
    bool trailing = job.trailing;
    workpop(work);
    state.expected = end;
    state.ended = end >= state.filesize;
    if (!trailing) continue;
    // Bytes that are no bzip2 data end it only when no stream start follows
    // them: else they are damage in the middle.
    state.draining = true;
    work.roomwake.notify_one();
    for (;;) {
      while (!work.queue.empty() && work.queue.front()->job.start < end) workpop(work);
      if (state.stream) state.arrived.notify_all();
      if (!work.queue.empty() || state.laststart > end || !state.scanerror.empty())
        return fail(state.scanerror.empty() ? "bzip2 data damaged" : state.scanerror);
      if (work.closing) return fail("cancelled");
      if (state.scandone) break;
      work.readerwake.wait(hold);
    }
    state.trailing = true;
    state.ended = true;
    return false;
  }
}

int startworkers(BzipState &state, ThreadBudget *budget, int want) {
  BzipState *s = &state;
  return workstart(state.work, budget, want, [s](BzipItem &item) { work(*s, item); });
}

}  // namespace

bool hasstreamstart(const std::uint8_t *bytes, std::size_t count) {
  for (std::size_t p = 0; p < count; ++p) {
    const void *b = std::memchr(bytes + p, 'B', count - p);
    if (!b) return false;
    p = static_cast<std::size_t>(static_cast<const std::uint8_t *>(b) - bytes);
    if (isstreamstart(bytes + p, count - p)) return true;
  }
  return false;
}

namespace {

void setlimit(BzipState &state) {
  std::lock_guard<std::mutex> hold(state.work.lock);
  state.work.limit = static_cast<std::size_t>(state.workers) * jobsperworker + 2;
}

BzipState *bzipstart(BzipState *state, const BzipSettings &settings, ThreadBudget *budget) {
  // Workers a test asks for are its own business, outside the budget.
  int workers = settings.workers;
  if (workers > 0) budget = nullptr;
  state->budget = budget;
  // Beyond what the budget gives, the decoders may have the feeders' slot
  // that no cutter takes when the split leaves no parsers.
  int beyond = 0;
  if (workers <= 0 && budget) {
    PackedSplit split = packedsplit(budget->processors);
    budgetkeep(*budget, split.converters);
    workers = split.decoders;
    beyond = split.parsers == 0 ? 1 : 0;
  } else if (workers <= 0) {
    workers = usableprocessors() - 1;
  }
  workers = std::clamp(workers, 1, workerlimit);
  state->workers = workers;
  setlimit(*state);
  {
    std::lock_guard<std::mutex> hold(state->work.lock);
    workput(state->work, BzipJob{});
  }
  // The system may give fewer threads than asked for: the scan and one worker
  // are enough, and without them the caller decompresses on its own thread.
  // A budget with nothing left still gets the one worker decompressing needs.
  int started = startworkers(*state, budget, workers);
  if (started == 0) {
    started = startworkers(*state, nullptr, 1);
  } else if (started < workers && beyond > 0 && feedertake(*budget)) {
    // The slot counts as a feeder's, so that no later feeder takes it too.
    state->beyondfeeder = startworkers(*state, nullptr, 1) == 1;
    if (state->beyondfeeder) ++started;
    else feedergive(*budget);
  }
  state->workers = std::max(started, 1);
  setlimit(*state);
  try {
    if (started > 0) state->scanner = std::thread(scan, state);
  } catch (const std::system_error &) {
  }
  // The scan is a feeder: the stages that come later see it taken.
  if (state->scanner.joinable() && budget) feedertake(*budget);
  if (!state->scanner.joinable()) bzipclose(state);
  return state;
}

}  // namespace

BzipState *bzipopen(const BzipSettings &settings, const std::string &name, std::int64_t filesize,
                    ThreadBudget *budget) {
  auto *state = new BzipState;
  state->settings = settings;
  state->filesize = filesize;
  if (!openread(state->file, name)) {
    delete state;
    return nullptr;
  }
  return bzipstart(state, settings, budget);
}

BzipState *bzipopenstream(const BzipSettings &settings, WikiFile &file, ThreadBudget *budget) {
  auto *state = new BzipState;
  state->settings = settings;
  state->filesize = endless;
  state->stream = &file;
  return bzipstart(state, settings, budget);
}

void bzipwiden(BzipState &state) {
  if (!state.budget) return;
  int more = std::min(threadsleft(*state.budget), workerlimit - state.workers);
  if (more > 0) state.workers += startworkers(state, state.budget, more);
  setlimit(state);
}

bool bziptrailing(BzipState &state) {
  std::lock_guard<std::mutex> hold(state.work.lock);
  return state.trailing;
}

std::size_t bzipread(BzipState &state, std::uint8_t *buffer, std::size_t count, std::int64_t &consumed,
                     BzipError &error) {
  std::size_t done = 0;
  while (done < count) {
    BzipPiece &current = state.current;
    if (state.currentat < current.size) {
      std::size_t n = std::min(count - done, current.size - state.currentat);
      std::memcpy(buffer + done, current.bytes.get() + state.currentat, n);
      state.currentat += n;
      done += n;
      // bzip2 takes a whole block in before it gives any of it out, so the
      // offsets step; inside a piece they are spread over its bytes.
      consumed = current.inputstart +
                 static_cast<std::int64_t>(static_cast<long double>(current.inputend - current.inputstart) *
                                           static_cast<long double>(state.currentat) /
                                           static_cast<long double>(current.size));
      continue;
    }
    if (!takepiece(state, error)) break;
  }
  return done;
}

std::int64_t bzipstreams(BzipState &state) {
  std::lock_guard<std::mutex> hold(state.work.lock);
  return state.streams;
}

void bzipcancel(BzipState &state) {
  workcancel(state.work);
  std::lock_guard<std::mutex> hold(state.work.lock);
  state.arrived.notify_all();
}

void bzipclose(BzipState *&state) {
  if (!state) return;
  bzipcancel(*state);
  workjoin(state->work);
  if (state->scanner.joinable()) {
    state->scanner.join();
    if (state->budget) feedergive(*state->budget);
  }
  if (state->beyondfeeder) feedergive(*state->budget);
  if (!state->stream) closefile(state->file);
  delete state;
  state = nullptr;
}
