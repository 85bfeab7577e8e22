#include "converter/driver/console.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "converter/driver/platform.h"

Console console;

namespace {

// Console output is collected and handed over in large pieces; a status line
// forces a flush because the user should see it now.
constexpr std::size_t consolechunk = 1 << 16;

#ifdef _WIN32
constexpr std::string_view lineend = "\r\n";
#else
constexpr std::string_view lineend = "\n";
#endif

void columnone() {
  if (console.terminal) conwrite("\r");
}

void lineabove() {
  // At the window's top the terminal ignores the move up, as wanted.
  if (console.terminal) conwrite("\x1b[A\r");
}

}  // namespace

void consoleinit() { console.terminal = stdoutisterminal(); }

void conwrite(std::string_view text) {
  console.pending.append(text);
  if (console.pending.size() >= consolechunk) conflush();
}

void conint(std::int64_t value) { conwrite(std::to_string(value)); }

void conline() { conwrite(lineend); }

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
  std::exit(code);
}

void outofmemory() { stop(exitmemory, "Out of memory."); }
