// The plainest single pass over a dump: blocks of the window's size, every
// byte through a 256-entry class table, counting the bytes the converter
// treats as special.  Its time on a file is what "the limit" means in the
// benchmark.
//
//   lexiform-limit FILE
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "converter/dump/window.h"

namespace {

std::array<std::uint8_t, 256> specialbytes() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char b : {'\'', ',', '(', ')', '\\', '<', '>', '#', '&', '{', '}', '[', ']', ' ', '_', '\n', ';', '"'})
    table[b] = 1;
  // Lead and continuation bytes of UTF-8 go through the code-point mapping.
  for (int b = 0x80; b <= 0xFF; ++b) table[static_cast<std::size_t>(b)] = 1;
  return table;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lexiform-limit FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const std::array<std::uint8_t, 256> table = specialbytes();
  std::vector<std::uint8_t> block(static_cast<std::size_t>(windowlength));
  std::uint64_t special = 0, total = 0;
  for (;;) {
    ssize_t got = read(fd, block.data(), block.size());
    if (got < 0) {
      std::perror(argv[1]);
      return 1;
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) special += table[block[static_cast<std::size_t>(i)]];
    total += static_cast<std::uint64_t>(got);
  }
  close(fd);
  std::printf("%llu special bytes of %llu\n", static_cast<unsigned long long>(special),
              static_cast<unsigned long long>(total));
  return 0;
}
