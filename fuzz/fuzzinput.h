// What the fuzz targets share: the fixed tables of the text target, the way a
// conversion input is cut into files, and a stop that returns to the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tablefile/tablefile.h"

// Between the parts of a conversion input: option byte and dump, utf8.lxt,
// html.lxt, table.lxt, htmlesc.lxt, names.lxt, templates.lxt.  A part that
// is missing is a missing file.
constexpr std::string_view partseparator = "\x01LXF\x01";
constexpr std::size_t conversionparts = 7;

inline std::vector<std::string_view> splitparts(std::string_view input) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < conversionparts) {
    std::size_t at = input.find(partseparator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + partseparator.size());
  }
  parts.push_back(input);
  return parts;
}

// Option byte of a conversion input.
constexpr std::uint8_t optionquiet = 1;
constexpr std::uint8_t optionsplit = 2;
constexpr std::uint8_t optionterminal = 4;  // status lines are built and written
constexpr std::uint8_t optionclean = 128;   // the clean converter, articles only
// The dump is put behind "INSERT" and a filler as long as the probe, which is
// read whole at set-up: only then do small spans make the window refill.
constexpr std::uint8_t optionfar = 64;
// The remaining bits choose the window's span, so that refills fall everywhere.
constexpr std::int64_t fuzzspans[] = {64, 65, 77, 100, 128, 255, 1024, 1 << 16};
inline std::int64_t spanof(std::uint8_t options) { return fuzzspans[(options >> 3) & 7]; }

struct FixedTables {
  std::vector<std::uint8_t> utf8, html, table, htmlesc, names;
};

inline std::vector<std::uint8_t> bytesof(std::string_view s) { return {s.begin(), s.end()}; }

// The names of the clean converter's text target: localized file and
// category names and redirect words.
inline std::vector<std::uint8_t> fixednames() {
  return bytesof("file Datei\nfile Bild\ncategory Kategorie\nmedia Medium\nredirect #WEITERLEITUNG\n"
                 "file \xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB\nredirect \xEF\xBC\x83\xE8\xBB\xA2\xE9\x80\x81\n");
}

// Small tables with an entry for every case the converter has: a mapped
// character, a one-blank character, tags with and without replacement, the
// usual table attributes and entities.
inline FixedTables fixedtables() {
  FixedTables t;
  auto map = [&](std::uint16_t code, std::string_view text) {
    auto r = encodemapping(code, text);
    t.utf8.insert(t.utf8.end(), r.begin(), r.end());
  };
  map(0x41, "A");
  map(0xA0, " ");
  map(0xDF, "ss");
  map(0xE4, "ae");
  map(0xE9, "e");
  map(0x20AC, "EUR");
  auto tag = [&](std::string_view name, std::string_view replacement) {
    auto r = encodetag(name, replacement);
    t.html.insert(t.html.end(), r.begin(), r.end());
  };
  tag("BR", " ");
  tag("B", "");
  tag("P", " \\ ");
  tag("/TD", " | ");
  tag("REF", "[");
  t.table = bytesof("BORDER\nCELLPADDING\r\nSTYLE\nCLASS\nALIGN\nWIDTH\n\nborder\n");
  t.htmlesc = bytesof("amp;&\nnbsp; \nlt;<\ngt;>\nquot;\"\n#65;X\nsemi;;\nnoseparator\n;empty name\n");
  t.names = fixednames();
  return t;
}

inline std::string joinparts(std::uint8_t options, std::string_view dump, const FixedTables &t) {
  std::string out(1, static_cast<char>(options));
  out += dump;
  for (const auto *part : {&t.utf8, &t.html, &t.table, &t.htmlesc, &t.names}) {
    out += partseparator;
    out.append(part->begin(), part->end());
  }
  return out;
}
