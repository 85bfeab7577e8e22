// The conversion pass: every value record of the dump, its title, the skip
// rules, the text conversion and the store.
#pragma once

#include <cstdint>
#include <string>

// A title keeps at most this many output bytes.
constexpr std::size_t titlelimit = 255;

struct PassState {
  std::int32_t records = 0;
  std::int32_t lastshown = 5;
  std::string title;
  bool quiet = false;
  bool ioerror = false;  // the line "ioresult?!" was printed
};

extern PassState pass;

void conversionpass();
// Reads the title that starts at the current byte; the position ends on the
// first "'" of the closing "','" or at the dump's end.
void titlescan(std::string &title);
void trimtitle(std::string &title);
bool skiptitle(const std::string &title);
