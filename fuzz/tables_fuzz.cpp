// Every table reader on the same bytes, and the converter's tables built from
// them: nothing is read outside the input, every result keeps its limits, and
// what can be written back reads back the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "converter/tables/tables.h"
#include "tablefile/tablefile.h"

namespace {

// Aborts instead of returning an error, because the fuzzer records an abort as a crash and keeps
// the input that caused it.
void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "tables fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);

  MappingRead maps = parsemappings(bytes);
  // Only whole records count: two records' worth of bytes plus 5 more must give two records and 5
  // trailing bytes.
  check(maps.records.size() == size / mappingrecordsize && maps.trailing == size % mappingrecordsize,
        "mapping records and trailing bytes do not add up");
  for (std::size_t i = 0; i < maps.records.size(); ++i) {
    auto again = encodemapping(maps.records[i]);
    // The count checked above keeps this offset inside the input.
    check(std::memcmp(again.data(), data + i * mappingrecordsize, mappingrecordsize) == 0,
          "a mapping record does not encode back to its bytes");
    check(mappingtext(maps.records[i].text).size() <= mappingtextsize, "mapping text too long");
  }

  TagRead tags = parsetags(bytes);
  check(tags.records.size() == size / tagrecordsize && tags.trailing == size % tagrecordsize,
        "tag records and trailing bytes do not add up");
  for (const TagRecord &t : tags.records)
    check(t.name.size() <= tagfieldsize && t.replacement.size() <= tagfieldsize, "tag field too long");

  std::vector<std::string> lines = splitlines(bytes);
  // Even an empty line uses up at least one byte, its line end, so empty input must give no lines.
  check(lines.size() <= size, "more lines than bytes");
  for (const std::string &line : lines) {
    check(line.size() <= linelimit, "line too long");
    check(line.find_first_of(std::string("\r\n\x1a", 3)) == std::string::npos, "line holds CR, LF or 0x1A");
    EntityLine e = splitentity(line);
    check(e.name.find(';') == std::string::npos, "entity name holds ';'");
    if (line.find(';') != std::string::npos) {
      // With the check before it, this pins the split to the first semicolon: "a;b;c" must give
      // "a" and "b;c".
      check(e.name + ";" + e.replacement == line, "entity line does not split at its first ';'");
    } else {
      check(e.name.empty() && e.replacement == line, "entity line without ';'");
    }
  }

  std::vector<std::uint8_t> all(data, data + size);
  // Made once and reused for every input, so settables must replace whatever an earlier input
  // left.
  static Tables &tables = *new Tables;  // 720 kB: not on the stack
  settables(tables, all, all, all, all);
  // back() needs at least one entry, which the "/" added by the converter provides even for empty
  // input.
  check(tables.tags.entries.size() <= tagcapacity && tables.tags.entries.back().name == "/", "tag table");
  check(tables.keywords.keywords.size() <= keywordcapacity, "keyword table");
  check(tables.entities.entries.size() <= entitycapacity, "entity table");
  // What savemap would write reads back as the same map.
  std::vector<std::uint8_t> written = mapbytes(tables);
  check(written.size() % mappingrecordsize == 0, "written map cut off");
  // The second map is compared with the first one written, not with the input, whose trailing
  // bytes could not come back.
  settables(tables, written, {}, {}, {});
  check(mapbytes(tables) == written, "written map does not read back the same");
  return 0;
}
