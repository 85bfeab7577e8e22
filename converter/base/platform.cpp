#include "converter/base/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

// The Windows side is in platform_windows.cpp.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool isopen(const RawFile &file) { return file.fd >= 0; }

namespace {

// Opens without waiting for the other end of a FIFO, then reads and writes
// as usual: waiting is for the data, never for the open.
int opennow(const std::string &name, int flags, struct stat &st) {
  int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  int now = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A file emptied is marked by ext4 (auto_da_alloc) to send all its data to
// the disk when it is closed, taken for a file rewritten in place that an
// application expects to survive a crash; for a temporary file of 250 MB that
// is 60 ms at the end of the run, waiting on the disk.  Any description of
// the file closed clears the mark, so one is opened and closed at once.  A
// file that is empty already is left alone, since emptying it marks it too.
bool emptyfile(int fd) {
  if (::ftruncate(fd, 0) != 0) return false;
  int again = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (again >= 0) ::close(again);
  return true;
}

}  // namespace

bool openread(RawFile &file, const std::string &name) {
  struct stat st {};
  file.fd = opennow(name, O_RDONLY, st);
  // A directory opens on POSIX but is no dump.
  if (file.fd >= 0 && S_ISDIR(st.st_mode)) closefile(file);
  return file.fd >= 0;
}

bool openwrite(RawFile &file, const std::string &name) {
  struct stat st {};
  file.fd = opennow(name, O_WRONLY | O_CREAT | O_TRUNC, st);
  return file.fd >= 0;
}

bool openowned(RawFile &file, const std::string &name, bool &busy) {
  busy = false;
  for (;;) {
    struct stat st {};
    // Created if need be, never emptied before the lock is held.
    int fd = opennow(name, O_RDWR | O_CREAT, st);
    if (fd < 0) return false;
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      errno = EINVAL;
      return false;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      busy = true;
      return false;
    }
    // The lock holds the file the name leads to: one that was put in its
    // place meanwhile is taken anew.
    struct stat named {};
    if (::stat(name.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
      if (named.st_size != 0 && !emptyfile(fd)) {
        int error = errno;
        ::close(fd);
        errno = error;
        return false;
      }
      file.fd = fd;
      return true;
    }
    ::close(fd);
  }
}

bool openinput(RawFile &file) {
  // A copy of the descriptor, so that closing it leaves standard input alone.
  file.fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  return file.fd >= 0;
}

bool readregular(const std::string &name, std::vector<std::uint8_t> &bytes) {
  bytes.clear();
  RawFile file;
  struct stat st {};
  file.fd = opennow(name, O_RDONLY, st);
  if (file.fd < 0) return false;
  bool ok = S_ISREG(st.st_mode);
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::int64_t got = readfull(file, bytes.data(), bytes.size());
    ok = got >= 0;
    bytes.resize(ok ? static_cast<std::size_t>(got) : 0);
  }
  closefile(file);
  return ok;
}

bool closefile(RawFile &file) {
  if (file.fd < 0) return true;
  int rc = ::close(file.fd);
  file.fd = -1;
  return rc == 0;
}

bool writeskept(RawFile &file) {
  int copy = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  return copy < 0 || ::close(copy) == 0;
}

std::int64_t readfull(RawFile &file, void *buffer, std::size_t count) {
  auto *out = static_cast<char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    std::size_t want = count - done;
    if (want > (1u << 30)) want = 1u << 30;
    ssize_t got = ::read(file.fd, out + done, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

bool writefull(RawFile &file, const void *buffer, std::size_t count) {
  const auto *in = static_cast<const char *>(buffer);
  while (count > 0) {
    std::size_t want = count > (1u << 30) ? (1u << 30) : count;
    ssize_t put = ::write(file.fd, in, want);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    in += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

std::size_t writeat(RawFile &file, std::int64_t offset, const void *buffer, std::size_t count) {
  const auto *in = static_cast<const char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    std::size_t want = std::min<std::size_t>(count - done, 1u << 30);
    ssize_t put = ::pwrite(file.fd, in + done, want, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  return done;
}

bool seekto(RawFile &file, std::int64_t offset) {
  return ::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool readat(RawFile &file, std::int64_t offset, void *buffer, std::size_t count) {
  auto *out = static_cast<char *>(buffer);
  while (count > 0) {
    ssize_t got = ::pread(file.fd, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

std::int64_t readupto(RawFile &file, std::int64_t offset, void *buffer, std::size_t count) {
  auto *out = static_cast<char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(file.fd, out + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t filesize(RawFile &file) {
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::vector<std::string> commandarguments(int argc, char **argv) { return {argv, argv + argc}; }

std::filesystem::path pathof(const std::string &name) { return name; }

void processguard() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: this one, since those below it are open.
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // A closed terminal takes the console only; the run goes on to its end.
  ::signal(SIGHUP, SIG_IGN);
}

std::string lastreason() { return std::strerror(errno); }

bool stdoutisterminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::string programdirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string dir = exe.parent_path().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string programpath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

bool issamefile(const std::string &a, const std::string &b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}


#endif
