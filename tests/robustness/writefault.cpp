// A library preloaded into the converter that makes writes to one kind of
// file fail, as a disk that is full for a moment makes them fail.  The test
// sets it up through the environment:
//   LEXIFORM_FAULT_SUFFIX  the end of the names of the files it acts on; several
//                          endings are separated by "|"
//   LEXIFORM_FAULT_FROM    the first write call on such a file that fails (1-based)
//   LEXIFORM_FAULT_COUNT   how many calls fail one after the other (1 if unset)
//   LEXIFORM_FAULT_SHORT   if set, the first failing call writes half its bytes
//                          and reports that, as a disk that fills up does
//   LEXIFORM_FAULT_READS   if set, reads fail instead (EIO), as a bad disk's do
// Every other call goes to the C library unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct Plan {
  const char *suffix = nullptr;
  long from = 0;
  long count = 1;
  bool shortfirst = false;
  bool reads = false;
};

const Plan &plan() {
  static const Plan p = [] {
    Plan made;
    made.suffix = std::getenv("LEXIFORM_FAULT_SUFFIX");
    if (const char *from = std::getenv("LEXIFORM_FAULT_FROM")) made.from = std::atol(from);
    if (const char *count = std::getenv("LEXIFORM_FAULT_COUNT")) made.count = std::atol(count);
    made.shortfirst = std::getenv("LEXIFORM_FAULT_SHORT") != nullptr;
    made.reads = std::getenv("LEXIFORM_FAULT_READS") != nullptr;
    return made;
  }();
  return p;
}

std::atomic<long> calls{0};

bool isplanned(int fd) {
  const Plan &p = plan();
  if (!p.suffix || p.from <= 0) return false;
  char link[64], name[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = ::readlink(link, name, sizeof name);
  if (length <= 0) return false;
  std::string_view path(name, static_cast<std::size_t>(length)), endings(p.suffix);
  for (;;) {
    std::size_t bar = endings.find('|');
    if (path.ends_with(endings.substr(0, bar))) return true;
    if (bar == std::string_view::npos) return false;
    endings.remove_prefix(bar + 1);
  }
}

// How a call on fd goes: -1 it fails, 1 it writes half, 0 it is passed on.
int fate(int fd, bool read = false) {
  const Plan &p = plan();
  if (read != p.reads || !isplanned(fd)) return 0;
  long call = ++calls;
  if (call < p.from || call >= p.from + p.count) return 0;
  return call == p.from && p.shortfirst ? 1 : -1;
}

template <typename F>
F next(const char *name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using WriteFn = ssize_t (*)(int, const void *, size_t);
using PwriteFn = ssize_t (*)(int, const void *, size_t, off_t);

ssize_t positioned(int fd, const void *buffer, size_t count, off_t offset) {
  static PwriteFn real = next<PwriteFn>("pwrite");
  int f = fate(fd);
  if (f < 0) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buffer, f > 0 ? count / 2 : count, offset);
}

}  // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count) {
  static WriteFn real = next<WriteFn>("write");
  int f = fate(fd);
  if (f < 0) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buffer, f > 0 ? count / 2 : count);
}

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
  return positioned(fd, buffer, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void *buffer, size_t count, off_t offset) {
  return positioned(fd, buffer, count, offset);
}

using ReadFn = ssize_t (*)(int, void *, size_t);
using PreadFn = ssize_t (*)(int, void *, size_t, off_t);

extern "C" ssize_t read(int fd, void *buffer, size_t count) {
  static ReadFn real = next<ReadFn>("read");
  if (fate(fd, true) < 0) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, count);
}

namespace {

ssize_t positionedread(int fd, void *buffer, size_t count, off_t offset) {
  static PreadFn real = next<PreadFn>("pread");
  if (fate(fd, true) < 0) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
  return positionedread(fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void *buffer, size_t count, off_t offset) {
  return positionedread(fd, buffer, count, offset);
}
