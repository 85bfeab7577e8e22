#include "converter/base/console.h"

#include <algorithm>
#include <cstdio>

#include "converter/base/platform.h"
#include "tablefile/tablefile.h"
#include "tablefile/utf8.h"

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

// The length of the UTF-8 sequence at text[at], 0 if there is none.
std::size_t utf8length(std::string_view text, std::size_t at) {
  std::uint32_t code = 0;
  return utf8decode(text, at, code);
}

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
  ++console.handovers;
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

// A status text's title is in the tables' code page; the console gets it as
// UTF-8, its characters, whatever the console's own code page is.
std::string consoletitle(const Console &console, std::string_view text) {
  if (console.titlecodepage == 0 || text.empty()) return std::string(text);
  std::wstring wide;
  appendwide(wide, console.titlecodepage, text);
  int size = static_cast<int>(wide.size());
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string(text);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}
#else
std::string_view lineend(const Console &) { return "\n"; }

// A terminal here takes the bytes as they are.
std::string consoletitle(const Console &, std::string_view text) { return std::string(text); }

void columnone(Console &console) {
  if (console.terminal) conwrite(console, "\r");
}

void lineabove(Console &console) {
  // At the window's top the terminal ignores the move up, as wanted.
  if (console.terminal) conwrite(console, "\x1b[A\r");
}
#endif

bool isplainascii(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// The most columns a text can take: a character of several bytes takes at
// most two, any other byte at most one.  A control byte (C1 ones in UTF-8
// too) may move the cursor anywhere: no bound.
constexpr std::size_t unbounded = std::string::npos;
std::size_t columnbound(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return unbounded;
    std::size_t length = utf8length(text, at);
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) return unbounded;
    columns += length >= 3 ? 2 : 1;
    at += length >= 2 ? length : 1;
  }
  return columns;
}

// A status text from column 1 hides every earlier one it is as wide as; a
// wider one whose first columns it fills keeps only its tail, which the new
// text takes on (the cursor then goes back to where the new text ends).  Only
// a text of plain ASCII has a known width.  Text added at the cursor belongs
// to the status text before it; after anything else its column is not known,
// so nothing before it is touched.  A progress line hides an earlier one no
// longer than itself.
void addwaiting(std::vector<ConsoleDraw> &waiting, ConsoleDraw draw) {
  if (draw.kind == ConsoleDraw::more) {
    if (!waiting.empty() && waiting.back().kind == ConsoleDraw::status &&
        waiting.back().cursorat == std::string::npos) {
      waiting.back().text += draw.text;
    } else {
      waiting.push_back(std::move(draw));
    }
    return;
  }
  if (draw.kind == ConsoleDraw::progress) {
    // Text added after a progress line stands where that line left the cursor.
    for (std::size_t i = waiting.size(); i-- > 0 && waiting[i].kind != ConsoleDraw::more;)
      if (waiting[i].kind == ConsoleDraw::progress && waiting[i].text.size() <= draw.text.size())
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
  } else if (isplainascii(draw.text)) {
    std::size_t width = draw.text.size();
    // Only the text just before it shows its tail as it stands.
    bool latest = true;
    for (std::size_t i = waiting.size(); i-- > 0;) {
      ConsoleDraw &earlier = waiting[i];
      if (earlier.kind == ConsoleDraw::more) break;
      if (earlier.kind != ConsoleDraw::status) continue;
      std::size_t bound = columnbound(earlier.text);
      if (bound <= width) {
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (latest && bound != unbounded && isplainascii(std::string_view(earlier.text).substr(0, width))) {
        draw.text += earlier.text.substr(width);
        draw.cursorat = width;
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
      }
      latest = false;
    }
  }
  waiting.push_back(std::move(draw));
}

void put(Console &console, std::string_view text) {
  console.pending.append(text);
  if (console.pending.size() >= consolechunk) conflush(console);
}

void drawwaiting(Console &console) {
  std::vector<ConsoleDraw> waiting;
  waiting.swap(console.waiting);
  for (const ConsoleDraw &draw : waiting) {
    switch (draw.kind) {
      case ConsoleDraw::status:
        columnone(console);
        put(console, draw.text);
        if (draw.cursorat != std::string::npos) {
          columnone(console);
          put(console, std::string_view(draw.text).substr(0, draw.cursorat));
        }
        break;
      case ConsoleDraw::more: put(console, draw.text); break;
      case ConsoleDraw::progress:
        lineabove(console);
        put(console, draw.text);
        put(console, lineend(console));
        break;
    }
  }
}

void drawlater(Console &console, ConsoleDraw draw) {
  addwaiting(console.waiting, std::move(draw));
  conpace(console);
}

}  // namespace

void consoleinit(Console &console) {
#ifdef _WIN32
  // Bytes go out as they are: a text-mode stdout would put a CR before every LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  console.terminal = stdoutisterminal();
  // Each console call costs (a Windows console's most): a status text per
  // record, or per entry, would make the console the run's slowest part.
  if (console.terminal) console.drawgap = terminaldrawgap;
}

void conencoding(Console &console, std::string_view encoding) {
  std::uint32_t codepage = encodingcodepage(encoding);
  // UTF-8 is shown as its characters anyway, and ASCII is UTF-8.
  console.titlecodepage = codepage == utf8codepage || codepage == asciicodepage ? 0 : codepage;
}

void conwrite(Console &console, std::string_view text) {
  if (!console.waiting.empty()) drawwaiting(console);
  put(console, text);
}

void conint(Console &console, std::int64_t value) { conwrite(console, std::to_string(value)); }

void conline(Console &console) { conwrite(console, lineend(console)); }

void conflush(Console &console) {
  if (!console.waiting.empty()) drawwaiting(console);
  if (console.pending.empty()) return;
  ++console.handovers;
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

void conpace(Console &console) {
  if (console.drawgap.count() != 0) {
    auto now = std::chrono::steady_clock::now();
    if (now - console.drawn < console.drawgap) return;
    console.drawn = now;
  }
  conflush(console);
}

void constatus(Console &console, std::string_view text) {
  if (!console.terminal) return;
  drawlater(console, {ConsoleDraw::status, consoletitle(console, text)});
}

void constatusmore(Console &console, std::string_view text) {
  if (!console.terminal) return;
  drawlater(console, {ConsoleDraw::more, consoletitle(console, text)});
}

std::int32_t percentof(long double done, long double total) {
  if (total == 0) return 0;
  return static_cast<std::int32_t>(done / total * 100.0L);
}

void conprogress(Console &console, std::int32_t &lastshown, std::int32_t percent, std::string_view suffix) {
  if (percent == lastshown) return;
  lastshown = percent;
  std::string text = std::to_string(percent);
  text += suffix;
  if (console.terminal) {
    drawlater(console, {ConsoleDraw::progress, std::move(text)});
    return;
  }
  conwrite(console, text);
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

