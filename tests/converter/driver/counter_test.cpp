// The counters of a run go on past 32 bits: a dump that fits the 64-bit
// offsets can hold more than 2^31 braces, redirects or records (a few MB
// packed), so each counter is started just below 2^31 here.
#include <gtest/gtest.h>

#include <climits>

#include "converter/driver/run.h"
#include "converter/markup/text.h"
#include "tests/support/conversion.h"
#include "tests/support/testsupport.h"

namespace {

// BraceDepth before and after a text with two more "{" than "}", and the
// text: a keyword inside braces is removed at any depth above 0.
TEST(Counters, BraceDepthAndRedirectsBeyond32Bits) {
  constexpr std::int64_t high = INT32_MAX - 1;
  struct Case {
    const char *what;
    std::string field;
  };
  const Case cases[] = {
      {"through the steady stretches", "{{ a style=x b #REDIRECT [[c]] #redirect d"},
      {"byte by byte after a refill", std::string(60, '-') + "{ {style=x b #REDIRECT [[c]] #REDIRECT d"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string dump = sqldump({record(1, "T", c.field)});
    writebytes(dir / "dump.sql", dump);
    auto converted = [&](std::int64_t depth, std::int64_t redirects) {
      auto run = makerun();
      settables(run->tables, {}, {}, {'S', 'T', 'Y', 'L', 'E', '\n'}, {});
      EXPECT_TRUE(openwindow(*run, (dir / "dump.sql").string(), 64));
      moveto(run->window, static_cast<std::int64_t>(dump.find(c.field)));
      run->text.bracedepth = static_cast<decltype(run->text.bracedepth)>(depth);
      run->text.redirectcount = static_cast<decltype(run->text.redirectcount)>(redirects);
      textreset(run->text.buffer);
      Markup markup = markupfor(run->window, run->tables, run->text);
      convertarticle(markup);
      EXPECT_EQ(run->text.bracedepth, depth + 2);
      EXPECT_EQ(run->text.redirectcount, redirects + 2);
      std::string text(textview(run->text.buffer));
      sourceclose(run->window.source);
      return text;
    };
    std::string low = converted(1, 0);
    EXPECT_EQ(low.find("style"), std::string::npos) << low;
    EXPECT_EQ(converted(high, INT32_MAX), low);
  }
}

std::string output;

// The statistics block of a whole run whose record counter, RedirectCount and
// findtopic hits start just below 2^31.
TEST(Counters, StatisticsPrintCountsBeyond32Bits) {
  TempDir dir;
  writebytes(dir / "dump.sql",
             sqldump({record(1, "A", "a"), record(2, "B", "#REDIRECT [[A]]"), record(3, "A", "again")}));
  auto run = makerun();
  run->console.capture = &output;
  run->pass.records = INT32_MAX;
  run->text.redirectcount = INT32_MAX;
  run->topics.hits = INT32_MAX;
  std::string base = dir.path.string() + "/";
  int code = runlexiform(*run, {"lexiform", base + "dump.sql", base + "d.txt", "quiet"}, base);
  EXPECT_EQ(code, 0) << output;
  std::string statistics = output.substr(output.find("all done!"));
  EXPECT_EQ(statistics,
            "all done! entries: 2147483650\n"
            "entries [PDIC]: 2\n"
            "topics: 2\n"
            "redirects: 2147483648\n"
            "unique entries: -2147483646\n"
            "findtopic: 2147483650 hits, 0 misses\n");
}

}  // namespace
