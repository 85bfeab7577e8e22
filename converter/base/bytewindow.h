// The bytes a scan reads, through one small interface: a window over a
// longer stream that a refill moves on (the dump's window), or a span in
// memory that holds all of its bytes (a text on its own, for the text
// converter's tests and fuzzing).  It is the only code that indexes its
// buffer; scans use the accessors below.
//
// Layout of the window's bytes: position 0 holds the byte just before
// position 1 (so looking one behind works right after a refill), positions
// 1..filled hold the stream's bytes, and a zeroed tail follows them, so fixed
// look-aheads need no bounds test and never see stale bytes of an earlier
// fill.  They lie in the buffer from bytes on: its start, or further in where
// a refill put the kept bytes in front of bytes read ahead there.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "converter/base/tuning.h"

// A refill is due when the current byte comes this close to the window's end;
// every fixed look-ahead of the scanners fits inside it.
constexpr std::int64_t refillmargin = 50;
// Zero bytes after the valid ones.  Positions run at most a few dozen bytes
// past the stream's end before an end test stops the scan, so this is ample.
constexpr std::int64_t windowtail = 4096;

struct ByteWindow {
  std::vector<std::uint8_t> buffer;
  std::uint8_t *bytes = nullptr;  // position 0, inside the buffer
  std::int64_t base = 0;      // stream offset of the byte at position 1
  std::int64_t length = 0;    // positions 1..length are the window
  std::int64_t filled = 0;    // valid bytes in the buffer, at least length
  std::int64_t position = 1;  // the current byte
  std::int64_t size = 0;      // the stream's size
  // The knobs it reads (bytewise; a dump's window its length too): the run's
  // from its setup on, the defaults for a span.
  const Tuning *tuning = &defaulttuning;
  // Reloads the window so that it begins at the current byte; a span holds
  // its whole stream and has none.
  void (*reload)(ByteWindow &) = nullptr;
};

// A window over bytes in memory, all of them in reach at once.
void spanwindow(ByteWindow &w, std::span<const std::uint8_t> bytes);
// The same over a buffer already laid out as a window's: the byte before the
// size bytes, the bytes, a zeroed tail of windowtail.  The buffers are
// swapped, so laid gets the window's old one to reuse.
void spanadopt(ByteWindow &w, std::vector<std::uint8_t> &laid, std::int64_t size);
// Gives the adopted buffer back to laid (and laid's to the window).
void spanreturn(ByteWindow &w, std::vector<std::uint8_t> &laid);

inline void windowrefill(ByteWindow &w) {
  if (w.reload) w.reload(w);
}

// Reloads the window from the current byte when it has come within the margin
// of the window's end and the stream goes on.
inline void refillcheck(ByteWindow &w) {
  if (w.position <= w.length - refillmargin || w.base + w.length >= w.size) return;
  windowrefill(w);
}
// Makes sure the byte k places ahead is in the buffer (for runs that may be
// longer than the margin); reloads from the current byte if it is not.
inline void windowreach(ByteWindow &w, std::int64_t k) {
  if (w.position + k <= w.filled || w.base + w.filled >= w.size) return;
  windowrefill(w);
}

// True when the current byte is the stream's last byte or lies beyond it.
inline bool isatend(const ByteWindow &w) { return w.base + w.position >= w.size; }
// True when the position has reached the window's length.
inline bool isexhausted(const ByteWindow &w) { return w.position >= w.length; }
// The current byte; 0 past the stream's end.
inline std::uint8_t cur(const ByteWindow &w) { return w.bytes[w.position]; }
// The byte k places ahead, valid up to the margin after a refill check; 0 past the stream's end.
inline std::uint8_t ahead(const ByteWindow &w, std::int64_t k) {
  assert(w.position + k < w.filled + windowtail);
  return w.bytes[w.position + k];
}
// The byte just before the current one, also at position 1.
inline std::uint8_t behind(const ByteWindow &w) { return w.bytes[w.position - 1]; }
inline void advance(ByteWindow &w, std::int64_t n) { w.position += n; }
// The stream offset of the current byte.
inline std::int64_t offsetnow(const ByteWindow &w) { return w.base + w.position - 1; }

// How many bytes from the current one on a scan may take one by one without a
// refill check and without an end test: none of them needs a refill and none
// is the stream's last byte.  Their look-ahead is as valid as after a refill check.
inline std::int64_t steadybytes(const ByteWindow &w) {
  if (w.tuning->bytewise) return 0;
  std::int64_t last = w.size - w.base - 1;  // the position just before the stream's last byte
  if (w.base + w.length < w.size) last = std::min(last, w.length - refillmargin);
  return last >= w.position ? last - w.position + 1 : 0;
}
// The current byte and those after it, for a scan over steadybytes() of them.
inline const std::uint8_t *here(const ByteWindow &w) { return w.bytes + w.position; }
