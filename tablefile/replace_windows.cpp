// The Windows side of the replacement.  A lock on the file itself would keep
// the file open, and Windows does not replace an open file, so the lock is a
// named mutex made from the file's full name.  Scratch files have names, but
// are marked to vanish with the last handle until they are committed, which
// is what an unnamed file is elsewhere.
#include "tablefile/replace.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

bool unnamedscratch = true;

namespace {

constexpr DWORD shareall = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD iochunk = 1u << 30;  // ReadFile and WriteFile take 32-bit counts

std::string reason(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// Scratch names that a stop (exit) or Ctrl+C removes, for a file system
// that cannot mark a file to vanish.
constexpr int scratchslots = 8;
std::array<std::wstring, scratchslots> scratchnames;
std::array<volatile LONG, scratchslots> scratchused{};

void removescratch() {
  for (int i = 0; i < scratchslots; ++i)
    if (scratchused[i]) DeleteFileW(scratchnames[i].c_str());
}

BOOL WINAPI onconsolecontrol(DWORD) {
  removescratch();
  return FALSE;  // the default handler ends the process as before
}

int remember(const std::wstring &name) {
  static bool guarded = false;
  if (!guarded) {
    guarded = true;
    std::atexit(removescratch);
    SetConsoleCtrlHandler(onconsolecontrol, TRUE);
  }
  for (int i = 0; i < scratchslots; ++i) {
    if (scratchused[i]) continue;
    scratchnames[i] = name;
    InterlockedExchange(&scratchused[i], 1);
    return i;
  }
  return -1;
}

void forget(int &slot) {
  if (slot >= 0) InterlockedExchange(&scratchused[slot], 0);
  slot = -1;
}

bool setvanish(HANDLE h, bool vanish) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = vanish ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// The file a name leads to, with symbolic links followed.
fs::path resolvelinks(const fs::path &path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  HANDLE h = CreateFileW(path.c_str(), 0, shareall, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;  // a link to nothing: the link is replaced
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (length == 0) {
      name = path.wstring();
      break;
    }
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(length + 1);
  }
  CloseHandle(h);
  return name;
}

struct Identity {
  bool exists = false;
  bool directory = false;
  bool disk = true;      // a file on a disk, not a device
  bool readonly = false;
  DWORD links = 1;
};

Identity identify(const fs::path &file) {
  Identity id;
  HANDLE h = CreateFileW(file.c_str(), 0, shareall, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return id;
  id.exists = true;
  id.disk = GetFileType(h) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION info{};
  if (id.disk && GetFileInformationByHandle(h, &info)) {
    id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    id.readonly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    id.links = info.nNumberOfLinks;
  }
  CloseHandle(h);
  return id;
}

std::wstring scratchname(const fs::path &base) {
  static std::random_device random;
  wchar_t suffix[32];
  std::swprintf(suffix, 32, L".%08x.new", static_cast<unsigned>(random()));
  return base.wstring() + suffix;
}

HANDLE openscratch(const fs::path &base, std::wstring &name, int &slot, DWORD &error) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::wstring candidate = scratchname(base);
    slot = remember(candidate);
    HANDLE h = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      name = candidate;
      setvanish(h, true);
      return h;
    }
    error = GetLastError();
    forget(slot);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

bool writeall(HANDLE h, const void *bytes, std::size_t count) {
  const auto *in = static_cast<const char *>(bytes);
  while (count > 0) {
    DWORD want = count > iochunk ? iochunk : static_cast<DWORD>(count);
    DWORD put = 0;
    if (!WriteFile(h, in, want, &put, nullptr) || put == 0) return false;
    in += put;
    count -= put;
  }
  return true;
}

void dropscratch(HANDLE &h, std::wstring &name, int &slot) {
  if (h) CloseHandle(h);
  h = nullptr;
  if (!name.empty()) DeleteFileW(name.c_str());
  name.clear();
  forget(slot);
}

// Puts the complete content of the scratch file in the place of real:
// ReplaceFileW keeps the old file's attributes, owner and security; where
// it cannot, MoveFileExW renames.  In place, the bytes are copied into it.
std::string takeplace(const fs::path &real, HANDLE &scratch, std::wstring &name, int &slot, bool inplace,
                      bool durable) {
  if (inplace) {
    HANDLE target = CreateFileW(real.c_str(), GENERIC_WRITE, shareall, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (target == INVALID_HANDLE_VALUE) return reason(GetLastError());
    std::string error;
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(scratch, zero, nullptr, FILE_BEGIN)) error = reason(GetLastError());
    std::vector<char> buffer(1 << 20);
    while (error.empty()) {
      DWORD got = 0;
      if (!ReadFile(scratch, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        error = reason(GetLastError());
      } else if (got == 0) {
        break;
      } else if (!writeall(target, buffer.data(), got)) {
        error = reason(GetLastError());
      }
    }
    if (error.empty() && !SetEndOfFile(target)) error = reason(GetLastError());
    if (error.empty() && durable && !FlushFileBuffers(target)) error = reason(GetLastError());
    if (!CloseHandle(target) && error.empty()) error = reason(GetLastError());
    return error;
  }
  if (durable && !FlushFileBuffers(scratch)) return reason(GetLastError());
  setvanish(scratch, false);
  CloseHandle(scratch);
  scratch = nullptr;
  if (ReplaceFileW(real.c_str(), name.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                   nullptr, nullptr) ||
      MoveFileExW(name.c_str(), real.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    name.clear();  // it is the file now
    forget(slot);
    return {};
  }
  return reason(GetLastError());
}

std::string putbytes(const fs::path &real, const Identity &id, std::span<const std::uint8_t> bytes) {
  bool inplace = id.links > 1;
  std::wstring name;
  int slot = -1;
  DWORD error = 0;
  HANDLE scratch = openscratch(real, name, slot, error);
  if (!scratch) {
    if (error != ERROR_ACCESS_DENIED || !id.exists) return reason(error);
    // The folder may not be written, the file may: the new bytes are staged
    // in the temporary folder and then written in place.
    inplace = true;
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec || !(scratch = openscratch(temp / real.filename(), name, slot, error))) return reason(error);
  }
  std::string result;
  if (!bytes.empty() && !writeall(scratch, bytes.data(), bytes.size())) result = reason(GetLastError());
  if (result.empty()) result = takeplace(real, scratch, name, slot, inplace, true);
  dropscratch(scratch, name, slot);
  return result;
}

// Held while a replacement reads and writes the file.
struct FileLock {
  HANDLE mutex = nullptr;
  ~FileLock() {
    if (!mutex) return;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
};

void lockfile(const fs::path &real, FileLock &lock) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(real.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(real.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  full.resize(std::min<std::size_t>(length, full.size()));
  CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  // Names of any length, and without the separators a mutex name may not hold.
  std::uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : full) hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\lexiform-file-%016llx", static_cast<unsigned long long>(hash));
  // Without the mutex the file is still replaced whole.
  lock.mutex = CreateMutexW(nullptr, FALSE, name);
  // WAIT_ABANDONED: the holder ended; the file is whole, old or new.
  if (lock.mutex) WaitForSingleObject(lock.mutex, INFINITE);
}

bool readall(const fs::path &real, std::vector<std::uint8_t> &bytes, std::string &error) {
  HANDLE h = CreateFileW(real.c_str(), GENERIC_READ, shareall, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return true;
    error = reason(e);
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
      error = reason(GetLastError());
      CloseHandle(h);
      return false;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  CloseHandle(h);
  return true;
}

std::string replace(const fs::path &path, const FileUpdate *update, std::span<const std::uint8_t> bytes) {
  fs::path real = resolvelinks(path);
  Identity id = identify(real);
  if (id.directory) return reason(ERROR_ACCESS_DENIED);
  if (id.exists && !id.disk) return "not a regular file";
  FileLock lock;
  lockfile(real, lock);
  std::optional<std::vector<std::uint8_t>> made;
  if (update) {
    std::vector<std::uint8_t> now;
    std::string error;
    if (!readall(real, now, error)) return error;
    made = (*update)(now);
    if (!made) return {};
    bytes = *made;
    id = identify(real);
  }
  if (id.readonly) return reason(ERROR_ACCESS_DENIED);
  return putbytes(real, id, bytes);
}

bool opendirect(ScratchFile &file, std::string &error) {
  file.mode = ScratchFile::Mode::direct;
  HANDLE h = CreateFileW(file.target.c_str(), GENERIC_WRITE, shareall, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = reason(GetLastError());
    return false;
  }
  file.handle = h;
  return true;
}

}  // namespace

std::string preparefile(const fs::path &path) {
  fs::path real = resolvelinks(path);
  // A name that leaves no room for the scratch name beside it (255 UTF-16
  // units in all) could be created but never replaced.
  if (real.filename().wstring().size() + std::wstring(L".00000000.new").size() > 255)
    return reason(ERROR_FILENAME_EXCED_RANGE);
  Identity id = identify(real);
  if (id.directory || id.readonly) return reason(ERROR_ACCESS_DENIED);
  HANDLE h = CreateFileW(real.c_str(), GENERIC_WRITE, shareall, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return reason(GetLastError());
  CloseHandle(h);
  return {};
}

std::string writefileatomic(const fs::path &path, std::span<const std::uint8_t> bytes) {
  return replace(path, nullptr, bytes);
}

std::string updatefileatomic(const fs::path &path, const FileUpdate &update) { return replace(path, &update, {}); }

ScratchFile::~ScratchFile() { scratchdiscard(*this); }

bool scratchopen(ScratchFile &file, const fs::path &path, std::string &error) {
  scratchdiscard(file);
  file.target = resolvelinks(path);
  Identity id = identify(file.target);
  if (id.directory || id.readonly) {
    error = reason(ERROR_ACCESS_DENIED);
    return false;
  }
  if (id.exists && !id.disk) return opendirect(file, error);
  file.mode = id.links > 1 ? ScratchFile::Mode::inplace : ScratchFile::Mode::replace;
  DWORD e = 0;
  if (HANDLE h = openscratch(file.target, file.name, file.slot, e)) {
    file.handle = h;
    return true;
  }
  if (id.exists && e == ERROR_ACCESS_DENIED) return opendirect(file, error);
  error = reason(e);
  return false;
}

bool scratchwrite(ScratchFile &file, const void *bytes, std::size_t count) {
  return file.handle && writeall(static_cast<HANDLE>(file.handle), bytes, count);
}

bool scratchcommit(ScratchFile &file, std::string &error) {
  if (!file.handle) {
    error = reason(ERROR_INVALID_HANDLE);
    return false;
  }
  HANDLE h = static_cast<HANDLE>(file.handle);
  if (file.mode == ScratchFile::Mode::direct) {
    file.handle = nullptr;
    if (CloseHandle(h)) return true;
    error = reason(GetLastError());
    return false;
  }
  error = takeplace(file.target, h, file.name, file.slot, file.mode == ScratchFile::Mode::inplace, false);
  file.handle = h;
  scratchdiscard(file);
  return error.empty();
}

void scratchdiscard(ScratchFile &file) {
  HANDLE h = static_cast<HANDLE>(file.handle);
  dropscratch(h, file.name, file.slot);
  file.handle = nullptr;
}
