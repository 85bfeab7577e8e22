// The Windows side of the platform layer.  Names travel through the converter
// as UTF-8 bytes (commandarguments makes them so) and become wide names only
// here, at the system call, so any name that Windows can spell works.
#include "converter/base/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr DWORD iochunk = 1u << 30;

std::wstring widen(const std::string &name) {
  if (name.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  return wide;
}

std::string narrow(const wchar_t *text, std::size_t size) {
  if (size == 0) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), bytes.data(), length, nullptr, nullptr);
  return bytes;
}

// Others may read, write or rename a file the converter has open, as on POSIX.
constexpr DWORD shareall = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleof(const RawFile &file) { return static_cast<HANDLE>(file.handle); }

}  // namespace

std::vector<std::string> commandarguments(int argc, char **argv) {
  // argv holds the names in the ANSI code page, which cannot spell most of
  // the world's file names; the wide command line can.
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

std::filesystem::path pathof(const std::string &name) { return std::u8string(name.begin(), name.end()); }

bool isopen(const RawFile &file) { return file.handle != nullptr; }

bool openread(RawFile &file, const std::string &name) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open, as wanted.
  HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_READ, shareall, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  file.handle = h == INVALID_HANDLE_VALUE ? nullptr : h;
  return file.handle != nullptr;
}

bool openwrite(RawFile &file, const std::string &name) {
  HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_WRITE, shareall, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  file.handle = h == INVALID_HANDLE_VALUE ? nullptr : h;
  return file.handle != nullptr;
}

bool openowned(RawFile &file, const std::string &name, bool &busy) {
  busy = false;
  HANDLE h = CreateFileW(widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, shareall, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The lock is on one byte far past any end, so it keeps out other runs
  // and no reader or writer of the file's bytes.
  OVERLAPPED beyond{};
  beyond.Offset = 0xFFFFFFFEu;
  beyond.OffsetHigh = 0x7FFFFFFFu;
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond) &&
      GetLastError() == ERROR_LOCK_VIOLATION) {
    CloseHandle(h);
    busy = true;
    return false;
  }
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return false;
  }
  file.handle = h;
  return true;
}

bool openinput(RawFile &file) {
  // A copy of the handle, so that closing it leaves standard input alone.
  HANDLE self = GetCurrentProcess(), copy = nullptr;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(self, in, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return false;
  file.handle = copy;
  return true;
}

bool readregular(const std::string &name, std::vector<std::uint8_t> &bytes) {
  bytes.clear();
  RawFile file;
  if (!openread(file, name)) return false;
  std::int64_t size = filesize(file);
  bool ok = size >= 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    std::int64_t got = readfull(file, bytes.data(), bytes.size());
    ok = got >= 0;
    bytes.resize(ok ? static_cast<std::size_t>(got) : 0);
  }
  closefile(file);
  return ok;
}

bool closefile(RawFile &file) {
  if (!file.handle) return true;
  BOOL ok = CloseHandle(handleof(file));
  file.handle = nullptr;
  return ok != 0;
}

// Windows reports no lost write at a close that it would not report at the write.
bool writeskept(RawFile &) { return true; }

std::int64_t readfull(RawFile &file, void *buffer, std::size_t count) {
  auto *out = static_cast<char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    DWORD want = count - done > iochunk ? iochunk : static_cast<DWORD>(count - done);
    DWORD got = 0;
    if (!ReadFile(handleof(file), out + done, want, &got, nullptr)) {
      // The writer of a pipe has gone: that is the end, not a failure.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

bool writefull(RawFile &file, const void *buffer, std::size_t count) {
  const auto *in = static_cast<const char *>(buffer);
  while (count > 0) {
    DWORD want = count > iochunk ? iochunk : static_cast<DWORD>(count);
    DWORD put = 0;
    if (!WriteFile(handleof(file), in, want, &put, nullptr) || put == 0) return false;
    in += put;
    count -= put;
  }
  return true;
}

std::size_t writeat(RawFile &file, std::int64_t offset, const void *buffer, std::size_t count) {
  const auto *in = static_cast<const char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    DWORD want = count - done > iochunk ? iochunk : static_cast<DWORD>(count - done);
    // On a handle opened for synchronous use the offset is where the write goes.
    OVERLAPPED at{};
    std::uint64_t where = static_cast<std::uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD put = 0;
    if (!WriteFile(handleof(file), in + done, want, &put, &at) || put == 0) break;
    done += put;
  }
  return done;
}

bool readat(RawFile &file, std::int64_t offset, void *buffer, std::size_t count) {
  return seekto(file, offset) && readfull(file, buffer, count) == static_cast<std::int64_t>(count);
}

std::int64_t readupto(RawFile &file, std::int64_t offset, void *buffer, std::size_t count) {
  auto *out = static_cast<char *>(buffer);
  std::size_t done = 0;
  while (done < count) {
    DWORD want = count - done > iochunk ? iochunk : static_cast<DWORD>(count - done);
    // An offset in the OVERLAPPED reads there on a synchronous handle too.
    OVERLAPPED at{};
    auto position = static_cast<std::uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!ReadFile(handleof(file), out + done, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

bool seekto(RawFile &file, std::int64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  LARGE_INTEGER now;
  return SetFilePointerEx(handleof(file), to, &now, FILE_BEGIN) && now.QuadPart == offset;
}

std::int64_t filesize(RawFile &file) {
  if (GetFileType(handleof(file)) != FILE_TYPE_DISK) return -1;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handleof(file), &size)) return -1;
  return size.QuadPart;
}

// Windows gives no console handle to files the run opens, and has neither
// SIGPIPE nor a file-size limit.
void processguard() {}

std::string lastreason() {
  DWORD error = GetLastError();
  wchar_t *text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  if (length == 0 || !text) return "error " + std::to_string(error);
  // The system's text ends in a line end.
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) --length;
  std::string reason = narrow(text, length);
  LocalFree(text);
  return reason;
}

bool stdoutisterminal() {
  // NUL is a character device too, but has no console mode.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::string programdirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return ".\\";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return ".\\";
  return narrow(path.data(), cut + 1);
}

std::string programpath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return narrow(path.data(), length);
    path.resize(path.size() * 2);
  }
}

namespace {

bool fileidentity(const std::string &name, BY_HANDLE_FILE_INFORMATION &info) {
  // No access rights are needed to ask who a file is; directories included.
  HANDLE h = CreateFileW(widen(name).c_str(), 0, shareall, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return ok != 0;
}

}  // namespace

bool issamefile(const std::string &a, const std::string &b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!fileidentity(a, ia) || !fileidentity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

