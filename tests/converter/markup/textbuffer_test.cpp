// A converted text longer than TextBuffer keeps its first 15,728,640 bytes;
// the conversion still runs to the end of its text field, so the record after
// it converts as usual.  The big articles are generated here.
#include <gtest/gtest.h>

#include "converter/driver/run.h"
#include "converter/markup/text.h"
#include "converter/tables/tables.h"
#include "tests/converter/markup/harness.h"

namespace {

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

constexpr std::string_view secondrecord = "(2,0,'U','second \\'text\\'','c');\n";

// The dump of two records, the first with the given text field.
std::string twodump(const std::string &field) {
  std::string dump = fielddump(field);
  dump.resize(dump.size() - 3);  // ");\n"
  dump += "),";
  dump += secondrecord;
  return dump;
}

// Converts the first record, checks where it stopped, then converts the second.
std::string convertboth(Run &run, const std::string &dump, std::string &second) {
  TempDir dir;
  opendump(run, dir, dump);
  moveto(run.window, static_cast<std::int64_t>(fieldoffset()));
  TextBuffer &text = run.text.buffer;
  std::string first = convertnow(run, dump, 0, false).text;
  EXPECT_EQ(text.bytes[text.length], 0);
  std::size_t marker = dump.size() - secondrecord.size() - std::string_view("','c'),").size();
  EXPECT_EQ(offsetnow(run.window), static_cast<std::int64_t>(marker));
  moveto(run.window, static_cast<std::int64_t>(dump.size() - secondrecord.size() + std::string_view("(2,0,'U','").size()));
  // The counters go on across records, as in a run.
  textreset(text);
  Markup markup = markupfor(run.window, run.tables, run.text);
  convertarticle(markup);
  second = std::string(textview(text));
  closedump(run);
  return first;
}

TEST(TextBufferFull, KeepsTheFirstBytesAndTheNextRecordConverts) {
  auto run = makerun();
  Tables &tables = run->tables;
  settables(tables, slotbytes({{0xDF, "ss"}}), {}, {}, {});
  // "xxx" and units of eight output bytes put the limit inside the "ss" of a
  // unit: one "s" still fits.
  const std::string unit = "Stra\xC3\x9F" "e ";
  const std::size_t units = static_cast<std::size_t>(textcapacity) / 8 + 1000;
  std::string field = "xxx" + repeat(unit, units) + "{{ #REDIRECT &amp; \\n more";
  std::string second;
  std::string first = convertboth(*run, twodump(field), second);
  std::string expected = ("xxx" + repeat("Strasse ", units)).substr(0, static_cast<std::size_t>(textcapacity));
  ASSERT_EQ(first.size(), expected.size());
  EXPECT_TRUE(first == expected);
  EXPECT_EQ(first.substr(first.size() - 5), "Stras");
  // What comes after the limit is still converted, it only adds no bytes.
  EXPECT_EQ(run->text.bracedepth, 2);
  EXPECT_EQ(run->text.redirectcount, 1);
  EXPECT_EQ(second, "second 'text'");
}

TEST(TextBufferFull, TextsAroundTheLimit) {
  auto run = makerun();
  Tables &tables = run->tables;
  settables(tables, {}, {}, {}, {});
  const std::size_t limit = static_cast<std::size_t>(textcapacity);
  for (std::size_t length : {limit - 1, limit, limit + 1}) {
    SCOPED_TRACE(length);
    std::string second;
    std::string first = convertboth(*run, twodump(std::string(length, 'x')), second);
    EXPECT_EQ(first.size(), std::min(length, limit));
    EXPECT_EQ(first.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(second, "second 'text'");
  }
}

}  // namespace
