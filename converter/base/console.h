// The converter's console: one buffered stream, the status line that is
// rewritten in place, the progress line above it.
//
// On a terminal the cursor moves are control sequences (on a Windows console,
// the console API, with CR LF line ends).  When standard output is not a
// terminal (a pipe, a log file) cursor moves and status texts are left out and
// every other byte is written as on a terminal, so a log is clean and can be
// compared byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a stop does besides its message; the driver sets it for the run.
struct StopHook {
  // Before the message: save what the run has stored, let threads go.
  void (*beforestop)(void *context) = nullptr;
  void *context = nullptr;
  // After the message, instead of ending the process: the fuzz targets throw
  // from it, so that one process can run many stopped runs.
  void (*instead)(int code) = nullptr;
};

struct Console {
  bool terminal = false;
  StopHook hook;
  std::string pending;             // bytes not yet handed to the system
  std::string *capture = nullptr;  // tests collect the output here instead
};

// Decides whether standard output is a terminal.
void consoleinit(Console &console);
void conwrite(Console &console, std::string_view text);
void conint(Console &console, std::int64_t value);
void conline(Console &console);  // a line end
void conflush(Console &console);
// Column 1 of the current line, the text, a flush; no line end.
void constatus(Console &console, std::string_view text);
void constatusmore(Console &console, std::string_view text);  // more of the status line, at the cursor

// The progress line starts as if this percentage had been shown, so the
// first line a pass prints is that of the next percentage.
constexpr std::int32_t firstshownpercent = 5;
std::int32_t percentof(long double done, long double total);
// The progress line: rewritten only when the whole percentage changes.
void conprogress(Console &console, std::int32_t &lastshown, std::int32_t percent, std::string_view suffix);

// 35 bytes of the title, "...", blanks up to 40 bytes.
std::string titledisplay(std::string_view title);
