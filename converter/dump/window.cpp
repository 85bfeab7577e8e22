#include "converter/dump/window.h"

#include <algorithm>
#include <cstring>

namespace {

// Room in front of the bytes read ahead for those a refill keeps: a text the
// window ends in is kept whole, and most texts are shorter than this.
constexpr std::int64_t keeproom = std::int64_t{1} << 20;

std::int64_t carried(const DumpWindow &window) {
  return static_cast<std::int64_t>(window.carry.size() - window.carryat);
}

// Reads until the buffer holds want valid bytes or the dump has none left,
// then zeroes the tail.  A file that ends early is a read failure; a stream
// (decompressed or re-encoded input) learns its size only here, at its end.
// Input that cannot be used ends the stream where it failed.
void fillto(DumpWindow &window, std::int64_t want) {
  DumpSource &source = window.source;
  std::uint8_t *data = window.bytes + 1;
  while (window.filled < want) {
    // The bytes read ahead past the last window come first.
    if (carried(window) > 0) {
      std::int64_t n = std::min(carried(window), want - window.filled);
      std::memcpy(data + window.filled, window.carry.data() + window.carryat, static_cast<std::size_t>(n));
      window.carryat += static_cast<std::size_t>(n);
      window.filled += n;
      continue;
    }
    std::size_t got = sourceread(source, data + window.filled, static_cast<std::size_t>(want - window.filled));
    if (isfailure(source.error)) {
      window.filled += static_cast<std::int64_t>(got);
      window.size = window.base + window.filled;
      window.length = std::min(window.length, window.size - window.base);
      break;
    }
    if (got == 0) {
      if (source.streamed) {
        window.size = window.base + window.filled;
        window.length = std::min(window.length, window.size - window.base);
      } else {
        source.failed = true;
      }
      break;
    }
    window.filled += static_cast<std::int64_t>(got);
  }
  if (carried(window) == 0) {
    window.carry.clear();
    window.carryat = 0;
  }
  // After a failed read the window still reaches to want: none of its bytes
  // may show what an earlier fill left there.
  std::int64_t unread = std::max(want - window.filled, std::int64_t{0});
  std::memset(data + window.filled, 0, static_cast<std::size_t>(unread + windowtail));
}

// What the window holds from the current byte on.
std::int64_t keptbytes(const DumpWindow &window) { return std::max(window.filled - window.position + 1, std::int64_t{0}); }

// Moves the bytes from the current one on to the window's start.
void shift(DumpWindow &window) {
  window.bytes[0] = behind(window);
  std::int64_t keep = keptbytes(window);
  if (keep > 0) std::memmove(window.bytes + 1, here(window), static_cast<std::size_t>(keep));
  window.base += window.position - 1;
  window.filled = keep;
  window.length = std::min(window.tuning->span, window.size - window.base);
  window.position = 1;
}

// The window's buffers: room for the kept bytes in front, then the window.
std::size_t buffercapacity(const DumpWindow &window) {
  return static_cast<std::size_t>(keeproom + std::max(window.tuning->span, probelength) + 1 + windowtail);
}

// Has the feeder read the bytes the next refill needs beyond those in hand,
// as if it kept none, into the spare buffer behind the room for those it keeps.
void order(DumpWindow &window) {
  std::int64_t next = window.base + window.filled + carried(window);
  std::int64_t want = std::min(window.tuning->span - carried(window), window.size - next);
  if (!window.readingahead || window.ordered || want <= 0) return;
  if (window.spare.size() < buffercapacity(window)) window.spare.resize(buffercapacity(window));
  window.ordered = sourceorder(window.source, window.spare.data() + keeproom + 1, static_cast<std::size_t>(want));
}

// The bytes ordered become the window, with the kept ones and those carried
// put in front of them; what lies beyond the window's length is carried on.
void swapin(DumpWindow &window) {
  auto got = static_cast<std::int64_t>(sourcetake(window.source));
  window.ordered = false;
  std::int64_t keep = keptbytes(window), rest = carried(window);
  std::uint8_t *at = window.spare.data() + keeproom - rest - keep;
  at[0] = behind(window);
  if (keep > 0) std::memcpy(at + 1, here(window), static_cast<std::size_t>(keep));
  if (rest > 0) std::memcpy(at + 1 + keep, window.carry.data() + window.carryat, static_cast<std::size_t>(rest));
  window.carry.clear();
  window.carryat = 0;
  window.buffer.swap(window.spare);
  window.bytes = at;
  window.base += window.position - 1;
  window.position = 1;
  window.filled = keep + rest + got;
  window.length = std::min(window.tuning->span, window.size - window.base);
  // As in place, every byte kept stays, even past the length (the probe's).
  std::int64_t valid = std::max(keep, window.length);
  if (window.filled > valid) {
    window.carry.assign(at + 1 + valid, at + 1 + window.filled);
    window.filled = valid;
  }
}

void dumprefill(ByteWindow &bytes) {
  auto &window = static_cast<DumpWindow &>(bytes);
  Console &console = *window.source.console;
  if (!window.quiet) constatus(console, "reading data... ");
  if (window.ordered && keptbytes(window) + carried(window) <= keeproom) {
    swapin(window);
  } else {
    if (window.ordered) {
      // More is kept than the room holds: the bytes read ahead are carried.
      auto got = static_cast<std::ptrdiff_t>(sourcetake(window.source));
      window.ordered = false;
      const std::uint8_t *read = window.spare.data() + keeproom + 1;
      window.carry.insert(window.carry.end(), read, read + got);
    }
    shift(window);
  }
  if (!window.quiet) constatusmore(console, std::to_string(window.length) + " bytes" + std::string(41, ' '));
  fillto(window, window.length);
  order(window);
}

}  // namespace

bool windowsetup(DumpWindow &window, const Tuning &tuning) {
  DumpSource &source = window.source;
  window.tuning = &tuning;
  if (!window.quiet) constatus(*source.console, "finding start of data...");
  window.buffer.assign(buffercapacity(window), 0);
  window.bytes = window.buffer.data();
  window.readingahead = false;
  window.ordered = false;
  window.carry.clear();
  window.carryat = 0;
  window.base = 0;
  window.filled = 0;
  window.size = source.size;
  fillto(window, std::min(probelength, window.size));
  if (isfailure(source.error)) return false;
  // The short probe of a small dump is no failure.
  source.failed = false;
  std::int64_t found = 0;
  for (std::int64_t p = 1; p + 5 <= window.filled; ++p) {
    if (std::memcmp(window.bytes + p, "INSERT", 6) == 0) {
      found = p;
      break;
    }
  }
  if (found == 0) {
    sourcedamagecheck(source);
    return false;
  }
  // The window begins right behind the "I".
  window.position = found + 1;
  shift(window);
  fillto(window, window.length);
  window.reload = dumprefill;
  return true;
}


void windowreadahead(DumpWindow &window, ThreadBudget *budget) {
  window.readingahead = unpackreadahead(window.source.unpack, budget);
  order(window);
}

std::int64_t windowbytesread(const DumpWindow &window) {
  return sourceconsumed(window.source, window.base + window.position);
}

std::int32_t windowpercent(const DumpWindow &window) {
  if (window.source.streamed) return sourcepercent(window.source, window.base + window.position);
  return percentof(static_cast<long double>(window.base + window.position), static_cast<long double>(window.size));
}
