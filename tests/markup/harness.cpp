/*
 * Builds a one-record SQL dump, writes it to a temporary directory and runs the article conversion
 * on its text field. The tables are set first, then the dump is opened under a window, moveto
 * walks to the field and convertnow converts from there. Window, code point map, brace depth and
 * redirect count are globals shared with the converter, so convertnow sets the last two and clears
 * the text buffer before it converts, and reads the results back afterwards.
 */
#include "tests/markup/harness.h"

#include <gtest/gtest.h>

#include <memory>

#include "converter/dump/source.h"
#include "converter/markup/text.h"
#include "converter/tables/tables.h"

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

// The prefix is 23 bytes and the record head 10, so the field begins at offset 33.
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

std::size_t lateoffset(std::size_t lead) { return lateinsert + insertinto.size() + lead + recordhead.size(); }

void opendump(const TempDir &dir, const std::string &dump, std::int64_t span) {
  writebytes(dir / "dump.sql", dump);
  reopendump(dir, span);
}

void reopendump(const TempDir &dir, std::int64_t span) {
  ASSERT_TRUE(sourceopen((dir / "dump.sql").string()));
  window.span = span;
  window.quiet = true;
  windowsetup();
}

void closedump() { sourceclose(); }

void moveto(std::int64_t offset) {
  // Far from the target, steps shorter than the refill margin only save
  // time; the last stretch goes byte by byte, as a scanner does.
  constexpr std::int64_t stride = refillmargin / 2, near = 2 * refillmargin;
  while (offsetnow() < offset) {
    // With more than two margins to go, a step of half a margin leaves over one and a half, so the
    // long stride cannot overshoot.
    advance(offset - offsetnow() > near ? stride : 1);
    refillcheck();
  }
}

Converted convertnow(const std::string &dump, std::int32_t startdepth, bool registration) {
  std::unique_ptr<Utf8Map> before;
  if (registration) before = std::make_unique<Utf8Map>(utf8map);
  bracedepth = startdepth;
  redirectcount = 0;
  textreset();
  convertarticle();
  Converted out;
  out.text = std::string(textview());
  out.stop = offsetnow();
  // substr throws for a start past the end; a stop at or beyond the end leaves rest empty.
  if (out.stop < static_cast<std::int64_t>(dump.size())) out.rest = dump.substr(static_cast<std::size_t>(out.stop));
  out.redirects = redirectcount;
  out.bracedepth = bracedepth;
  // The counter has 32 bits because a 16-bit one would wrap from 0xFFFF to 0 and never end the
  // loop.
  for (std::uint32_t code = 0; before && code <= 0xFFFF; ++code)
    if (before->slots[code].length == 0 && utf8map.slots[code].view() == "?") out.registered.push_back(code);
  return out;
}

Converted convertfield(const TableBytes &tables, const std::string &dump, std::size_t offset, std::int64_t span,
                       std::int32_t startdepth) {
  settables(tables.utf8, tables.html, tables.table, tables.htmlesc);
  TempDir dir;
  opendump(dir, dump, span);
  moveto(static_cast<std::int64_t>(offset));
  Converted out = convertnow(dump, startdepth);
  // Closed before dir goes out of scope, since Windows does not normally delete a file that is
  // open.
  sourceclose();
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
    out.push_back('\n');
  }
  return out;
}
