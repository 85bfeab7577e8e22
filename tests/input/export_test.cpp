// An XML export as the record scanner sees it: the exact SQL-layout bytes.
#include <gtest/gtest.h>

#include "converter/driver/run.h"
#include "converter/dump/source.h"
#include "tests/input/packing.h"
#include "tests/support/testsupport.h"

namespace {

// The bytes the window would see for the export, and the pages left out.
std::string relayout(const std::string &xml, std::int64_t &skipped) {
  // The source is part of the run's window, so run has to stay alive for as long as the reference
  // is used.
  auto run = makerun();
  DumpSource &source = run->window.source;
  TempDir dir;
  writebytes(dir / "export.xml", xml);
  // Only an EXPECT: if opening fails, the function still goes on to the checks and reads below.
  EXPECT_TRUE(sourceopen(source, run->console, (dir / "export.xml").string()));
  EXPECT_TRUE(isxml(source));
  std::string all;
  std::uint8_t buffer[4096];
  for (;;) {
    // Relies on sourceread filling the buffer until the input ends, so a short read ends the loop.
    // A layout of exactly 8192 bytes takes two full reads and a third that returns 0.
    std::size_t got = sourceread(source, buffer, sizeof buffer);
    all.append(reinterpret_cast<const char *>(buffer), got);
    if (got < sizeof buffer) break;
  }
  // Compares size with the bytes of the layout that were read, not with the length of export.xml,
  // which differs because tags vanish and SQL escapes are added.
  EXPECT_EQ(source.size, static_cast<std::int64_t>(all.size()));
  skipped = source.skippedpages;
  sourceclose(source);
  return all;
}

TEST(Export, PagesBecomeRecordsOfTheSqlLayout) {
  struct Case {
    const char *what;
    std::vector<XmlPage> pages;
    std::string records;  // between "INSERT INTO cur VALUES " and ";\n"
    std::int64_t skipped;
  };
  // The last case shows the numbering: Haus (namespace 1), Leer (no text element) and Weg
  // (deleted) are skipped and use up no number, so Baum, fourth in the export, becomes record 1.
  // Nichts has an empty text element that isn't marked deleted, so it stays, with an empty text.
  const Case cases[] = {
      {"no pages", {}, "", 0},
      {"one page", {{"Haus", 0, textelement("Ein Haus.")}}, "(1,0,'Haus','Ein Haus.','')", 0},
      {"blanks become underscores in the title only",
       {{"New York City", 0, textelement("a b")}},
       "(1,0,'New_York_City','a b','')",
       0},
      {"XML escapes undone, SQL escapes made",
       {{"Rock &amp; &apos;n&apos; &quot;Roll&quot; \\", 0,
         textelement("a\\b 'q' &quot;d&quot; &lt;br /&gt; &amp;nbsp; &#13;&#10;x\ny &#xE4;")}},
       "(1,0,'Rock_&_\\'n\\'_\\\"Roll\\\"_\\\\','a\\\\b \\'q\\' \\\"d\\\" <br /> &nbsp; \\r\\nx\\ny \xC3\xA4','')",
       0},
      {"CDATA is text too", {{"C", 0, textelement("<![CDATA[<b>'&amp;]]>")}}, "(1,0,'C','<b>\\'&amp;','')", 0},
      {"other namespaces and pages without text are left out",
       {{"Haus", 1, textelement("talk")},
        {"Leer", 0, ""},
        {"Weg", 0, "<text deleted=\"deleted\" />"},
        {"Baum", 0, textelement("tree")},
        {"Nichts", 0, "<text xml:space=\"preserve\" />"}},
       "(1,0,'Baum','tree',''),(2,0,'Nichts','','')",
       3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t skipped = -1;
    // relayout sets skipped, so this check has to come before the one on the count.
    EXPECT_EQ(relayout(xmlexport(c.pages), skipped), "INSERT INTO cur VALUES " + c.records + ";\n");
    EXPECT_EQ(skipped, c.skipped);
  }
}

TEST(Export, LastRevisionWins) {
  // B's last revision is deleted, so the page counts as skipped and its earlier text "kept" must
  // not come through.
  std::string xml =
      "<mediawiki><page><title>A</title><ns>0</ns>"
      "<revision><text>old</text></revision><revision><text>new</text></revision></page>"
      "<page><title>B</title><ns>0</ns>"
      "<revision><text>kept</text></revision><revision><text deleted=\"deleted\"/></revision></page>"
      "</mediawiki>";
  std::int64_t skipped = -1;
  EXPECT_EQ(relayout(xml, skipped), "INSERT INTO cur VALUES (1,0,'A','new','');\n");
  EXPECT_EQ(skipped, 1);
}

// Old exports have no ns element; the namespace names of siteinfo tell.
TEST(Export, NamespaceFromTheTitleWhenThereIsNoNsElement) {
  // "Diskussion" is the name of namespace 1, so that page is left out. "Haus" names no namespace,
  // so "Haus: Ein Film" is a plain title in namespace 0 and keeps its colon.
  std::string xml =
      "<mediawiki><siteinfo><namespaces><namespace key=\"0\" /><namespace key=\"1\">Diskussion</namespace>"
      "</namespaces></siteinfo>"
      "<page><title>Diskussion:Haus</title><revision><text>t</text></revision></page>"
      "<page><title>Haus: Ein Film</title><revision><text>f</text></revision></page>"
      "</mediawiki>";
  std::int64_t skipped = -1;
  EXPECT_EQ(relayout(xml, skipped), "INSERT INTO cur VALUES (1,0,'Haus:_Ein_Film','f','');\n");
  EXPECT_EQ(skipped, 1);
}

// A text far longer than what the parser is given at once, and many pages:
// the layout streams out in order, piece by piece.
TEST(Export, LongTextsAndManyPagesStreamThrough) {
  std::string longtext(3 << 20, 'x');
  // Puts a quote at index 0 and at every 1000th after it: 3146 quotes in 3145728 characters, each
  // of which grows to two bytes in the layout.
  for (std::size_t i = 0; i < longtext.size(); i += 1000) longtext[i] = '\'';
  std::vector<XmlPage> pages{{"Lang", 0, textelement(longtext)}};
  std::string want = "(1,0,'Lang','";
  for (char c : longtext) want += c == '\'' ? std::string("\\'") : std::string(1, c);
  want += "','')";
  // Starts at 2 because the long page is record 1; for the same reason each record here brings its
  // own leading comma.
  for (int n = 2; n <= 3000; ++n) {
    pages.push_back({"P" + std::to_string(n), 0, textelement("t")});
    want += ",(" + std::to_string(n) + ",0,'P" + std::to_string(n) + "','t','')";
  }
  std::int64_t skipped = -1;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, megabytes long, on a
  // failure.
  EXPECT_TRUE(relayout(xmlexport(pages), skipped) == "INSERT INTO cur VALUES " + want + ";\n");
}

}  // namespace
