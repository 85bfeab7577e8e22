// runprogram for Windows: the program gets a pipe as standard output and NUL,
// a file or a pipe as standard input, and its arguments are UTF-8 bytes made wide, so the tests
// can hand it names that the ANSI code page cannot spell.
#include "tests/support/testsupport.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdexcept>
#include <thread>

namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The quoting that CommandLineToArgvW and the C runtime undo: backslashes are
// literal except in front of a quote.
std::wstring quoted(const std::wstring &argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

RunResult runprogram(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                     const std::filesystem::path &directory, const RunOptions &options) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readend = nullptr, writeend = nullptr;
  if (!CreatePipe(&readend, &writeend, &inherit, 0)) throw std::runtime_error("pipe");
  SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);
  // Standard input: a pipe that a thread fills, a file, or NUL.
  HANDLE inread = nullptr, inwrite = nullptr, null = INVALID_HANDLE_VALUE;
  if (options.input) {
    if (!CreatePipe(&inread, &inwrite, &inherit, 0)) throw std::runtime_error("pipe");
    SetHandleInformation(inwrite, HANDLE_FLAG_INHERIT, 0);
  } else {
    std::wstring from = options.inputfile.empty() ? std::wstring(L"NUL") : options.inputfile.wstring();
    null = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                       nullptr);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = options.input ? inread : null;
  startup.hStdOutput = writeend;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring commandline = quoted(program.wstring());
  for (const std::string &argument : arguments) commandline += L" " + quoted(widen(argument));
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(program.c_str(), commandline.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                directory.c_str(), &startup, &process);
  CloseHandle(writeend);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  if (inread) CloseHandle(inread);
  if (!started) {
    CloseHandle(readend);
    if (inwrite) CloseHandle(inwrite);
    throw std::runtime_error("cannot start " + program.string());
  }
  std::thread feeder;
  if (options.input) {
    feeder = std::thread([&] {
      std::string_view rest = *options.input;
      while (!rest.empty()) {
        DWORD put = 0;
        DWORD want = rest.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(rest.size());
        if (!WriteFile(inwrite, rest.data(), want, &put, nullptr) || put == 0) break;
        rest.remove_prefix(put);
      }
      CloseHandle(inwrite);
    });
  }

  // The pipe is read on a thread of its own, so that the wait below can give
  // up on a program that hangs with the pipe still open.
  RunResult result;
  std::thread reader([&] {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(readend, buffer, sizeof buffer, &got, nullptr) && got > 0) result.output.append(buffer, got);
  });
  DWORD timeout = static_cast<DWORD>(options.timeoutseconds) * 1000;
  if (WaitForSingleObject(process.hProcess, timeout) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    result.signal = 9;  // as a kill on POSIX
    result.timedout = true;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitcode = static_cast<int>(code);
  }
  reader.join();
  if (feeder.joinable()) feeder.join();
  CloseHandle(readend);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}
