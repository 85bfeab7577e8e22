// The text converter's steady run, which passes over stretches 16 bytes at a
// time, against the same conversion byte by byte (a window without steady
// bytes): the same text, stop, counters, registrations, refills and status
// texts, through windows so small that they refill anywhere in an article.
#include <gtest/gtest.h>

#include <random>

#include "converter/tables/tables.h"
#include "tests/converter/markup/harness.h"

namespace {

// Tables whose keywords end stretches inside braces in every way there is:
// letters in both cases, a non-letter, a blank, a case byte; and one with
// more start bytes than the wide compares take.
struct TableCase {
  const char *name;
  TableBytes tables;
};

std::vector<TableCase> tablecases() {
  TableBytes common;
  common.utf8 = slotbytes({{0xDF, "ss"}, {0xE9, "e"}, {0x20AC, "EUR"}, {0xA0, " "}, {0xE4, "ae"}, {0x2013, "--"}});
  common.html = tagbytes({{"BR", " "}, {"TD", "|"}, {"B>", ""}});
  common.htmlesc = linebytes({"amp;&", "nbsp; ", "lt;<"});
  TableBytes few = common, odd = common, many = common, none = common;
  few.table = linebytes({"CLASS", "STYLE", "VALIGN"});
  odd.table = linebytes({"|X", "1A", " Q", "<B", "S"});
  many.table = linebytes({"ALPHA", "BETA", "CHI", "DELTA", "EPS", "FOO", "GAMMA", "HOTEL", "IOTA", "|X"});
  return {{"few keywords", few}, {"odd keywords", odd}, {"many keywords", many}, {"no keywords", none}};
}

struct Outcome {
  FieldConverted converted;
  std::int64_t base = 0;
  std::string console;
};

// Converts the text field at offset through a window of the given span, fast
// or byte by byte, with the status texts a terminal gets.
Outcome convertonce(const TableBytes &tables, const TempDir &dir, const std::string &dump, std::size_t offset,
                    std::int64_t span, std::int32_t depth, bool bytewise) {
  auto run = runwith(tables);
  Outcome out;
  run->console.terminal = true;
  run->console.capture = &out.console;
  run->tuning.bytewise = bytewise;
  reopendump(*run, dir, span);
  run->window.quiet = false;
  moveto(run->window, static_cast<std::int64_t>(offset));
  out.converted = convertnow(*run, dump, depth);
  conflush(run->console);
  out.base = run->window.base;
  closedump(*run);
  return out;
}

void expectsame(const TableBytes &tables, const TempDir &dir, const std::string &dump, std::size_t offset,
                std::int64_t span, std::int32_t depth) {
  SCOPED_TRACE("span " + std::to_string(span) + ", depth " + std::to_string(depth));
  Outcome fast = convertonce(tables, dir, dump, offset, span, depth, false);
  Outcome plain = convertonce(tables, dir, dump, offset, span, depth, true);
  ASSERT_EQ(fast.converted.text, plain.converted.text);
  ASSERT_EQ(fast.converted.stop, plain.converted.stop);
  ASSERT_EQ(fast.converted.rest, plain.converted.rest);
  ASSERT_EQ(fast.converted.redirects, plain.converted.redirects);
  ASSERT_EQ(fast.converted.bracedepth, plain.converted.bracedepth);
  ASSERT_EQ(fast.converted.registered, plain.converted.registered);
  ASSERT_EQ(fast.base, plain.base);
  ASSERT_EQ(fast.console, plain.console);
}

// What follows the record, so that no window reaches the dump's end early.
std::string moredump() {
  std::string more;
  for (int i = 0; i < 40; ++i) more += "-- more of the dump\n";
  return more;
}

std::string plainstretch(std::mt19937 &random, std::size_t length) {
  static const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?=|()*+-/%~_\"\x7F";
  std::string s;
  for (std::size_t i = 0; i < length; ++i) {
    s += letters[random() % letters.size()];
    if (random() % 7 == 0) s += ' ';
  }
  return s;
}

std::string randombytes(std::mt19937 &random, std::size_t length) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i) s += static_cast<char>(random() % 256);
  return s;
}

// An article from pieces of every byte class, long stretches and runs among them.
std::string randomarticle(std::mt19937 &random) {
  const std::vector<std::string> pieces = {
      " ", "  ", std::string(40, ' '), "[[", "]]", std::string(30, '['), std::string(25, ']'), "{", "}", "{{", "}}",
      "class=a ", "style=\\\"q r\\\"", "Style=x", "valign=top ", "x|Xy", "1a2", " q", "<b", "sS",
      "alpha beta", "ChI dElTa", "\\'", "\\'\\'\\'", "\\\\", "\\\"", "\\t", "\\", "\\n", "\\r\\n", "\\n  \\r\\n ",
      "\\n" + std::string(50, ' ') + "x", "<br>", "<td x=1>", "</b>", "<i>", "<", ">", "&amp;", "&#233;", "&#x20AC;",
      "&nbsp;", "&", "#REDIRECT", "#", "\xC3\x9F", "\xE2\x82\xAC", "\xE2\x80\x93", "\xF0\x9F\x98\x80", "\xC2\xA0",
      "\xC3", "\xEF\xBB", "\x80", "\xFF", std::string(1, '\0'), "\x01\x1F", "\t", "\x7F", "'", "x','y"};
  std::string article;
  int count = 4 + static_cast<int>(random() % 24);
  for (int i = 0; i < count; ++i) {
    switch (random() % 4) {
      case 0: article += plainstretch(random, random() % 90); break;
      case 1: article += randombytes(random, 1 + random() % 12); break;
      default: article += pieces[random() % pieces.size()]; break;
    }
  }
  return article;
}

TEST(SteadyRun, RandomArticlesGiveWhatTheByteLoopGives) {
  std::mt19937 random(18031);
  TempDir dir;
  for (const TableCase &tables : tablecases()) {
    SCOPED_TRACE(tables.name);
    for (int article = 0; article < 40; ++article) {
      std::string field = randomarticle(random);
      std::size_t lead = random() % 64;
      std::string dump = latedump(field, lead) + moredump();
      writebytes(dir / "dump.sql", dump);
      SCOPED_TRACE(testing::PrintToString(field));
      for (std::int64_t span = 64; span < 64 + 40; ++span)
        expectsame(tables.tables, dir, dump, lateoffset(lead), span, static_cast<std::int32_t>(random() % 3));
      expectsame(tables.tables, dir, dump, lateoffset(lead), windowlength, 0);
    }
  }
}

// A long stretch, then each kind of byte that ends one, put at every place
// around the window's margin and the steady bytes' end.
TEST(SteadyRun, StretchesEndingAtEveryPlaceAroundTheMargin) {
  std::mt19937 random(1803);
  TempDir dir;
  const TableCase tables = tablecases()[0];
  const std::vector<std::string> enders = {"  b", "[[x", "{class=v b}", "\\nx", "\\'x", "<br>", "&amp;", "#", "\xC3\x9F",
                                           "\x01", "','", "\xE2\x82\xAC", "\\" + std::string(40, ' ')};
  for (const std::string &ender : enders) {
    SCOPED_TRACE(testing::PrintToString(ender));
    std::string field = plainstretch(random, 70) + ender + " tail";
    for (std::int64_t span : {64, 77}) {
      for (std::size_t lead = 0; lead < static_cast<std::size_t>(span); ++lead) {
        std::string dump = latedump(field, lead) + moredump();
        writebytes(dir / "dump.sql", dump);
        expectsame(tables.tables, dir, dump, lateoffset(lead), span, 1);
      }
    }
  }
}

// Without an end marker the text runs to the dump's last byte, which neither
// way converts.
TEST(SteadyRun, TextsThatRunToTheDumpsEnd) {
  std::mt19937 random(1804);
  TempDir dir;
  const TableCase tables = tablecases()[0];
  for (int article = 0; article < 60; ++article) {
    std::string field = randomarticle(random) + plainstretch(random, random() % 50);
    std::string dump = latedump(field, 0);
    // Only the part before any end marker is a text field that runs to the end.
    writebytes(dir / "dump.sql", dump);
    SCOPED_TRACE(testing::PrintToString(field));
    for (std::int64_t span : {64, 90, 131}) expectsame(tables.tables, dir, dump, lateoffset(0), span, 0);
  }
}

// The wide test of where a stretch ends against the byte classes it stands for,
// in both forms, for every byte before every kind of next byte.
template <typename B>
void checkstretchends(const Markup &m, bool inside, const char *form) {
  SCOPED_TRACE(form);
  const std::array<std::uint8_t, 256> &classes = inside ? m.stretch.inside : m.stretch.outside;
  std::mt19937 random(1805);
  std::vector<std::uint8_t> block(blockbytes + 1);
  for (int round = 0; round < 4000; ++round) {
    for (std::uint8_t &b : block) {
      switch (random() % 4) {
        case 0: b = ' '; break;
        case 1: b = static_cast<std::uint8_t>(round % 256); break;
        default: b = static_cast<std::uint8_t>(random()); break;
      }
    }
    std::uint32_t want = 0;
    for (int k = 0; k < blockbytes; ++k) {
      std::uint8_t cls = classes[block[static_cast<std::size_t>(k)]];
      if (!(cls == 1 || (cls == 2 && block[static_cast<std::size_t>(k) + 1] != ' '))) want |= 1u << k;
    }
    ASSERT_EQ(stretchends<B>(block.data(), m.stretch, inside), want) << "round " << round;
  }
}

TEST(SteadyRun, WideStretchEndsAreTheClasses) {
  for (const TableCase &tables : tablecases()) {
    SCOPED_TRACE(tables.name);
    auto run = runwith(tables.tables);
    Markup m = markupfor(run->window, run->tables, run->text);
    EXPECT_EQ(m.stretch.wideinside, std::string_view(tables.name) != "many keywords");
    for (bool inside : {false, true}) {
      if (inside && !m.stretch.wideinside) continue;
      checkstretchends<WordBlocks>(m, inside, "two words");
#if LEXIFORM_SSE2
      checkstretchends<SseBlocks>(m, inside, "SSE2");
#endif
    }
  }
}

}  // namespace
