// What a Windows console shows of the converter's output, read back from a
// screen buffer of its own.  The test needs a console: under Wine a program
// has one when its standard output is a terminal (CTest gives it one).  The
// console's code page is 932, a double-byte one, for the bytes that are not
// UTF-8.
#include "converter/base/console.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

namespace {

// A fresh screen buffer as standard output, for one test.
class ScreenBuffer : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(GetConsoleWindow() || GetConsoleCP()) << "no console";
    buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(buffer, INVALID_HANDLE_VALUE);
    saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, buffer);
    consoleinit(console);
    ASSERT_TRUE(console.terminal);
    // Each text at once, to be read back; the pacing has a test of its own.
    console.drawgap = {};
  }
  void TearDown() override {
    console.terminal = false;
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(buffer);
  }

  // Row y as shown, without the blanks at its end.
  std::wstring row(SHORT y) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(buffer, &info);
    std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(buffer, text.data(), static_cast<DWORD>(text.size()), COORD{0, y}, &got);
    text.resize(got);
    text.erase(text.find_last_not_of(L' ') + 1);
    return text;
  }
  COORD cursor() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(buffer, &info);
    return info.dwCursorPosition;
  }

  HANDLE buffer = INVALID_HANDLE_VALUE;
  HANDLE saved = nullptr;
  Console console;
};

TEST_F(ScreenBuffer, BytesShowAsTheirCharacters) {
  struct Case {
    const char *bytes;
    const wchar_t *shown;
  };
  const std::vector<Case> cases = {
      {"K\xC3\xA4se \xD0\x96\xCE\xA9 \xE2\x80\x93 \xEF\xBD\xB1", L"K\u00e4se \u0416\u03a9 \u2013 \uff71"},
      // Code page 932: a lead byte with an ASCII-like trail byte, a single-byte katakana.
      {"\x83\x5C\xB1", L"\u30bd\uff71"},
      {"\xC3\xA4\x83\x5C!\xC3\xA4", L"\u00e4\u30bd!\u00e4"},
      // A title cut inside a character: the stray byte goes through the code page.
      {"Tr\xC3...", L"Tr\uff83..."},
      // Not UTF-8: an overlong form, continuation bytes without a lead byte.
      {"\xC1\xBF", L"\uff81\uff7f"},
      {"a\xA4\xA4", L"a\uff64\uff64"},
  };
  SHORT y = 0;
  for (const Case &c : cases) {
    conwrite(console, c.bytes);
    conline(console);
    conflush(console);
    EXPECT_EQ(row(y), c.shown) << c.bytes;
    ++y;
  }
  EXPECT_EQ(cursor().X, 0);
  EXPECT_EQ(cursor().Y, y);
}

TEST_F(ScreenBuffer, StatusLineIsRewrittenBelowTheProgressLine) {
  // The progress line goes above the cursor, into the line left for it.
  conwrite(console, "converting");
  conline(console);
  conline(console);
  std::int32_t last = firstshownpercent;
  conprogress(console, last, 7, "% done");
  constatus(console, "reading data... ");
  constatusmore(console, "12 bytes");
  constatus(console, "sorting");
  EXPECT_EQ(row(0), L"converting");
  EXPECT_EQ(row(1), L"7% done");
  EXPECT_EQ(row(2), L"sorting data... 12 bytes");
  conprogress(console, last, 8, "% done");
  constatus(console, "\xC3\xA4");
  EXPECT_EQ(row(0), L"converting");
  EXPECT_EQ(row(1), L"8% done");
  EXPECT_EQ(row(2), L"\u00e4orting data... 12 bytes");
  EXPECT_EQ(cursor().X, 1);
  EXPECT_EQ(cursor().Y, 2);
}

TEST_F(ScreenBuffer, TitlesShowInTheTablesCodePage) {
  // The console's own code page is 932; the tables' decides how a status
  // text's title reads, and the rest of the output stays as it was.
  struct Case {
    const char *encoding;
    const char *status;
    const wchar_t *shown;
  };
  const std::vector<Case> cases = {
      {"CP1252", "\xD6l \xFC" "ber \xDC" "berma\xDF", L"\u00d6l \u00fcber \u00dcberma\u00df"},
      // Bytes that would read as UTF-8 are Windows-1252 all the same.
      {"CP1252", "\xC3\xA4 \x80", L"\u00c3\u00a4 \u20ac"},
      {"CP932", "\x93\x8C\x8B\x9E \x83\x5C", L"\u6771\u4eac \u30bd"},
      {"Shift_JIS", "\xB1\xB2", L"\uff71\uff72"},
      {"UTF-8", "K\xC3\xA4se", L"K\u00e4se"},
      {"ASCII", "Berlin", L"Berlin"},
  };
  SHORT y = 0;
  for (const Case &c : cases) {
    conencoding(console, c.encoding);
    constatus(console, c.status);
    conline(console);
    conflush(console);
    EXPECT_EQ(row(y), c.shown) << c.encoding;
    ++y;
  }
  // Other output keeps UTF-8 as its characters: file names are UTF-8.
  conencoding(console, "CP1252");
  conwrite(console, "converting K\xC3\xA4se.sql");
  conline(console);
  conflush(console);
  EXPECT_EQ(row(y), L"converting K\u00e4se.sql");
}

TEST_F(ScreenBuffer, PacedTextsEndInThePictureOfEveryTextDrawn) {
  auto steps = [&](Console &to) {
    conwrite(to, "converting");
    conline(to);
    conline(to);
    std::int32_t last = firstshownpercent;
    for (int i = 0; i < 600; ++i) {
      conprogress(to, last, i / 6, "% done   ");
      constatus(to, "found keyword #" + std::to_string(i) + std::string(42, ' '));
      constatus(to, "  formatting data for #" + std::to_string(i) + ": " + titledisplay("K\xC3\xA4se"));
      constatus(to, "sorting articles..." + std::string(49, ' '));
      char spin[2] = {"|/-\\"[i % 4], 0};
      constatus(to, spin);
    }
    conflush(to);
  };
  steps(console);
  std::vector<std::wstring> drawn{row(0), row(1), row(2)};
  COORD drawncursor = cursor();
  std::int64_t drawnhandovers = console.handovers;
  // The same again on a fresh buffer, with the texts paced.
  HANDLE second = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_OUTPUT_HANDLE, second);
  CloseHandle(buffer);
  buffer = second;
  Console paced;
  consoleinit(paced);
  ASSERT_TRUE(paced.terminal);
  ASSERT_GT(paced.drawgap.count(), 0);
  paced.drawgap = std::chrono::hours(1);
  paced.drawn = std::chrono::steady_clock::now();
  steps(paced);
  EXPECT_EQ(row(0), drawn[0]);
  EXPECT_EQ(row(1), drawn[1]);
  EXPECT_EQ(row(2), drawn[2]);
  EXPECT_EQ(cursor().X, drawncursor.X);
  EXPECT_EQ(cursor().Y, drawncursor.Y);
  EXPECT_GT(drawnhandovers, 2400);
  EXPECT_LT(paced.handovers, 10);
  paced.terminal = false;
}

}  // namespace

int main(int argc, char **argv) {
  // Before the first output: the converter asks the console once.
  SetConsoleOutputCP(932);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
