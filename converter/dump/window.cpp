#include "converter/dump/window.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads until the buffer holds want valid bytes or the dump has none left,
// then zeroes the tail.  A file that ends early is a read failure; a stream
// (decompressed or re-encoded input) learns its size only here, at its end.
// Input that cannot be used ends the stream where it failed.
void fillto(DumpWindow &window, std::int64_t want) {
  DumpSource &source = window.source;
  std::uint8_t *data = window.buffer.data() + 1;
  while (window.filled < want) {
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
  // After a failed read the window still reaches to want: none of its bytes
  // may show what an earlier fill left there.
  std::int64_t unread = std::max(want - window.filled, std::int64_t{0});
  std::memset(data + window.filled, 0, static_cast<std::size_t>(unread + windowtail));
}

// Moves the bytes from the current one on to the window's start.
void shift(DumpWindow &window) {
  window.buffer[0] = behind(window);
  std::int64_t keep = window.filled - window.position + 1;
  if (keep > 0) {
    std::memmove(window.buffer.data() + 1, window.buffer.data() + window.position, static_cast<std::size_t>(keep));
  } else {
    keep = 0;
  }
  window.base += window.position - 1;
  window.filled = keep;
  window.length = std::min(window.tuning->span, window.size - window.base);
  window.position = 1;
}

void dumprefill(ByteWindow &bytes) {
  auto &window = static_cast<DumpWindow &>(bytes);
  Console &console = *window.source.console;
  if (!window.quiet) constatus(console, "reading data... ");
  shift(window);
  if (!window.quiet) constatusmore(console, std::to_string(window.length) + " bytes" + std::string(41, ' '));
  fillto(window, window.length);
}

}  // namespace

bool windowsetup(DumpWindow &window, const Tuning &tuning) {
  DumpSource &source = window.source;
  window.tuning = &tuning;
  if (!window.quiet) constatus(*source.console, "finding start of data...");
  std::int64_t capacity = std::max(tuning.span, probelength) + 1 + windowtail;
  window.buffer.assign(static_cast<std::size_t>(capacity), 0);
  window.base = 0;
  window.filled = 0;
  window.size = source.size;
  fillto(window, std::min(probelength, window.size));
  if (isfailure(source.error)) return false;
  // The short probe of a small dump is no failure.
  source.failed = false;
  std::int64_t found = 0;
  for (std::int64_t p = 1; p + 5 <= window.filled; ++p) {
    if (std::memcmp(window.buffer.data() + p, "INSERT", 6) == 0) {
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


std::int64_t windowbytesread(const DumpWindow &window) {
  return sourceconsumed(window.source, window.base + window.position);
}

std::int32_t windowpercent(const DumpWindow &window) {
  if (window.source.streamed) return sourcepercent(window.source, window.base + window.position);
  return percentof(static_cast<long double>(window.base + window.position), static_cast<long double>(window.size));
}
