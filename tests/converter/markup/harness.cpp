/*
 * Builds small SQL dumps around one text field and drives the converter over them, so that a test
 * can compare the text, the stop and what is left. A dump builder and its offset function belong
 * together, as the offset is where spanat or moveto has to put the converter. A test either has
 * convertfield do everything at once, or makes one run with runwith and repeats opendump or
 * reopendump, moveto, convertnow and closedump on it.
 */
#include "tests/converter/markup/harness.h"

#include <gtest/gtest.h>


#include "converter/dump/source.h"

namespace {
constexpr std::string_view insertinto = "INSERT INTO cur VALUES ";
constexpr std::string_view recordhead = "(1,0,'T','";
constexpr std::string_view fieldtail = "','c');\n";
// "INSERT" still lies whole in the first 10,000 bytes when it starts here.
constexpr std::size_t lateinsert = 9990;
}  // namespace

std::string fielddump(std::string_view field) {
  std::string dump(insertinto);
  dump += recordhead;
  dump += field;
  dump += fieldtail;
  return dump;
}

// The two heads are 23 and 10 bytes long, so the field begins at offset 33.
std::size_t fieldoffset() { return insertinto.size() + recordhead.size(); }

std::string latedump(std::string_view field, std::size_t lead) {
  std::string dump(lateinsert, '-');
  dump += insertinto;
  dump.append(lead, '-');
  dump += recordhead;
  dump += field;
  dump += fieldtail;
  return dump;
}

// Has to add up the same parts as latedump puts before the field: 9990 + 23 + 10 = 10,023 with no
// lead, and one more for each lead byte.
std::size_t lateoffset(std::size_t lead) { return lateinsert + insertinto.size() + lead + recordhead.size(); }

std::unique_ptr<Run> runwith(const TableBytes &tables, const CleanSetup &clean) {
  auto run = makerun();
  settables(run->tables, tables.utf8, tables.html, tables.table, tables.htmlesc);
  cleannames(run->clean.names, clean.names);
  templatetable(run->clean.templates, clean.templates);
  return run;
}

void opendump(Run &run, const TempDir &dir, const std::string &dump, std::int64_t span) {
  writebytes(dir / "dump.sql", dump);
  reopendump(run, dir, span);
}

void reopendump(Run &run, const TempDir &dir, std::int64_t span) {
  // A failure here returns from this function alone, and GoogleTest takes ASSERT_TRUE only in
  // functions that return void.
  ASSERT_TRUE(openwindow(run, (dir / "dump.sql").string(), span));
}

void closedump(Run &run) { sourceclose(run.window.source); }

FieldConverted convertnow(Run &run, const std::string &dump, std::int64_t startdepth, bool registration,
                          const CleanSetup &clean) {
  return convertnow(run, run.window, dump, startdepth, registration, clean);
}

FieldConverted convertnow(Run &run, ByteWindow &w, const std::string &dump, std::int64_t startdepth,
                          bool registration, const CleanSetup &clean) {
  FieldConverted out;
  // Set on every call, so that a run used for several articles doesn't keep the target of the one
  // before.
  run.clean.hastarget = clean.hastarget;
  run.clean.target = clean.target;
  static_cast<Converted &>(out) = convertnow(run, w, startdepth, registration, clean.on);
  // The stop counts from the dump's first byte, so it cuts the dump directly; a stop at or past
  // the end leaves rest empty.
  if (out.stop < static_cast<std::int64_t>(dump.size())) out.rest = dump.substr(static_cast<std::size_t>(out.stop));
  return out;
}

FieldConverted convertfield(const TableBytes &tables, const std::string &dump, std::size_t offset, std::int64_t span,
                            std::int64_t startdepth, const CleanSetup &clean) {
  auto run = runwith(tables, clean);
  if (span == windowlength) {
    // The whole dump in reach: a span in memory, as the converter sees a text on its own.
    ByteWindow w;
    spanat(w, dump, static_cast<std::int64_t>(offset));
    return convertnow(*run, w, dump, startdepth, true, clean);
  }
  TempDir dir;
  opendump(*run, dir, dump, span);
  moveto(run->window, static_cast<std::int64_t>(offset));
  FieldConverted out = convertnow(*run, dump, startdepth, true, clean);
  // Comes before dir goes out of scope, so the file is closed first.
  closedump(*run);
  return out;
}

std::vector<std::uint8_t> slotbytes(const std::vector<std::pair<std::uint16_t, std::string>> &slots) {
  std::vector<std::uint8_t> out;
  for (const auto &[code, text] : slots) {
    std::string r = mappingrecord(code, text);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

std::vector<std::uint8_t> tagbytes(const std::vector<std::pair<std::string, std::string>> &tags) {
  std::vector<std::uint8_t> out;
  for (const auto &[name, replacement] : tags) {
    std::string r = tagrecord(name, replacement);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

std::vector<std::uint8_t> linebytes(const std::vector<std::string> &lines) {
  std::vector<std::uint8_t> out;
  for (const std::string &line : lines) {
    out.insert(out.end(), line.begin(), line.end());
    // The last line gets its line break too, and an empty list gives no bytes.
    out.push_back('\n');
  }
  return out;
}
