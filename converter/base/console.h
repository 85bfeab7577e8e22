// The converter's console: one buffered stream, the status line that is
// rewritten in place, the progress line above it.
//
// On a terminal the cursor moves are control sequences (on a Windows console,
// the console API, with CR LF line ends).  When standard output is not a
// terminal (a pipe, a log file) cursor moves and status texts are left out and
// every other byte is written as on a terminal, so a log is clean and can be
// compared byte for byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a stop does besides its message; the driver sets it for the run.
struct StopHook {
  // Before the message: save what the run has stored, let threads go.
  void (*beforestop)(void *context) = nullptr;
  void *context = nullptr;
  // After the message, instead of ending the process: the fuzz targets throw
  // from it, so that one process can run many stopped runs.
  void (*instead)(int code) = nullptr;
};

// A status or progress text that waits for its turn to be drawn.
struct ConsoleDraw {
  enum Kind { status, more, progress } kind;
  std::string text;
  std::size_t cursorat = std::string::npos;  // where the cursor ends, npos: after the text
};

struct Console {
  bool terminal = false;
  StopHook hook;
  std::string pending;             // bytes not yet handed to the system
  std::string *capture = nullptr;  // tests collect the output here instead
  // On a terminal, status and progress texts are drawn at most once a gap;
  // in between they wait, only those no later text hides, so the screen ends
  // as if each had been drawn.  A gap of 0 draws each at once (tests).
  std::chrono::steady_clock::duration drawgap{};
  std::chrono::steady_clock::time_point drawn{};
  std::vector<ConsoleDraw> waiting;
  std::int64_t handovers = 0;   // writes and cursor moves handed to the system
  std::uint32_t titlecodepage = 0;  // status texts are in this Windows code page; 0: as they are
};

// Decides whether standard output is a terminal, and paces a terminal's
// status and progress texts (about 20 a second).
void consoleinit(Console &console);
constexpr std::chrono::milliseconds terminaldrawgap{50};
// The encoding the tables write (an encoding line's name, "" when unknown):
// a Windows console shows the titles of status texts decoded from it.
void conencoding(Console &console, std::string_view encoding);
void conwrite(Console &console, std::string_view text);
void conint(Console &console, std::int64_t value);
void conline(Console &console);  // a line end
void conflush(Console &console);
// A flush once the gap since the last one has passed: for output that comes
// in many small steps.
void conpace(Console &console);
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
