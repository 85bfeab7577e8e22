// An XML export as the record scanner sees it: the exact SQL-layout bytes.
#include <gtest/gtest.h>

#include "converter/driver/run.h"
#include "converter/dump/pageparser.h"
#include "converter/dump/source.h"
#include "tests/support/packing.h"
#include "tests/support/testsupport.h"
#include "tests/support/conversion.h"

namespace {

// What the window would see of an export.
struct Layout {
  std::string bytes;       // the SQL layout
  std::int64_t skipped = 0;  // pages left out
  std::int64_t work = 0;   // bytes the parsers scanned
  std::string stop;        // the message of a stop, if one came
};

Layout layoutof(const std::string &xml, const ExportSettings &settings = {}) {
  auto run = makerun();
  DumpSource &source = run->window.source;
  run->tuning.xml = settings;
  std::string console;
  run->console.capture = &console;
  run->console.hook.instead = throwstop;
  TempDir dir;
  writebytes(dir / "export.xml", xml);
  EXPECT_TRUE(sourceopen(source, run->console, (dir / "export.xml").string(), run->tuning));
  EXPECT_TRUE(isxml(source));
  Layout layout;
  std::vector<std::uint8_t> buffer(1 << 16);
  try {
    for (;;) {
      std::size_t got = sourceread(source, buffer.data(), buffer.size());
      layout.bytes.append(reinterpret_cast<const char *>(buffer.data()), got);
      if (got < buffer.size()) break;
    }
    // The reader hands its failure on; the driver's stop gives the message.
    if (isfailure(source.error)) inputstop(*run, source.error);
    EXPECT_EQ(source.size, static_cast<std::int64_t>(layout.bytes.size()));
  } catch (const Stopped &) {
    conflush(run->console);
    layout.stop = console;
  }
  layout.skipped = source.skippedpages;
  if (source.reader) layout.work = exportwork(*source.reader);
  sourceclose(source);
  return layout;
}

// The bytes the window would see for the export, and the pages left out.
std::string relayout(const std::string &xml, std::int64_t &skipped) {
  Layout layout = layoutof(xml);
  EXPECT_EQ(layout.stop, "");
  skipped = layout.skipped;
  return layout.bytes;
}

TEST(Export, PagesBecomeRecordsOfTheSqlLayout) {
  struct Case {
    const char *what;
    std::vector<XmlPage> pages;
    std::string records;  // between "INSERT INTO cur VALUES " and ";\n"
    std::int64_t skipped;
  };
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
    EXPECT_EQ(relayout(xmlexport(c.pages), skipped), "INSERT INTO cur VALUES " + c.records + ";\n");
    EXPECT_EQ(skipped, c.skipped);
  }
}

TEST(Export, LastRevisionWins) {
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
  for (std::size_t i = 0; i < longtext.size(); i += 1000) longtext[i] = '\'';
  std::vector<XmlPage> pages{{"Lang", 0, textelement(longtext)}};
  std::string want = "(1,0,'Lang','";
  for (char c : longtext) want += c == '\'' ? std::string("\\'") : std::string(1, c);
  want += "','')";
  for (int n = 2; n <= 3000; ++n) {
    pages.push_back({"P" + std::to_string(n), 0, textelement("t")});
    want += ",(" + std::to_string(n) + ",0,'P" + std::to_string(n) + "','t','')";
  }
  std::int64_t skipped = -1;
  EXPECT_TRUE(relayout(xmlexport(pages), skipped) == "INSERT INTO cur VALUES " + want + ";\n");
}

// A text longer than is held goes out as it comes, in the very bytes a held
// one would give; the page's later revisions are then passed over.
TEST(Export, TextsTooLongToHoldGoOutAsTheyCome) {
  std::string longtext(textholdlimit + 12345, 'x');
  for (std::size_t i = 0; i < longtext.size(); i += 4000) longtext[i] = '\n';
  std::string escaped;
  sqlescape(escaped, longtext);
  std::string page = "<page><title>Lang Lang</title><ns>0</ns><revision><text>" + longtext + "</text></revision>";
  std::string xml = "<mediawiki>" + page + "</page>" + page + "<revision><text>later</text></revision></page>" +
                    "<page><title>Rede</title><ns>1</ns><revision><text>" + longtext +
                    "</text></revision></page><page><title>B</title><ns>0</ns><revision><text>b</text></revision>" +
                    "</page></mediawiki>";
  for (const ExportSettings &settings : {ExportSettings{}, ExportSettings{3, 1, 1 << 16}}) {
    Layout layout = layoutof(xml, settings);
    EXPECT_EQ(layout.stop, "");
    EXPECT_TRUE(layout.bytes == "INSERT INTO cur VALUES (1,0,'Lang_Lang','" + escaped + "',''),(2,0,'Lang_Lang','" +
                                    escaped + "',''),(3,0,'B','b','');\n");
    EXPECT_EQ(layout.skipped, 1);
  }
}

// A title, an ns element or a namespace name is held only so far.
TEST(Export, HeldFieldsAreBounded) {
  std::string title(heldtitlelimit + 1000, 't');
  std::string xml = "<mediawiki><siteinfo><namespaces><namespace key=\"1\">" + std::string(300, 'n') +
                    "</namespace><namespace key=\"2\">Rede</namespace></namespaces></siteinfo>" +
                    "<page><title>" + title + "</title><ns>  0" + std::string(1000, ' ') + "</ns>" +
                    "<revision><text>a</text></revision></page>" +
                    "<page><title>N</title><ns>0" + std::string(1000, ' ') + "1</ns>" +
                    "<revision><text>b</text></revision></page>" +
                    "<page><title>" + std::string(300, 'n') + ":x</title><revision><text>c</text></revision></page>" +
                    "<page><title>Rede:x</title><revision><text>d</text></revision></page></mediawiki>";
  std::int64_t skipped = -1;
  EXPECT_EQ(relayout(xml, skipped), "INSERT INTO cur VALUES (1,0,'" + title.substr(0, heldtitlelimit) + "','a','')," +
                                        "(2,0,'" + std::string(300, 'n') + ":x','c','');\n");
  EXPECT_EQ(skipped, 2);
}

// An open token is fed to the parser again only once as many new bytes have
// come as it holds, so parsing costs linear time whatever the token and
// however small the pieces: the bytes scanned stay within a few times the
// export's, where feeding every piece at once would scan a token once per piece.
TEST(Export, OpenTokensCostLinearTime) {
  struct Case {
    const char *what;
    std::string open, close;
  };
  const Case cases[] = {
      {"comment", "<!-- ", " -->"},
      {"attribute", "<page><title>A</title><revision><text a=\"", "\">t</text></revision></page>"},
      {"processing instruction", "<?x ", "?>"},
  };
  for (const Case &c : cases) {
    for (std::size_t size : {std::size_t{1} << 16, std::size_t{1} << 20, std::size_t{7} << 20}) {
      SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(size) + " bytes");
      std::string xml = "<mediawiki>\n" + c.open + std::string(size, 'x') + c.close +
                        "\n<page><title>B</title><revision><text>b</text></revision></page></mediawiki>";
      Layout layout = layoutof(xml, {4, 1024, 1024});
      EXPECT_EQ(layout.stop, "");
      EXPECT_NE(layout.bytes.find(",0,'B','b','')"), std::string::npos);
      EXPECT_LE(layout.work, 3 * static_cast<std::int64_t>(xml.size()));
    }
  }
}

// The limits that keep a parse's memory bounded, reported as malformed XML
// on the line where they are met.
TEST(Export, LimitsOfNestingAndTokens) {
  auto nested = [](int depth) {
    std::string xml = "<mediawiki>\n<page><title>A</title><revision><text>t</text></revision></page>\n";
    for (int i = 2; i <= depth; ++i) xml += i == 200 ? "<b>\n" : "<b>";
    for (int i = 2; i <= depth; ++i) xml += "</b>";
    return xml + "</mediawiki>";
  };
  struct Case {
    const char *what;
    std::string xml;
    std::string stop;  // after "Malformed XML in wiki-file: <name>"
  };
  const Case cases[] = {
      {"1000 deep", nested(depthlimit), ""},
      {"1001 deep", nested(depthlimit + 1), ", line 4: elements nested more than 1000 deep\n"},
      {"a token at the limit", "<mediawiki>\n<!--" + std::string(tokenlimit - 7, 'x') + "-->\n</mediawiki>", ""},
      {"a token beyond it", "<mediawiki>\n\n<!--" + std::string(tokenlimit, 'x') + "-->\n</mediawiki>",
       ", line 3: token longer than 8 MiB\n"},
  };
  for (const Case &c : cases) {
    for (const ExportSettings &settings : {ExportSettings{}, ExportSettings{2, 1000, 1000}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(settings.piecelength));
      Layout layout = layoutof(c.xml, settings);
      if (c.stop.empty()) {
        EXPECT_EQ(layout.stop, "");
      } else {
        EXPECT_TRUE(layout.stop.starts_with("Malformed XML in wiki-file: ")) << layout.stop;
        EXPECT_TRUE(layout.stop.ends_with(c.stop)) << layout.stop;
      }
    }
  }
}

}  // namespace
