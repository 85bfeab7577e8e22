// The converter's console: one buffered stream, the status line that is
// rewritten in place, the progress line above it, and the stops.
//
// On a terminal the cursor moves are control sequences (on a Windows console,
// the console API, with CR LF line ends).  When standard output
// is not a terminal (a pipe, a log file) cursor moves and status texts are left
// out and every other byte is written as on a terminal, so a log is clean and
// can be compared byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Console {
  bool terminal = false;
  std::string pending;             // bytes not yet handed to the system
  std::string *capture = nullptr;  // tests collect the output here instead
  // Called by a stop after its message, before the process ends; the fuzz
  // targets throw from it so that one process can run many stopped runs.
  void (*onstop)(int code) = nullptr;
};

extern Console console;

void consoleinit();  // decides whether standard output is a terminal
void conwrite(std::string_view text);
void conint(std::int64_t value);
void conline();  // a line end
void conflush();
// Column 1 of the current line, the text, a flush; no line end.
void constatus(std::string_view text);
void constatusmore(std::string_view text);  // more of the status line, at the cursor

// Part of the progress line: rewritten only when the whole percentage changes.
constexpr std::int32_t firstshownpercent = 5;
std::int32_t percentof(long double done, long double total);
void conprogress(std::int32_t &lastshown, std::int32_t percent, std::string_view suffix);

// 35 bytes of the title, "...", blanks up to 40 bytes.
std::string titledisplay(std::string_view title);

// Exit codes of the converter.
enum ExitCode : int {
  exitok = 0,
  exitsyntax = 100,  // also the two PANIC stops and no start of data
  exitwikifile = 101,
  exittempfile = 102,
  exitdicfile = 103,
  exitfailure = 104,  // the run finished, but a file could not be read or written
  exitmemory = 203,
};

// Prints the message at the cursor, a line end, flushes and ends the process.
[[noreturn]] void stop(ExitCode code, std::string_view message);
[[noreturn]] void outofmemory();
