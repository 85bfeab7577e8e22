#include "converter/base/console.h"

#include <cstdio>

#include "converter/base/platform.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

// Console output is collected and handed over in large pieces; a status line
// forces a flush because the user should see it now.
constexpr std::size_t consolechunk = 1 << 16;

#ifdef _WIN32
// A console wants CR LF; a pipe or a file gets the same bytes as elsewhere.
std::string_view lineend(const Console &console) { return console.terminal ? "\r\n" : "\n"; }

// The console API moves the cursor at once, so what is pending goes out first.
// Lines are counted in the screen buffer; the window is the part of it shown.
void movecursor(Console &console, SHORT up) {
  conflush(console);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  COORD to{0, static_cast<SHORT>(info.dwCursorPosition.Y - up)};
  // A move above the window's first line is ignored: the cursor stays put.
  if (to.Y < info.srWindow.Top) return;
  SetConsoleCursorPosition(out, to);
}

void columnone(Console &console) {
  if (console.terminal) movecursor(console, 0);
}

void lineabove(Console &console) {
  if (console.terminal) movecursor(console, 1);
}
#else
std::string_view lineend(const Console &) { return "\n"; }

void columnone(Console &console) {
  if (console.terminal) conwrite(console, "\r");
}

void lineabove(Console &console) {
  // At the window's top the terminal ignores the move up, as wanted.
  if (console.terminal) conwrite(console, "\x1b[A\r");
}
#endif

}  // namespace

void consoleinit(Console &console) {
#ifdef _WIN32
  // Bytes go out as they are: a text-mode stdout would put a CR before every LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  console.terminal = stdoutisterminal();
}

void conwrite(Console &console, std::string_view text) {
  console.pending.append(text);
  if (console.pending.size() >= consolechunk) conflush(console);
}

void conint(Console &console, std::int64_t value) { conwrite(console, std::to_string(value)); }

void conline(Console &console) { conwrite(console, lineend(console)); }

void conflush(Console &console) {
  if (console.pending.empty()) return;
  if (console.capture) {
    console.capture->append(console.pending);
  } else {
    std::fwrite(console.pending.data(), 1, console.pending.size(), stdout);
    std::fflush(stdout);
  }
  console.pending.clear();
}

void constatus(Console &console, std::string_view text) {
  if (!console.terminal) return;
  columnone(console);
  conwrite(console, text);
  conflush(console);
}

void constatusmore(Console &console, std::string_view text) {
  if (!console.terminal) return;
  conwrite(console, text);
  conflush(console);
}

std::int32_t percentof(long double done, long double total) {
  if (total == 0) return 0;
  return static_cast<std::int32_t>(done / total * 100.0L);
}

void conprogress(Console &console, std::int32_t &lastshown, std::int32_t percent, std::string_view suffix) {
  if (percent == lastshown) return;
  lastshown = percent;
  lineabove(console);
  conint(console, percent);
  conwrite(console, suffix);
  conline(console);
  // At most 101 times a pass; a log that is read while it grows stays current.
  conflush(console);
}

std::string titledisplay(std::string_view title) {
  std::string shown(title.substr(0, 35));
  shown += "...";
  shown.resize(40, ' ');
  return shown;
}

