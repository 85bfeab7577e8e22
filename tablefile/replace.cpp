#include "tablefile/replace.h"

// The Windows side is in replace_windows.cpp.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

bool unnamedscratch = true;

namespace {

std::string reason(int error) { return std::strerror(error); }

// Scratch files that have a name, so that a stop (exit) or an interrupt
// (SIGINT, SIGTERM, SIGQUIT, SIGHUP) removes them before the process ends.  The handler may
// only read what is complete: a slot's name is written before it is marked.
constexpr int scratchslots = 8;                // a run has at most two at once
constexpr std::size_t scratchnamesize = 4096;  // PATH_MAX
char scratchnames[scratchslots][scratchnamesize];
volatile std::sig_atomic_t scratchused[scratchslots];

void removescratch() {
  for (int i = 0; i < scratchslots; ++i)
    if (scratchused[i]) ::unlink(scratchnames[i]);
}

extern "C" void onscratchsignal(int sig) {
  removescratch();
  // Once the handler returns, the signal ends the process as it would have.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void guardscratch() {
  static bool guarded = false;
  if (guarded) return;
  guarded = true;
  std::atexit(removescratch);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
    struct sigaction old {};
    // A signal the process ignores, or handles itself, is left as it is.
    if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = onscratchsignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

// Kept before the file is made, so there is no moment in which it exists
// unknown to the handler.
int remember(const std::string &name) {
  guardscratch();
  if (name.size() >= scratchnamesize) return -1;
  for (int i = 0; i < scratchslots; ++i) {
    if (scratchused[i]) continue;
    std::memcpy(scratchnames[i], name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    scratchused[i] = 1;
    return i;
  }
  return -1;
}

void forget(int &slot) {
  if (slot >= 0) scratchused[slot] = 0;
  slot = -1;
}

fs::path folderof(const fs::path &file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// A scratch name says whose it is: ".<process id>-<8 hex digits>.new"; the
// copy of a file's old bytes while it is written in place ends in ".old".
std::string scratchname(const fs::path &base, const char *ending = ".new") {
  static std::random_device random;
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld-%08x%s", static_cast<long>(::getpid()), static_cast<unsigned>(random()),
                ending);
  return base.string() + suffix;
}


// The process id in a scratch name made from base's name, 0 when name is none.
long scratchowner(std::string_view name, std::string_view basename, std::string_view ending) {
  if (!name.starts_with(basename) || !name.ends_with(ending) || name.size() < basename.size() + ending.size()) return 0;
  name = name.substr(basename.size(), name.size() - basename.size() - 4);
  std::size_t dash = name.find('-');
  if (name.size() < 3 || name[0] != '.' || dash == std::string_view::npos || name.size() - dash - 1 != 8) return 0;
  long pid = 0;
  for (char c : name.substr(1, dash - 1)) {
    if (c < '0' || c > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : name.substr(dash + 1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
  return pid;
}

// Copies size bytes from one descriptor to another through buffer and cuts
// the target there.  Only plain system calls, as a vfork child may make them.
// Returns 0 or an errno value.
int copybytes(int from, int to, off_t size, char *buffer, std::size_t buffersize) {
  for (off_t done = 0; done < size;) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(size - done, static_cast<off_t>(buffersize)));
    ssize_t got = ::pread(from, buffer, want, done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    for (ssize_t put = 0; put < got;) {
      ssize_t n = ::pwrite(to, buffer + put, static_cast<std::size_t>(got - put), done + put);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      put += n;
    }
    done += got;
  }
  return ::ftruncate(to, size) == 0 ? 0 : errno;
}

// What earlier runs left beside base when they were killed (SIGKILL, a
// power cut, a container's stop), each file ending in ending: act takes those
// whose maker is gone and whose lock nobody holds (its maker keeps it while
// it lives, a process of another machine on a shared folder included).
template <typename Act>
void leftovers(const fs::path &folder, const fs::path &base, std::string_view ending, Act act) {
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::string basename = base.filename().string();
  while (const dirent *entry = ::readdir(dir)) {
    long pid = scratchowner(entry->d_name, basename, ending);
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::string file = (folder / entry->d_name).string();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) act(fd, file);
    ::close(fd);
  }
  ::closedir(dir);
}

// Scratch files where the system has no unnamed files.
void removestale(const fs::path &folder, const fs::path &base) {
  leftovers(folder, base, ".new", [](int, const std::string &file) { ::unlink(file.c_str()); });
}

// Puts the bytes of the copy kept beside real back into it and removes the copy.
void putback(const fs::path &real, int kept, const std::string &file) {
  struct stat st {};
  int target = ::open(real.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (target < 0) return;
  std::vector<char> buffer(1 << 20);
  int error = ::fstat(kept, &st) != 0 ? errno : copybytes(kept, target, st.st_size, buffer.data(), buffer.size());
  if (::close(target) == 0 && error == 0) ::unlink(file.c_str());
}

// A file written in place whose writer was killed before the new bytes were
// all in it gets its old bytes back.
void restorekept(const fs::path &real) {
  leftovers(folderof(real), real, ".old", [&](int kept, const std::string &file) { putback(real, kept, file); });
}

// The file a name leads to, with symbolic links followed; a link to a file
// that does not exist yet leads to the name that file will have.
bool resolvelinks(const fs::path &path, fs::path &real, std::string &error) {
  real = path;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string to(256, '\0');
    for (;;) {
      ssize_t got = ::readlink(real.c_str(), to.data(), to.size());
      if (got < 0) {
        error = reason(errno);
        return false;
      }
      if (static_cast<std::size_t>(got) < to.size()) {
        to.resize(static_cast<std::size_t>(got));
        break;
      }
      to.resize(to.size() * 2);
    }
    fs::path next = to;
    real = next.is_absolute() ? next : real.parent_path() / next;
  }
  error = reason(ELOOP);
  return false;
}

// Root may write any file, but a file that nobody may write is read-only on
// purpose.
std::string writeproblem(const fs::path &file, const struct stat &st) {
  if ((st.st_mode & 0222) == 0) return reason(EACCES);
  if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) return reason(errno);
  return {};
}

bool canlinkunnamed() {
  static const bool yes = ::access("/proc/self/fd", X_OK) == 0;
  return yes;
}

// An unnamed file in folder where the system has them, which vanishes however
// the process ends; else a new name made from base.  Returns the descriptor,
// or -1 with errno set.
int openscratch(const fs::path &folder, const fs::path &base, std::string &name, int &slot) {
  removestale(folder, base);
#ifdef O_TMPFILE
  if (unnamedscratch && canlinkunnamed()) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Locked as a named one is, for the moment it gets a name.
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    // A folder that cannot hold a file refuses a named one the same way.
  }
#endif
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string candidate = scratchname(base);
    slot = remember(candidate);
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The lock says that its maker lives; removestale leaves the file alone.
      ::flock(fd, LOCK_EX | LOCK_NB);
      name = candidate;
      return fd;
    }
    int error = errno;
    forget(slot);
    errno = error;
    if (error != EEXIST) return -1;
  }
  return -1;
}

void dropscratch(int &fd, std::string &name, int &slot) {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (!name.empty()) ::unlink(name.c_str());
  name.clear();
  forget(slot);
}

bool writeall(int fd, const void *bytes, std::size_t count) {
  const auto *in = static_cast<const char *>(bytes);
  while (count > 0) {
    ssize_t put = ::write(fd, in, std::min<std::size_t>(count, 1u << 30));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    in += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

// What the last step of a replacement needs, made before it starts, since a
// child process runs it.
struct LastStep {
  int scratch = -1;              // the complete new content
  off_t size = 0;
  bool durable = false;          // flushed to the disk before it counts as done
  int target = -1;               // in place: the file itself, open for writing
  char *buffer = nullptr;        // in place: for the copy
  std::size_t buffersize = 0;
  const char *unnamed = nullptr;  // the /proc name of an unnamed scratch file
  const char *name = nullptr;     // the scratch file's name, or the one to link it to
  const char *real = nullptr;     // the name it is renamed to
  const char *kept = nullptr;     // in place: the copy of the old bytes, removed once the new are in
};

// Only plain system calls, as a vfork child may make them.  Returns 0 or an
// errno value.
int laststep(const LastStep &s) {
  if (s.target >= 0) {
    if (int error = copybytes(s.scratch, s.target, s.size, s.buffer, s.buffersize)) return error;
    if (s.durable && ::fsync(s.target) != 0) return errno;
    if (s.kept) ::unlink(s.kept);
    return 0;
  }
  if (s.unnamed && ::linkat(AT_FDCWD, s.unnamed, AT_FDCWD, s.name, AT_SYMLINK_FOLLOW) != 0) return errno;
  if (::rename(s.name, s.real) != 0) {
    int error = errno;
    if (s.unnamed) ::unlink(s.name);
    return error;
  }
  return 0;
}

// The last step runs in a child process of its own, which finishes it even
// when this process is killed meanwhile: the file is then whole, old or new.
// The child shares this process's memory (vfork), so it costs no copy of a
// large address space, and it holds that memory until it is done.  Where no
// child can be made the step runs here.
int finish(const LastStep &s) {
  pid_t child = ::vfork();
  if (child < 0) return laststep(s);
  if (child == 0) {
    // Neither the terminal's interrupt nor one sent to the program stops it halfway.
    ::setpgid(0, 0);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    ::_exit(laststep(s));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return errno;
  return WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
}

// A copy of real's old bytes beside it, locked, for the time real is written
// in place: a kill of this process together with the child that copies (a
// container's stop, the out-of-memory killer) leaves the old bytes, and the
// next write of the file puts them back.  Returns the descriptor, or -1 where
// no copy can be made beside the file (a folder that may not be written, a
// file that may not be read: it is written without one); -2 with errno set
// when the copy failed.
int keepold(const fs::path &real, off_t size, std::vector<char> &buffer, std::string &name) {
  int source = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (source < 0) return errno == EACCES || errno == EPERM ? -1 : -2;
  int kept = -1;
  for (int attempt = 0; attempt < 16 && kept == -1; ++attempt) {
    std::string candidate = scratchname(real, ".old");
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      kept = errno == EACCES || errno == EPERM || errno == EROFS ? -1 : -2;
      break;
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (int error = copybytes(source, fd, size, buffer.data(), buffer.size())) {
      ::unlink(candidate.c_str());
      ::close(fd);
      errno = error;
      kept = -2;
      break;
    }
    name = candidate;
    kept = fd;
  }
  int error = errno;
  ::close(source);
  errno = error;
  return kept;
}

// Puts the complete content of scratch in the place of real: renamed over it,
// with the old file's owner, group and mode (old is null for a new file), or
// copied into it in place.
std::string takeplace(const fs::path &real, const struct stat *old, int scratch, std::string &name, int &slot,
                       bool inplace, bool durable) {
  struct stat mine {};
  if (::fstat(scratch, &mine) != 0) return reason(errno);
  LastStep step;
  step.scratch = scratch;
  step.size = mine.st_size;
  step.durable = durable;
  step.real = real.c_str();
  std::vector<char> buffer;
  if (inplace) {
    step.target = ::open(real.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (step.target < 0) return reason(errno);
#ifdef FALLOC_FL_KEEP_SIZE
    // Room for the new bytes is taken before the first of them is written, so
    // a full disk changes nothing.
    if (old && mine.st_size > old->st_size && ::fallocate(step.target, FALLOC_FL_KEEP_SIZE, 0, mine.st_size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
      int error = errno;
      ::close(step.target);
      return reason(error);
    }
#endif
    buffer.resize(1 << 20);
    step.buffer = buffer.data();
    step.buffersize = buffer.size();
    std::string keptname;
    int kept = old ? keepold(real, old->st_size, buffer, keptname) : -1;
    if (kept == -2) {
      int error = errno;
      ::close(step.target);
      return reason(error);
    }
    if (kept >= 0) step.kept = keptname.c_str();
    int result = finish(step);
    if (::close(step.target) != 0 && result == 0) result = errno;
    if (kept >= 0) {
      // A copy that failed halfway is undone: the file is as it was.
      if (result != 0) putback(real, kept, keptname);
      ::close(kept);
    }
    return result == 0 ? std::string() : reason(result);
  }
  if (old) {
    // Owner and group first: a new owner clears set-user-ID bits that the mode then gives back.
    if ((mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) &&
        ::fchown(scratch, old->st_uid, old->st_gid) != 0) {
      // Kept only where the process may set them; the content matters more.
    }
    if (::fchmod(scratch, old->st_mode & 07777) != 0) return reason(errno);
  }
  if (durable && ::fsync(scratch) != 0) return reason(errno);
  int result = 0;
  if (!name.empty()) {
    step.name = name.c_str();
    result = finish(step);
    if (result == 0) {
      name.clear();  // it is the file now
      forget(slot);
    }
    return result == 0 ? std::string() : reason(result);
  }
  // An unnamed file gets a name only for the moment between the link and the rename.
  char unnamed[64];
  std::snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", scratch);
  step.unnamed = unnamed;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string linkname = scratchname(real);
    int linkslot = remember(linkname);
    step.name = linkname.c_str();
    result = finish(step);
    forget(linkslot);
    if (result != EEXIST) break;
  }
  return result == 0 ? std::string() : reason(result);
}

// Writes bytes to a scratch file and puts it in the place of real, whose
// state is st.
std::string putbytes(const fs::path &real, const struct stat &st, std::span<const std::uint8_t> bytes) {
  bool inplace = st.st_nlink > 1;
  std::string name;
  int slot = -1;
  int scratch = openscratch(folderof(real), real, name, slot);
  if (scratch < 0) {
    if (errno != EACCES && errno != EPERM) return reason(errno);
    // The folder may not be written, the file may: the new bytes are staged
    // in the temporary folder and then written in place.
    inplace = true;
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return reason(EACCES);
    scratch = openscratch(temp, temp / real.filename(), name, slot);
    if (scratch < 0) return reason(errno);
  }
  std::string error;
  if (!bytes.empty() && !writeall(scratch, bytes.data(), bytes.size())) error = reason(errno);
  if (error.empty()) error = takeplace(real, &st, scratch, name, slot, inplace, true);
  dropscratch(scratch, name, slot);
  return error;
}

struct FileLock {
  int fd = -1;
  bool created = false;   // the file did not exist; it was made empty to hold the lock
  bool readable = false;  // fd was opened for reading
  int missing = 0;        // the file does not exist and cannot be made: why
};

// Locks the file at real, creating it empty when it does not exist, and makes
// sure the locked file is the one the name leads to: a process that held the
// lock before may have renamed a new file over the one this one waited for.
bool lockfile(const fs::path &real, FileLock &lock, std::string &error) {
  for (;;) {
    FileLock got;
    got.fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    got.readable = got.fd >= 0;
    if (got.fd < 0 && errno == EACCES) got.fd = ::open(real.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (got.fd < 0 && errno == ENOENT) {
      got.fd = ::open(real.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (got.fd < 0 && errno == EEXIST) continue;
      // Where it cannot be made, an update with nothing to write is still done.
      if (got.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        lock.missing = errno;
        return true;
      }
      got.created = got.readable = got.fd >= 0;
    }
    if (got.fd < 0) {
      error = reason(errno);
      return false;
    }
    // Where the file system has no locks the file is still replaced whole.
    while (::flock(got.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat held {}, named {};
    if (::fstat(got.fd, &held) == 0 && ::stat(real.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      lock = got;
      return true;
    }
    ::close(got.fd);
  }
}

bool readall(int fd, std::vector<std::uint8_t> &bytes, std::string &error) {
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = reason(errno);
      return false;
    }
    if (got == 0) return true;
    bytes.insert(bytes.end(), buffer, buffer + got);
    at += got;
  }
}

std::string replacelocked(const fs::path &real, const FileLock &lock, const FileUpdate *update,
                          std::span<const std::uint8_t> bytes) {
  if (lock.missing) {
    if (update && !(*update)({})) return {};
    return reason(lock.missing);
  }
  struct stat st {};
  if (::fstat(lock.fd, &st) != 0) return reason(errno);
  std::optional<std::vector<std::uint8_t>> made;
  if (update) {
    if (!lock.readable) return reason(EACCES);
    std::vector<std::uint8_t> now;
    std::string error;
    if (!readall(lock.fd, now, error)) return error;
    made = (*update)(now);
    if (!made) return {};
    bytes = *made;
  }
  if (!lock.created)
    if (std::string problem = writeproblem(real, st); !problem.empty()) return problem;
  return putbytes(real, st, bytes);
}

std::string replace(const fs::path &path, const FileUpdate *update, std::span<const std::uint8_t> bytes) {
  fs::path real;
  std::string error;
  if (!resolvelinks(path, real, error)) return error;
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return S_ISDIR(st.st_mode) ? reason(EISDIR) : std::string("not a regular file");
  restorekept(real);
  FileLock lock;
  if (!lockfile(real, lock, error)) return error;
  error = replacelocked(real, lock, update, bytes);
  // A save that failed leaves no file where there was none.
  if (!error.empty() && lock.created) ::unlink(real.c_str());
  if (lock.fd >= 0) ::close(lock.fd);
  return error;
}

// Opens for writing without waiting (a FIFO without a reader fails at once),
// then writes as usual.
int openwritenow(const char *name, int flags) {
  int fd = ::open(name, flags | O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool opendirect(ScratchFile &file, std::string &error) {
  file.mode = ScratchFile::Mode::direct;
  file.fd = openwritenow(file.target.c_str(), O_CREAT | O_TRUNC);
  if (file.fd >= 0) return true;
  error = reason(errno);
  return false;
}

}  // namespace

std::string preparefile(const fs::path &path) {
  fs::path real;
  std::string error;
  if (!resolvelinks(path, real, error)) return error;
  // A name that leaves no room for the scratch name beside it could be
  // created but never replaced.
  long namemax = ::pathconf(folderof(real).c_str(), _PC_NAME_MAX);
  if (namemax > 0 && fs::path(scratchname(real)).filename().string().size() > static_cast<std::size_t>(namemax))
    return reason(ENAMETOOLONG);
  struct stat now {};
  if (::stat(real.c_str(), &now) == 0 && !S_ISREG(now.st_mode) && !S_ISDIR(now.st_mode)) {
    // Opened and closed, a FIFO would end its reader's input before the
    // first byte came: a file that is none is only asked.
    if (::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0) return reason(errno);
    return {};
  }
  int fd = openwritenow(real.c_str(), O_CREAT);
  if (fd < 0) return reason(errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) error = reason(EACCES);
  ::close(fd);
  return error;
}

std::string writefileatomic(const fs::path &path, std::span<const std::uint8_t> bytes) {
  return replace(path, nullptr, bytes);
}

std::string updatefileatomic(const fs::path &path, const FileUpdate &update) { return replace(path, &update, {}); }

ScratchFile::~ScratchFile() { scratchdiscard(*this); }

bool scratchopen(ScratchFile &file, const fs::path &path, std::string &error) {
  scratchdiscard(file);
  file.written = file.flushed = 0;
  if (!resolvelinks(path, file.target, error)) return false;
  restorekept(file.target);
  struct stat st {};
  bool exists = ::stat(file.target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error = reason(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) return opendirect(file, error);
  if (exists) {
    error = writeproblem(file.target, st);
    if (!error.empty()) return false;
  }
  file.mode = exists && st.st_nlink > 1 ? ScratchFile::Mode::inplace : ScratchFile::Mode::replace;
  file.fd = openscratch(folderof(file.target), file.target, file.name, file.slot);
  if (file.fd >= 0) return true;
  if (exists && (errno == EACCES || errno == EPERM)) return opendirect(file, error);
  error = reason(errno);
  return false;
}

#ifdef __linux__

namespace {

void flushing(ScratchFlusher &flusher, int fd) {
  std::unique_lock<std::mutex> hold(flusher.lock);
  for (;;) {
    flusher.wake.wait(hold, [&] { return flusher.closing || flusher.asked > flusher.sent; });
    if (flusher.asked == flusher.sent) return;
    std::int64_t from = flusher.sent, to = flusher.asked;
    hold.unlock();
    ::sync_file_range(fd, from, to - from, SYNC_FILE_RANGE_WRITE);
    hold.lock();
    flusher.sent = to;
  }
}

// Sends the bytes up to the end written on to the disk, on the flusher's
// thread where the file has one or can start it, else here.
void sendon(ScratchFile &file) {
  if (file.flushbeside && !file.flusher) {
    auto flusher = std::make_unique<ScratchFlusher>();
    flusher->sent = file.flushed;
    try {
      flusher->thread = std::thread(flushing, std::ref(*flusher), file.fd);
      file.flusher = std::move(flusher);
    } catch (const std::system_error &) {
      file.flushbeside = false;
    }
  }
  if (file.flusher) {
    std::lock_guard<std::mutex> hold(file.flusher->lock);
    file.flusher->asked = file.written;
    file.flusher->wake.notify_one();
  } else {
    ::sync_file_range(file.fd, file.flushed, file.written - file.flushed, SYNC_FILE_RANGE_WRITE);
  }
  file.flushed = file.written;
}

// The flusher ends, with what it was asked sent, before the file closes.
void endflusher(ScratchFile &file) {
  if (!file.flusher) return;
  {
    std::lock_guard<std::mutex> hold(file.flusher->lock);
    file.flusher->closing = true;
  }
  file.flusher->wake.notify_one();
  file.flusher->thread.join();
  file.flusher.reset();
}

}  // namespace
#endif

bool scratchwrite(ScratchFile &file, const void *bytes, std::size_t count) {
  if (file.fd < 0 || !writeall(file.fd, bytes, count)) return false;
  file.written += static_cast<std::int64_t>(count);
#ifdef __linux__
  // A file renamed over another has its data sent to the disk by the rename
  // on some file systems (ext4's auto_da_alloc), which then waits while the
  // disk takes it: 80 ms for a 160 MB dictionary.  Sent on as it is written,
  // that happens beside the writing: on a thread of its own, the send's block
  // allocation no longer slows the writes (40 ms of a 250 MB dictionary's).
  constexpr std::int64_t flushstep = std::int64_t{8} << 20;
  if (file.written - file.flushed >= flushstep) sendon(file);
#endif
  return true;
}

bool scratchcommit(ScratchFile &file, std::string &error) {
  if (file.fd < 0) {
    error = reason(EBADF);
    return false;
  }
#ifdef __linux__
  endflusher(file);
#endif
  if (file.mode == ScratchFile::Mode::direct) {
    int rc = ::close(file.fd);
    file.fd = -1;
    if (rc != 0) error = reason(errno);
    return rc == 0;
  }
  struct stat st {};
  bool exists = ::stat(file.target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  error = takeplace(file.target, exists ? &st : nullptr, file.fd, file.name, file.slot,
                     file.mode == ScratchFile::Mode::inplace, false);
  scratchdiscard(file);
  return error.empty();
}

void scratchdiscard(ScratchFile &file) {
#ifdef __linux__
  endflusher(file);
#endif
  dropscratch(file.fd, file.name, file.slot);
}

#endif
