#include "converter/driver/console.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "converter/driver/platform.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

Console console;

namespace {

// Console output is collected and handed over in large pieces; a status line
// forces a flush because the user should see it now.
constexpr std::size_t consolechunk = 1 << 16;

#ifdef _WIN32
// A console wants CR LF; a pipe or a file gets the same bytes as elsewhere.
std::string_view lineend() { return console.terminal ? "\r\n" : "\n"; }

// The console API moves the cursor at once, so what is pending goes out first.
// Lines are counted in the screen buffer; the window is the part of it shown.
void movecursor(SHORT up) {
  conflush();
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  COORD to{0, static_cast<SHORT>(info.dwCursorPosition.Y - up)};
  // A move above the window's first line is ignored: the cursor stays put.
  if (to.Y < info.srWindow.Top) return;
  SetConsoleCursorPosition(out, to);
}

void columnone() {
  if (console.terminal) movecursor(0);
}

void lineabove() {
  if (console.terminal) movecursor(1);
}
#else
std::string_view lineend() { return "\n"; }

void columnone() {
  if (console.terminal) conwrite("\r");
}

void lineabove() {
  // At the window's top the terminal ignores the move up, as wanted.
  if (console.terminal) conwrite("\x1b[A\r");
}
#endif

}  // namespace

void consoleinit() {
#ifdef _WIN32
  // Bytes go out as they are: a text-mode stdout would put a CR before every LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  console.terminal = stdoutisterminal();
}

void conwrite(std::string_view text) {
  console.pending.append(text);
  if (console.pending.size() >= consolechunk) conflush();
}

void conint(std::int64_t value) { conwrite(std::to_string(value)); }

void conline() { conwrite(lineend()); }

void conflush() {
  if (console.pending.empty()) return;
  if (console.capture) {
    console.capture->append(console.pending);
  } else {
    std::fwrite(console.pending.data(), 1, console.pending.size(), stdout);
    std::fflush(stdout);
  }
  console.pending.clear();
}

void constatus(std::string_view text) {
  if (!console.terminal) return;
  columnone();
  conwrite(text);
  conflush();
}

void constatusmore(std::string_view text) {
  if (!console.terminal) return;
  conwrite(text);
  conflush();
}

std::int32_t percentof(long double done, long double total) {
  if (total == 0) return 0;
  return static_cast<std::int32_t>(done / total * 100.0L);
}

void conprogress(std::int32_t &lastshown, std::int32_t percent, std::string_view suffix) {
  if (percent == lastshown) return;
  lastshown = percent;
  lineabove();
  conint(percent);
  conwrite(suffix);
  conline();
  // At most 101 times a pass; a log that is read while it grows stays current.
  conflush();
}

std::string titledisplay(std::string_view title) {
  std::string shown(title.substr(0, 35));
  shown += "...";
  shown.resize(40, ' ');
  return shown;
}

void stop(ExitCode code, std::string_view message) {
  conwrite(message);
  conline();
  conflush();
  if (console.onstop) console.onstop(code);
  std::exit(code);
}

void outofmemory() { stop(exitmemory, "Out of memory."); }
