// Whole runs on XML exports and bzip2 data against their twins: the
// dictionary, the temporary file, utf8.lxt and the console stay byte for byte
// those of the SQL dump, or of one parser reading the export from the front,
// whatever the workers, the pieces the export is cut into and its streams.
#include <gtest/gtest.h>

#include <expat.h>

#include "tests/program/inprocess.h"
#include "tests/support/packing.h"

namespace {

// A small code-point table, so that most characters are registered as "?"
// and the rewrite of utf8.lxt has something to show.
TableFiles smalltables() {
  return {mappingrecord('a', "a") + mappingrecord(0xE4, "ae") + mappingrecord(0xDF, "ss"), tagrecord("BR", " "),
          "STYLE\n", "amp;&\nnbsp; \n"};
}

// One piece for the whole export: one parser reads it from the front, as
// the reader did before it had workers.
ReaderSettings onepiece() {
  ReaderSettings settings;
  settings.xml.piecelength = settings.xml.piecelimit = std::size_t{1} << 40;
  return settings;
}

ReaderSettings pieces(int workers, std::size_t length, std::size_t limit) {
  ReaderSettings settings;
  settings.xml = {workers, length, limit};
  return settings;
}

struct Named {
  std::string what;
  ReaderSettings settings;
};

// Workers, piece lengths and cuts inside pages, as many as a test affords.
std::vector<Named> splits(bool small) {
  std::vector<Named> all = {
      {"defaults", {}},
      {"1 worker", pieces(1, 1 << 20, 4 << 20)},
      {"16 workers, 4 KiB pieces", pieces(16, 4096, 1 << 20)},
      {"3 workers, pieces cut inside pages", pieces(3, 2000, 3000)},
  };
  if (small) {
    all.push_back({"8 workers, a piece at every page", pieces(8, 1, 1 << 20)});
    all.push_back({"5 workers, 7-byte pieces", pieces(5, 1, 7)});
  }
  return all;
}

TEST(Twins, ExportAndItsPackingsRunAsTheSqlDump) {
  constexpr int pages = 6000;
  const std::string xml = generatedexport(pages), sql = generateddump(pages);
  InProcess box(smalltables());
  const Outcome want = box.run(sql);
  ASSERT_EQ(want.code, 0) << want.console;
  ASSERT_NE(want.utf8, box.utf8);  // characters were registered
  // Every percentage of the progress line is shown, for the SQL dump and each twin alike.
  ASSERT_NE(want.console.find("\n1% done   \n2% done   \n"), std::string::npos);
  struct Case {
    std::string what;
    std::string bytes;
    ReaderSettings settings;
  };
  std::vector<Case> cases;
  for (Named &s : splits(false)) cases.push_back({"export, " + s.what, xml, s.settings});
  const std::string multistream = bzipped(xml, 300000);  // streams begin inside pages
  ReaderSettings manybzip2;
  manybzip2.bzip2.workers = 12;
  ReaderSettings onebzip2 = pieces(4, 8192, 1 << 20);
  onebzip2.bzip2.workers = 1;
  ReaderSettings falsestarts = pieces(6, 1 << 16, 1 << 20);
  falsestarts.bzip2 = {3, 5000};
  cases.push_back({"bzip2 multistream", multistream, {}});
  cases.push_back({"bzip2 multistream, 12 bzip2 workers", multistream, manybzip2});
  cases.push_back({"bzip2 multistream, 1 bzip2 worker, 8 KiB pieces", multistream, onebzip2});
  cases.push_back({"bzip2 multistream, a false stream start", multistream, falsestarts});
  cases.push_back({"bzip2 of 100 pages a stream", bzipped(xml, 100 * (xml.size() / pages)), {}});
  cases.push_back({"gzip members", gzipped(xml, 1 << 20), pieces(4, 4096, 1 << 20)});
  cases.push_back({"sql as bzip2 multistream", bzipped(sql, 100000), manybzip2});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Outcome got = box.run(c.bytes, c.settings);
    EXPECT_EQ(difference(got, want), "");
  }
}

// An export with everything that may make a piece's start a false page
// start: "<page>" in CDATA sections and comments, in texts and between pages,
// pages of other namespaces, old pages without ns (the namespace is then told
// by the site header's names), several revisions, CR LF line ends.
std::string variedexport(int pages, bool withns, std::string_view lineend) {
  auto l = [&](std::string s) { return s + std::string(lineend); };
  std::string x = l("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  x += l("<!-- <page> before the root -->");
  x += l("<mediawiki xmlns=\"http://www.mediawiki.org/xml/export-0.10/\" version=\"0.10\" xml:lang=\"de\">");
  x += l("  <siteinfo>") + l("    <sitename>Wiki &amp; Co</sitename>") + l("    <namespaces>");
  x += l("      <namespace key=\"-1\" case=\"first-letter\">Spezial</namespace>");
  x += l("      <namespace key=\"0\" case=\"first-letter\" />");
  x += l("      <namespace key=\"1\" case=\"first-letter\">Diskussion</namespace>");
  x += l("      <namespace key=\"14\" case=\"first-letter\">Kategorie</namespace>");
  x += l("    </namespaces>") + l("  </siteinfo>");
  const char *prefixes[] = {"", "Diskussion:", "Kategorie:", "", "Haus: "};
  const int nss[] = {0, 1, 14, 0, 0};
  for (int n = 1; n <= pages; ++n) {
    int kind = n % 5;
    std::string title = std::string(prefixes[kind]) + "Stra\xC3\x9F" "e " + std::to_string(n);
    x += l("  <page>") + l("    <title>" + title + "</title>");
    if (withns) x += l("    <ns>" + std::to_string(nss[kind]) + "</ns>");
    x += l("    <id>" + std::to_string(n) + "</id>");
    if (n % 6 == 0) x += l("    <redirect title=\"Ziel &amp; " + std::to_string(n) + "\" />");
    if (n % 7 == 0) x += l("    <revision><text>an older text</text></revision>");
    x += l("    <revision>") + l("      <id>9</id>");
    std::string text = "'''Wort''' " + std::to_string(n) + " [[Haus|H\xC3\xA4user]] {{Vorlage|a=1}} &lt;br /&gt;";
    text += std::string(lineend) + "&quot;zitat&quot; C:\\Pfad\\ &amp;nbsp; &#x20AC; \\' x";
    if (n % 3 == 0) text += "<![CDATA[ </text></revision></page>" + std::string(lineend) + "  <page> ]]>";
    if (n % 4 == 0) text += "<!-- </page>" + std::string(lineend) + "  <page> -->";
    if (n % 11 == 0) text += std::string(2000 + n % 1000, 'y');
    if (n % 13 == 0) x += l("      <text deleted=\"deleted\" />");
    else if (n % 17 != 0) x += l("      <text xml:space=\"preserve\">" + text + "</text>");
    x += l("    </revision>") + l("  </page>");
    if (n % 9 == 0) x += l("  <!-- </page>" + std::string(lineend) + "  <page> -->");
    if (n % 10 == 0) x += l("  <![CDATA[" + std::string(lineend) + "  <page> ]]>");
  }
  x += l("</mediawiki>");
  return x;
}

TEST(Twins, EveryWayOfCuttingAnExportGivesTheSameRun) {
  InProcess box(smalltables());
  struct Export {
    std::string what;
    std::string bytes;
  };
  const Export exports[] = {
      {"with ns", variedexport(400, true, "\n")},
      {"without ns", variedexport(400, false, "\n")},
      {"CR LF", variedexport(300, true, "\r\n")},
  };
  for (const Export &e : exports) {
    SCOPED_TRACE(e.what);
    const Outcome want = box.run(e.bytes, onepiece());
    ASSERT_EQ(want.code, 0) << want.console;
    std::vector<Named> all = splits(true);
    ReaderSettings terminal = pieces(4, 4096, 1 << 20);
    terminal.span = 5000;
    all.push_back({"4 KiB pieces, a window of 5000 bytes", terminal});
    for (const Named &s : all) {
      SCOPED_TRACE(s.what);
      const Outcome got = box.run(e.bytes, s.settings);
      EXPECT_EQ(differencebutprogress(got, want), "");
      // The progress lines count the file's bytes up to the page being read,
      // as far as the pieces tell it, whatever the workers.
      ReaderSettings others = s.settings;
      others.xml.workers = s.settings.xml.workers == 1 ? 9 : 1;
      EXPECT_EQ(difference(box.run(e.bytes, others), got), "");
    }
    // On a terminal the status lines show every record and every refill;
    // the same cut into pieces gives the same screen, whatever the workers
    // and however the file is packed.
    terminal.terminal = true;
    const Outcome screen = box.run(e.bytes, terminal, false);
    ASSERT_EQ(screen.code, 0);
    ASSERT_NE(screen.console.find("reading data... 5000 bytes"), std::string::npos);
    EXPECT_EQ(screen.dictionary, want.dictionary);
    for (int workers : {1, 16}) {
      ReaderSettings other = terminal;
      other.xml.workers = workers;
      EXPECT_EQ(difference(box.run(e.bytes, other, false), screen), "") << workers << " workers";
    }
    std::string bz2 = bzipped(e.bytes, 7000);
    ReaderSettings bzip2terminal = terminal;
    const Outcome packed = box.run(bz2, bzip2terminal, false);
    EXPECT_EQ(packed.dictionary, want.dictionary);
    bzip2terminal.bzip2 = {7, 20000};
    EXPECT_EQ(difference(box.run(bz2, bzip2terminal, false), packed), "");
  }
}

TEST(Twins, TinyStreamsAndPiecesOfAnExport) {
  InProcess box(smalltables());
  const std::string xml = variedexport(60, false, "\n");
  const Outcome want = box.run(xml, onepiece());
  ASSERT_EQ(want.code, 0) << want.console;
  const std::string tiny = bzipped(xml, 7);
  const Named some[] = {{"defaults", {}},
                        {"8 workers, a piece at every page", pieces(8, 1, 1 << 20)},
                        {"5 workers, 7-byte pieces", pieces(5, 1, 7)}};
  for (int bzip2workers : {1, 8}) {
    for (const Named &s : some) {
      SCOPED_TRACE(s.what + ", bzip2 workers " + std::to_string(bzip2workers));
      ReaderSettings settings = s.settings;
      settings.bzip2.workers = bzip2workers;
      Outcome got = box.run(tiny, settings);
      EXPECT_EQ(got.dictionary, want.dictionary);
      EXPECT_EQ(got.temp, want.temp);
      EXPECT_EQ(got.utf8, want.utf8);
      EXPECT_EQ(got.code, 0);
    }
  }
}

// Clean mode takes the namespaces of the site header and the targets of
// <redirect> elements from the reader, at the offsets of their texts.
TEST(Twins, CleanModeReadsTheSameRedirectsAndNamespaces) {
  InProcess box(smalltables());
  const std::string xml = variedexport(300, true, "\n");
  const Outcome want = box.run(xml, onepiece(), true, "clean");
  ASSERT_EQ(want.code, 0) << want.console;
  ASSERT_NE(want.dictionary.find("-> Ziel & 6"), std::string::npos);
  for (const Named &s : splits(true)) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(differencebutprogress(box.run(xml, s.settings, true, "clean"), want), "");
  }
  EXPECT_EQ(differencebutprogress(box.run(bzipped(xml, 3000), pieces(4, 2000, 3000), true, "clean"), want), "");
}

// Old exports have no ns element; a site header after the first pages still
// names the namespaces of the pages after it.
TEST(Twins, SiteHeaderAfterThePages) {
  std::string xml = "<mediawiki>\n";
  auto page = [](const std::string &title) {
    return "<page><title>" + title + "</title><revision><text>t " + title + "</text></revision></page>\n";
  };
  for (int n = 0; n < 200; ++n) xml += page("Diskussion:A" + std::to_string(n)) + page("B" + std::to_string(n));
  xml += "<siteinfo><namespaces><namespace key=\"1\">Diskussion</namespace></namespaces></siteinfo>\n";
  for (int n = 0; n < 200; ++n) xml += page("Diskussion:C" + std::to_string(n)) + page("D" + std::to_string(n));
  xml += "</mediawiki>\n";
  InProcess box(smalltables());
  const Outcome want = box.run(xml, onepiece());
  ASSERT_EQ(want.code, 0);
  EXPECT_NE(want.dictionary.find("Diskussion:A7 /// "), std::string::npos);
  EXPECT_EQ(want.dictionary.find("Diskussion:C7"), std::string::npos);
  for (const Named &s : splits(true)) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(differencebutprogress(box.run(xml, s.settings), want), "");
  }
}

// The line and message expat gives when it reads the whole export at once.
std::string expatfailure(const std::string &xml) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetDefaultHandler(parser, [](void *, const XML_Char *, int) {});
  std::string what;
  if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_OK)
    what = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return what;
}

// The first from after the marker replaced by to.
std::string replaced(std::string s, std::string_view marker, std::string_view from, std::string_view to) {
  std::size_t at = s.find(from, s.find(marker));
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// A fault deep in the export is reported as one parser from the front would
// report it, wherever the pieces begin: the same message, the same line.
TEST(Twins, MalformedXmlLateInTheExport) {
  const std::string good = variedexport(500, true, "\n");
  const std::string crlf = variedexport(300, true, "\r\n");
  struct Case {
    std::string what;
    std::string bytes;
  };
  const Case cases[] = {
      {"mismatched tag", replaced(good, "<id>401</id>", "</id>", "</di>")},
      {"undefined entity", replaced(good, "<id>402</id>", "<id>", "<id>&auml;")},
      {"an unclosed element in a text", replaced(good, "<id>403</id>", "{{Vorlage|a=1}}", "<b>")},
      {"invalid byte", replaced(good, "<id>450</id>", "H\xC3\xA4user", "H\xFFuser")},
      {"page cut off by the next", replaced(good, "<id>404</id>", "    </revision>\n  </page>\n", "")},
      {"CDATA section closed too late", replaced(good, "<id>405</id>", "]]>", "]]")},
      {"cut off", good.substr(0, good.size() * 3 / 4)},
      {"junk after the root", good + "<page/>"},
      {"CR LF line ends", replaced(crlf, "<id>250</id>", "</id>", "</id")},
      {"a lone CR", replaced(replaced(good, "<id>300</id>", "\n", "\r"), "<id>470</id>", "</id>", "<id>")},
  };
  InProcess box(smalltables());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expat = expatfailure(c.bytes);
    ASSERT_NE(expat, "");
    const std::string message = "Malformed XML in wiki-file: " + box.name() + ", " + expat;
    const Outcome want = box.run(c.bytes, onepiece());
    EXPECT_EQ(want.code, 101);
    EXPECT_EQ(lastline(want.console), message);
    for (const Named &s : splits(false)) {
      SCOPED_TRACE(s.what);
      Outcome got = box.run(c.bytes, s.settings);
      EXPECT_EQ(got.code, 101);
      EXPECT_EQ(lastline(got.console), message);
      EXPECT_EQ(got.dictionary, "");
    }
    ReaderSettings packed = pieces(4, 4096, 1 << 20);
    Outcome got = box.run(bzipped(c.bytes, 10000), packed);
    EXPECT_EQ(lastline(got.console), message);
  }
}

// Damage in a late stream stops the run as damage, however the export is cut.
TEST(Twins, DamagedStreamLateInTheExport) {
  const std::string xml = variedexport(500, true, "\n");
  std::string bz2 = bzipped(xml, 20000);
  std::size_t at = bz2.size() * 4 / 5;
  bz2[at] = static_cast<char>(bz2[at] ^ 0x55);
  InProcess box(smalltables());
  for (const Named &s : splits(false)) {
    for (int bzip2workers : {1, 6}) {
      SCOPED_TRACE(s.what + ", bzip2 workers " + std::to_string(bzip2workers));
      ReaderSettings settings = s.settings;
      settings.bzip2.workers = bzip2workers;
      Outcome got = box.run(bz2, settings);
      EXPECT_EQ(got.code, 101);
      EXPECT_EQ(lastline(got.console), "Damaged wiki-file: " + box.name() + " (bzip2 data damaged)");
      EXPECT_EQ(got.dictionary, "");
    }
  }
}

// A file of one bzip2 stream is decompressed on one core, and the run says so
// after the pass.
TEST(Twins, OneStreamIsReported) {
  const std::string xml = variedexport(100, true, "\n");
  const std::string sql = generateddump(300);
  const std::string notice = "bzip2 data in one stream: decompressed on one core\n";
  InProcess box(smalltables());
  const Outcome plain = box.run(xml);
  const Outcome sqlplain = box.run(sql);
  EXPECT_EQ(plain.console.find(notice), std::string::npos);
  EXPECT_EQ(sqlplain.console.find(notice), std::string::npos);
  struct Case {
    const char *what;
    std::string bytes;
    const Outcome &twin;
    bool onestream;
  };
  const Case cases[] = {
      {"export, one stream", bzipped(xml, xml.size()), plain, true},
      {"export, many streams", bzipped(xml, 5000), plain, false},
      {"dump, one stream", bzipped(sql, sql.size()), sqlplain, true},
      {"dump, many streams", bzipped(sql, 50000), sqlplain, false},
      {"export, gzip", gzipped(xml, xml.size()), plain, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Outcome got = box.run(c.bytes);
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.dictionary, c.twin.dictionary);
    // Right after the pass's two line ends, before the writing pass.
    std::size_t at = got.console.find("% done   \n\n\n" + notice);
    EXPECT_EQ(at != std::string::npos, c.onestream) << got.console;
    if (c.onestream) {
      EXPECT_EQ(got.console.find(notice), got.console.rfind(notice));
    }
  }
}

}  // namespace
