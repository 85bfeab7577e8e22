/*
 * Lays a text in memory out as a window whose length equals its size, so refill checks return
 * early.
 */
#include "converter/base/bytewindow.h"

void spanwindow(ByteWindow &w, std::span<const std::uint8_t> bytes) {
  // Three bytes make 4100: a zero at position 0, the text at 1 to 3, then the tail.
  std::vector<std::uint8_t> laid(bytes.size() + 1 + windowtail, 0);
  std::copy(bytes.begin(), bytes.end(), laid.begin() + 1);
  spanadopt(w, laid, static_cast<std::int64_t>(bytes.size()));
}

void spanadopt(ByteWindow &w, std::vector<std::uint8_t> &laid, std::int64_t size) {
  w.buffer.swap(laid);
  w.bytes = w.buffer.data();
  w.base = 0;
  w.length = size;
  w.filled = size;
  w.position = 1;
  w.size = size;
  w.reload = nullptr;
}

void spanreturn(ByteWindow &w, std::vector<std::uint8_t> &laid) {
  w.buffer.swap(laid);
  // The swap exchanged the storage, so the pointer must follow it.
  w.bytes = w.buffer.data();
}
