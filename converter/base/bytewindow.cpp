#include "converter/base/bytewindow.h"

void spanwindow(ByteWindow &w, std::span<const std::uint8_t> bytes) {
  auto size = static_cast<std::int64_t>(bytes.size());
  w.buffer.assign(bytes.size() + 1 + windowtail, 0);
  std::copy(bytes.begin(), bytes.end(), w.buffer.begin() + 1);
  w.base = 0;
  w.length = size;
  w.filled = size;
  w.position = 1;
  w.size = size;
  w.reload = nullptr;
}
