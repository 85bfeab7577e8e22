// What an export knows of a record beyond its bytes reaches the reader with
// that record, by its number, however the export is cut and parsed.
#include <gtest/gtest.h>

#include "converter/driver/run.h"
#include "converter/dump/source.h"
#include "tests/support/packing.h"
#include "tests/support/testsupport.h"

namespace {

// Checks that what an XML export says beside its text, redirect targets and namespace names, can
// be asked of a DumpSource by record number. One function builds an export together with the
// targets a right reading gives. The first test opens that export under several cuts and worker
// counts, plain and as bzip2, reads it to the end, asks for the facts and closes it. An SQL dump
// is the counterpart with nothing to tell.
struct Expected {
  std::string xml;
  std::vector<std::string> targets;  // per record: its redirect target, "-" for none
};

// Redirects among pages of other namespaces, pages without text and pages
// that are none, so that a fact that went to the wrong record shows.
Expected mixedexport() {
  Expected e;
  e.xml = "<mediawiki>\n  <siteinfo><namespaces><namespace key=\"0\" />"
          "<namespace key=\"1\">Diskussion</namespace></namespaces></siteinfo>\n";
  for (int n = 0; n < 240; ++n) {
    std::string title = "Seite " + std::to_string(n), target = "Ziel " + std::to_string(n);
    // Kind 1 makes no record because of its namespace, kind 3 because it has no text. Four pages
    // of six remain, so 240 pages give 160 records, and record 4 is page 5 with "Ziel 5".
    int kind = n % 6;
    int ns = kind == 1 ? 1 : 0;
    bool redirect = kind == 0 || kind == 1 || kind == 3 || kind == 5;
    bool text = kind != 3;
    e.xml += "  <page>\n    <title>" + std::string(ns == 1 ? "Diskussion:" : "") + title + "</title>\n    <ns>" +
             std::to_string(ns) + "</ns>\n";
    if (redirect) e.xml += "    <redirect title=\"" + target + "\" />\n";
    // Kinds 2 and 4 carry the redirect words in their text but no redirect element, and "-" is
    // expected for them: the element decides, not the text.
    e.xml += "    <revision>\n      " + (text ? textelement("#WEITERLEITUNG [[" + target + "]] " + std::string(n % 7 * 40, 'x')) : "") +
             "\n    </revision>\n  </page>\n";
    if (ns == 0 && text) e.targets.push_back(redirect ? target : "-");
  }
  e.xml += "</mediawiki>\n";
  return e;
}

TEST(RecordFacts, RedirectTargetsComeWithTheirRecordsAcrossPiecesAndWorkers) {
  const Expected e = mixedexport();
  struct Split {
    int workers;
    std::size_t piecelength, piecelimit;
  };
  for (const Split &split : {Split{1, std::size_t{1} << 19, std::size_t{4} << 20}, Split{1, 64, 700},
                             Split{4, 300, 2000}, Split{3, 1, 400}}) {
    for (bool packed : {false, true}) {
      SCOPED_TRACE(std::to_string(split.workers) + " workers, pieces of " + std::to_string(split.piecelength) +
                   (packed ? ", bzip2" : ""));
      auto run = makerun();
      DumpSource &source = run->window.source;
      run->tuning.xml.workers = split.workers;
      run->tuning.xml.piecelength = split.piecelength;
      run->tuning.xml.piecelimit = split.piecelimit;
      run->tuning.bzip2.workers = 2;
      TempDir dir;
      writebytes(dir / "export.xml", packed ? bzipped(e.xml, 5000) : e.xml);
      ASSERT_TRUE(sourceopen(source, run->console, (dir / "export.xml").string(), run->tuning));
      ASSERT_TRUE(isxml(source));
      std::string layout;
      std::vector<std::uint8_t> buffer(4096);
      // A read shorter than the buffer marks the end. If the length is a multiple of 4096, one
      // more read returns 0 and ends the loop.
      for (std::size_t got = buffer.size(); got == buffer.size();) {
        got = sourceread(source, buffer.data(), buffer.size());
        layout.append(reinterpret_cast<const char *>(buffer.data()), got);
      }
      ASSERT_EQ(sqlrecords(layout).size(), e.targets.size());
      std::vector<std::string> targets;
      for (std::int64_t record = 1; record <= static_cast<std::int64_t>(e.targets.size()); ++record) {
        RecordFacts facts;
        // Missing facts and facts without a redirect both become "-", so the comparison does not
        // tell them apart.
        targets.push_back(sourcefacts(source, record, facts) && facts.redirect ? facts.target : "-");
      }
      EXPECT_EQ(targets, e.targets);
      RecordFacts none;
      EXPECT_FALSE(sourcefacts(source, static_cast<std::int64_t>(e.targets.size()) + 1, none));
      // Key 0 stands in the export without a name and is not listed, which leaves key 1 alone.
      ASSERT_EQ(sourcenamespaces(source).size(), 1u);
      EXPECT_EQ(sourcenamespaces(source)[0].key, 1);
      EXPECT_EQ(sourcenamespaces(source)[0].name, "Diskussion");
      sourceclose(source);
    }
  }
}

// An SQL dump's records bring no facts, and it names no namespaces.
TEST(RecordFacts, AnSqlDumpHasNone) {
  auto run = makerun();
  DumpSource &source = run->window.source;
  TempDir dir;
  writebytes(dir / "dump.sql", "INSERT INTO cur VALUES (1,0,'A','#REDIRECT [[B]]','');\n");
  ASSERT_TRUE(sourceopen(source, run->console, (dir / "dump.sql").string(), run->tuning));
  RecordFacts facts;
  // Record 1 is a redirect by its text, and still no fact is given for it.
  EXPECT_FALSE(sourcefacts(source, 1, facts));
  EXPECT_TRUE(sourcenamespaces(source).empty());
  sourceclose(source);
}

}  // namespace
