// Runs the literate example files in examples/: each example is an article's
// text field as it stands in the dump and the text the converter makes of it.
// examples/README.txt describes the notation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/converter/markup/harness.h"

namespace {

// Turns the example files into parameterised tests, one Example for each fenced block. allexamples
// finds the files, readexamples cuts them into blocks, and parseblock fills an Example by way of
// directive and decode. A malformed block does not stop the reading: its message is kept in the
// Example and fails that example's tests later. Converts checks the result against the file, and
// SameAcrossRefills checks that small windows give the same result as a large one.
struct Example {
  std::string file;
  int line = 0;  // of the opening fence
  std::string heading;
  std::string error;  // the example itself is malformed
  TableBytes tables;
  std::string input, expected;
  std::int32_t startdepth = 0, bracedepth = 0, redirects = 0;
  // Tells a stated depth from a missing %bracedepth, for which parseblock takes over the start
  // depth.
  bool depthgiven = false;
  std::vector<std::uint32_t> registered;
  // Needed because an empty rest is a valid expectation and differs from having no %rest line,
  // which stands for the usual end of the record.
  bool restgiven = false;
  std::string rest;
  CleanSetup clean;  // on for the examples of clean*.txt
};

constexpr std::string_view openhex = "\u27E8", closehex = "\u27E9";  // ⟨ and ⟩

// Plain bytes with ⟨hex pairs⟩ for bytes that cannot be typed.
bool decode(std::string_view line, std::string &out, std::string &error) {
  out.clear();
  // A blank at the end of a line cannot be seen in the file, so it is refused unless written in
  // hex.
  if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
    error = "trailing blank: write it as " + std::string(openhex) + "20" + std::string(closehex);
    return false;
  }
  while (!line.empty()) {
    std::size_t open = line.find(openhex);
    // Without an opening bracket, open is npos and substr takes all that is left of the line.
    out += line.substr(0, open);
    if (open == std::string_view::npos) break;
    line.remove_prefix(open + openhex.size());
    std::size_t close = line.find(closehex);
    if (close == std::string_view::npos) {
      error = "unclosed " + std::string(openhex);
      return false;
    }
    // Pairs are separated by blanks, so ⟨C3 A4⟩ gives two bytes and empty brackets give none.
    std::istringstream pairs{std::string(line.substr(0, close))};
    std::string pair;
    while (pairs >> pair) {
      // "20*60" is sixty blanks.
      std::size_t times = 1, star = pair.find('*');
      // For "20*60", star is 2, the count is "60" and pair shrinks to "20", so 60 bytes of 0x20
      // are appended. The count must be cut off before the check for two hex digits below.
      if (star != std::string::npos) {
        std::string count = pair.substr(star + 1);
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) {
          error = "not a count: " + pair;
          return false;
        }
        times = std::stoul(count);
        pair.resize(star);
      }
      if (pair.size() != 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
          !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
        error = "not a hex pair: " + pair;
        return false;
      }
      out.append(times, static_cast<char>(std::stoi(pair, nullptr, 16)));
    }
    line.remove_prefix(close + closehex.size());
  }
  return true;
}

void append(std::vector<std::uint8_t> &to, std::string_view bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// Applies one "%word argument" line to ex, and returns false with ex.error set if it cannot. The
// argument is decoded before it is taken apart, so hex brackets work in every directive.
bool directive(Example &ex, std::string_view line) {
  // For "%slot DF ss", blank is 5, the word is the 4 characters after the percent sign and the
  // argument is "DF ss". A line without a blank has an empty argument.
  std::size_t blank = line.find(' ');
  std::string word(line.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1));
  std::string_view arg = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  std::string bytes;
  if (!decode(arg, bytes, ex.error)) return false;
  std::istringstream words(bytes);
  if (word == "slot" || word == "html") {
    // "%slot DF ss": a code and its text; "%html BR ⟨20⟩": a tag name and its replacement.
    std::size_t split = bytes.find(' ');
    // Only the first blank separates, so the tail may hold blanks itself: "BR ⟨20⟩" decodes to BR
    // and two blanks, which gives the head "BR" and the tail " ".
    std::string head = bytes.substr(0, split), tail = split == std::string::npos ? "" : bytes.substr(split + 1);
    if (word == "slot") {
      append(ex.tables.utf8, mappingrecord(static_cast<std::uint16_t>(std::stoul(head, nullptr, 16)), tail));
    } else {
      append(ex.tables.html, tagrecord(head, tail));
    }
  } else if (word == "keyword" || word == "entity") {
    // A line of table.lxt or htmlesc.lxt, as it stands in the file.
    append(word == "keyword" ? ex.tables.table : ex.tables.htmlesc, bytes + "\n");
  } else if (word == "bracedepth-before") {
    words >> ex.startdepth;
  } else if (word == "bracedepth") {
    words >> ex.bracedepth;
    ex.depthgiven = true;
  } else if (word == "redirects") {
    words >> ex.redirects;
  } else if (word == "registered") {
    std::string code;
    while (words >> code) ex.registered.push_back(static_cast<std::uint32_t>(std::stoul(code, nullptr, 16)));
    // The codes may be listed in any order, but the comparison is exact, so a code listed twice
    // must also be reported twice.
    std::sort(ex.registered.begin(), ex.registered.end());
  } else if (word == "rest") {
    ex.rest = bytes;
    ex.restgiven = true;
  } else if (word == "name") {
    // A line of names.lxt, as it stands in the file.
    append(ex.clean.names, bytes + "\n");
  } else if (word == "target") {
    ex.clean.hastarget = true;
    ex.clean.target = bytes;
  } else {
    // A mistyped directive fails its example instead of being passed over.
    ex.error = "unknown directive %" + word;
    return false;
  }
  return true;
}

// Reads the directives first, then the input, the dot and the expected line. An input that begins
// with a percent sign would be taken for a directive, and one that is a single dot for the
// separator, so both need their first byte in hex.
void parseblock(Example &ex, const std::vector<std::string> &lines) {
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].empty() && lines[i][0] == '%')
    if (!directive(ex, lines[i++])) return;
  auto dot = std::find(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end(), ".");
  // With one directive, an input, "." and an expected line, i is 1 and dot stands at index 2:
  // inputs is 1 and two lines are left from the dot on, the most allowed.
  std::size_t inputs = static_cast<std::size_t>(dot - lines.begin()) - i;
  if (dot == lines.end() || inputs != 1 || lines.end() - dot > 2) {
    ex.error = "an example is one input line, a line \".\" and at most one expected line";
    return;
  }
  if (!decode(lines[i], ex.input, ex.error)) return;
  // Without a line after the dot, expected stays empty: the text must convert to nothing.
  if (dot + 1 != lines.end() && !decode(*(dot + 1), ex.expected, ex.error)) return;
  // Done after all directives, so %bracedepth and %bracedepth-before may come in either order.
  // Without %bracedepth the text must leave the depth as it was.
  if (!ex.depthgiven) ex.bracedepth = ex.startdepth;
}

// The file is read on the first call only; later calls return the same bytes.
const std::vector<std::uint8_t> &shippedtemplates() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(LEXIFORM_TEMPLATES, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

std::vector<Example> readexamples(const std::filesystem::path &file) {
  std::vector<Example> examples;
  // In binary mode a carriage return stays in the line, so a fence followed by one is not
  // recognised.
  std::ifstream in(file, std::ios::binary);
  std::string line, heading;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Headings count only between blocks. The inner loop takes the lines of a block, so an input
    // such as "#REDIRECT [[Ziel]]" is not mistaken for one.
    if (line.starts_with("#")) {
      // A line of nothing but "#" and blanks makes find_first_not_of return npos; the min turns
      // that into an empty heading. A heading holds for all blocks up to the next one.
      heading = line.substr(std::min(line.find_first_not_of("# "), line.size()));
    } else if (line == "~~~") {
      Example ex;
      ex.file = file.stem().string();
      ex.clean.on = ex.file.starts_with("clean");
      // The clean examples show what the shipped templates.lxt makes of a call.
      if (ex.clean.on) ex.clean.templates = shippedtemplates();
      ex.line = number;
      ex.heading = heading;
      std::vector<std::string> block;
      bool closed = false;
      while (std::getline(in, line)) {
        ++number;
        if (line == "~~~") {
          closed = true;
          break;
        }
        block.push_back(line);
      }
      if (closed) {
        parseblock(ex, block);
      } else {
        // The block has swallowed the rest of the file, so it is still added, with an error, to
        // make the mistake visible.
        ex.error = "no closing ~~~";
      }
      examples.push_back(std::move(ex));
    }
  }
  return examples;
}

std::vector<Example> allexamples() {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(LEXIFORM_MARKUP_EXAMPLES))
    if (entry.path().extension() == ".txt" && entry.path().filename() != "README.txt") files.push_back(entry.path());
  // The directory gives its entries in no fixed order; sorting keeps the order of the tests
  // stable.
  std::sort(files.begin(), files.end());
  std::vector<Example> all;
  for (const auto &file : files) {
    std::vector<Example> some = readexamples(file);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

std::string testname(const testing::TestParamInfo<Example> &info) {
  std::string name = info.param.file + "_";
  bool upper = true;
  for (char c : info.param.heading) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
      upper = false;
    } else {
      upper = true;
    }
    if (name.size() > 64) break;
  }
  return name + "_L" + std::to_string(info.param.line);
}

// Bytes shown so that blanks and control bytes can be seen in a failure.
std::string shown(std::string_view bytes) {
  std::string out = "\"";
  // The unsigned type matters: as a negative char, a byte from 0x80 on would index outside hex.
  for (unsigned char c : bytes) {
    if (c >= 0x21 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += std::string(openhex) + hex[c >> 4] + hex[c & 15] + std::string(closehex);
    }
  }
  return out + "\"";
}

// Failures name the example, not its bytes.
void PrintTo(const Example &ex, std::ostream *out) { *out << ex.file << ".txt:" << ex.line; }

void expectsame(const std::string &got, const std::string &wanted, const char *what) {
  EXPECT_EQ(got, wanted) << what << ":    " << shown(got) << "\nexpected: " << shown(wanted);
}

class ExampleTest : public testing::TestWithParam<Example> {};

TEST_P(ExampleTest, Converts) {
  const Example &ex = GetParam();
  SCOPED_TRACE(ex.file + ".txt:" + std::to_string(ex.line) + " " + ex.heading);
  ASSERT_TRUE(ex.error.empty()) << ex.error;
  std::string dump = fielddump(ex.input);
  FieldConverted got = convertfield(ex.tables, dump, fieldoffset(), windowlength, ex.startdepth, ex.clean);
  expectsame(got.text, ex.expected, "text");
  // Unless the example says otherwise, the conversion must stop on the quote that closes the text
  // field.
  expectsame(got.rest, ex.restgiven ? ex.rest : std::string("','c');\n"), "rest");
  EXPECT_EQ(got.redirects, ex.redirects);
  EXPECT_EQ(got.bracedepth, ex.bracedepth);
  EXPECT_EQ(got.registered, ex.registered);
}

// Small windows, with a lead before the record that the scan walks through
// with its refill checks, put a refill on each byte of the example in turn;
// the result must not change.  The dump goes on after the record, so that
// also the example's last bytes lie before a refill.
TEST_P(ExampleTest, SameAcrossRefills) {
  const Example &ex = GetParam();
  SCOPED_TRACE(ex.file + ".txt:" + std::to_string(ex.line) + " " + ex.heading);
  ASSERT_TRUE(ex.error.empty()) << ex.error;
  std::string more;
  for (int i = 0; i < 20; ++i) more += "-- more of the dump\n";
  // The yardstick is the same example in a large window, not its expected line, so a wrong
  // expectation fails Converts alone.
  FieldConverted whole =
      convertfield(ex.tables, fielddump(ex.input) + more, fieldoffset(), windowlength, ex.startdepth, ex.clean);
  auto run = runwith(ex.tables, ex.clean);
  TempDir dir;
  for (std::int64_t span : {64, 97}) {
    // Each lead moves the example one byte further against the window's edge. With spans 64 and 97
    // that makes 161 conversions for each example.
    for (std::size_t lead = 0; lead < static_cast<std::size_t>(span); ++lead) {
      SCOPED_TRACE("span " + std::to_string(span) + ", lead " + std::to_string(lead));
      std::string dump = latedump(ex.input, lead) + more;
      opendump(*run, dir, dump, span);
      moveto(run->window, static_cast<std::int64_t>(lateoffset(lead)));
      FieldConverted got = convertnow(*run, dump, ex.startdepth, false, ex.clean);
      closedump(*run);
      expectsame(got.text, whole.text, "text");
      ASSERT_EQ(got.rest, whole.rest);
      ASSERT_EQ(got.redirects, whole.redirects);
      ASSERT_EQ(got.bracedepth, whole.bracedepth);
      // expectsame does not end the test, so this stops after the first lead that differs instead
      // of reporting the same fault for the following ones.
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Markup, ExampleTest, testing::ValuesIn(allexamples()), testname);

}  // namespace
