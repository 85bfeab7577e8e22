#include "converter/base/console.h"

#include <algorithm>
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

// The console takes CR as the move to column 1 (it processes output), so a
// status text with it is one console call.
void columnone(Console &console) {
  if (console.terminal) conwrite(console, "\r");
}

// Up a line needs the console API, which acts at once, so what is pending goes
// out first.  Lines are counted in the screen buffer; the window is the part
// of it shown.
void lineabove(Console &console) {
  if (!console.terminal) return;
  conflush(console);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  COORD to{0, static_cast<SHORT>(info.dwCursorPosition.Y - 1)};
  // A move above the window's first line is ignored: the cursor stays put.
  if (to.Y < info.srWindow.Top) return;
  SetConsoleCursorPosition(out, to);
}

// The length of the UTF-8 sequence at text[at], 0 if there is none.
std::size_t utf8length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // The second byte rules out overlong forms, surrogates and code points past U+10FFFF.
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

// Asked once: every question to the console costs as much as a write.
UINT consolecodepage() {
  static UINT codepage = GetConsoleOutputCP();
  return codepage;
}

void appendwide(std::wstring &wide, UINT codepage, std::string_view bytes) {
  if (bytes.empty()) return;
  int size = static_cast<int>(bytes.size());
  int length = MultiByteToWideChar(codepage, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return;
  std::size_t at = wide.size();
  wide.resize(at + static_cast<std::size_t>(length));
  MultiByteToWideChar(codepage, 0, bytes.data(), size, wide.data() + at, length);
}

// The bytes as the console should show them: UTF-8 as its characters, every
// other byte (a code-page preset's output) through the console's code page,
// as the console shows bytes written to it.  A lead byte of a double-byte code
// page takes its trail byte along, even one that looks like ASCII.  Every
// piece of output ends with a whole character, so none is cut between pieces.
std::wstring consoletext(std::string_view bytes) {
  std::wstring wide;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t start = at;
    while (at < bytes.size()) {
      std::size_t length = utf8length(bytes, at);
      if (length == 0) break;
      at += length;
    }
    appendwide(wide, CP_UTF8, bytes.substr(start, at - start));
    start = at;
    while (at < bytes.size() && utf8length(bytes, at) == 0)
      at += IsDBCSLeadByteEx(consolecodepage(), static_cast<BYTE>(bytes[at])) ? 2 : 1;
    appendwide(wide, consolecodepage(), bytes.substr(start, std::min(at, bytes.size()) - start));
  }
  return wide;
}

// Writes the bytes to the console as text; false if it takes none (standard
// output is no console after all).
bool writeconsole(std::string_view bytes) {
  std::wstring whole = consoletext(bytes);
  std::wstring_view text = whole;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // Old consoles refuse very large writes; a piece never splits a surrogate pair.
  constexpr std::size_t piece = 16384;
  while (!text.empty()) {
    std::size_t count = std::min(piece, text.size());
    if (count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
    DWORD written = 0;
    if (!WriteConsoleW(out, text.data(), static_cast<DWORD>(count), &written, nullptr) || written == 0)
      return text.size() < whole.size();
    text.remove_prefix(written);
  }
  return true;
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
#ifdef _WIN32
  } else if (console.terminal && writeconsole(console.pending)) {
    // Shown as text; bytes only where there is no console.
#endif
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

