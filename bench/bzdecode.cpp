// libbz2 alone on a multistream file: every stream decoded on N threads, the
// output thrown away.  The benchmark sets the converter's time beside it, so
// the gap to lbzip2 splits into what libbz2's decoder costs and what the
// converter adds.
//
//   lexiform-bzdecode FILE N
#include <bzlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// "BZh", the block-size digit, and the magic of a first block or of an empty stream.
bool isstreamstart(const std::uint8_t *p, std::size_t count) {
  static const std::uint8_t block[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static const std::uint8_t empty[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  if (count < 10 || p[0] != 'B' || p[1] != 'Z' || p[2] != 'h' || p[3] < '1' || p[3] > '9') return false;
  return std::memcmp(p + 4, block, 6) == 0 || std::memcmp(p + 4, empty, 6) == 0;
}

// Decodes the stream at from; false when it is no whole stream.
bool decodestream(const std::uint8_t *from, std::size_t count, std::vector<char> &out) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
  stream.next_in = const_cast<char *>(reinterpret_cast<const char *>(from));
  stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30));
  int rc = BZ_OK;
  while (rc == BZ_OK) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<unsigned>(out.size());
    rc = BZ2_bzDecompress(&stream);
  }
  BZ2_bzDecompressEnd(&stream);
  return rc == BZ_STREAM_END;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lexiform-bzdecode FILE THREADS\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
    std::perror(argv[1]);
    return 1;
  }
  auto size = static_cast<std::size_t>(st.st_size);
  void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  const auto *bytes = static_cast<const std::uint8_t *>(mapped);
  std::vector<std::size_t> starts;
  for (const std::uint8_t *p = bytes, *end = bytes + size;
       (p = static_cast<const std::uint8_t *>(std::memchr(p, 'B', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
    if (isstreamstart(p, static_cast<std::size_t>(end - p))) starts.push_back(static_cast<std::size_t>(p - bytes));
  int threads = std::max(1, std::atoi(argv[2]));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      std::vector<char> out(1 << 20);
      for (std::size_t i; (i = next.fetch_add(1)) < starts.size();) {
        // A place inside a stream that merely looks like a start would fail
        // here; the benchmark's dumps, made by bzip2, have none.
        if (!decodestream(bytes + starts[i], size - starts[i], out)) failed = true;
      }
    });
  for (std::thread &t : pool) t.join();
  if (failed) {
    std::fprintf(stderr, "lexiform-bzdecode: %s: damaged bzip2 data\n", argv[1]);
    return 1;
  }
  return 0;
}
