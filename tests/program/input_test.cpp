// The built converter on XML exports and compressed dumps: the dictionary it
// writes, its statistics and its stops.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/packing.h"
#include "tablefile/limits.h"
#include "tests/support/testsupport.h"

namespace {

// A sanitizer keeps memory of its own: the memory figure tells nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool memoryfigures = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool memoryfigures = false;
#else
constexpr bool memoryfigures = true;
#endif
#else
constexpr bool memoryfigures = true;
#endif

// With the default tables of the build.
struct TableSandbox : Sandbox {
  TableSandbox() {
    for (const char *table : tablefilenames)
      std::filesystem::copy_file(std::filesystem::path(LEXIFORM_BIN) / table, dir / table,
                                 std::filesystem::copy_options::overwrite_existing);
  }
  RunResult convert(const std::string &dump, const std::string &dic) const { return run({dump, dic, "-quiet"}); }
  std::string dictionary(const std::string &dic) const { return readbytes(dir / dic); }
};

// The statistics block without its first line, the record counter.
std::string laterstatistics(const std::string &output) {
  std::size_t at = output.find("entries [PDIC]: ");
  return at == std::string::npos ? "" : output.substr(at);
}

std::int64_t recordcounter(const std::string &output) {
  std::size_t at = output.find("all done! entries: ");
  return at == std::string::npos ? -1 : std::stoll(output.substr(at + 19));
}

// Each export of the corpus gives the very dictionary of its SQL twin cut
// down to the main namespace; the pages of other namespaces are counted.
TEST(Input, CorpusExportsConvertAsTheirSqlTwins) {
  std::filesystem::path corpus = corpusdir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the clone";
  int files = 0;
  for (auto &entry : std::filesystem::directory_iterator(corpus / "xml")) {
    std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    std::string twin = readbytes(corpus / "sql" / (name + ".cur.sql"));
    ASSERT_FALSE(twin.empty());
    std::vector<std::string> records = sqlrecords(twin), main;
    for (const std::string &r : records)
      if (recordnamespace(r) == "0") main.push_back(r);
    ASSERT_GT(main.size(), 0u);

    TableSandbox run;
    RunResult sql = run.convert(run.put("twin.sql", sqldump(main)), "twin.txt");
    ASSERT_EQ(sql.exitcode, 0) << sql.output;
    std::string xmlbytes = readbytes(entry.path());
    RunResult xml = run.convert(entry.path().string(), "xml.txt");
    ASSERT_EQ(xml.exitcode, 0) << xml.output;
    EXPECT_TRUE(run.dictionary("xml.txt") == run.dictionary("twin.txt"));
    EXPECT_EQ(laterstatistics(xml.output), laterstatistics(sql.output));
    EXPECT_EQ(recordcounter(xml.output),
              recordcounter(sql.output) + static_cast<std::int64_t>(records.size() - main.size()));
    // Compressed, it is still the same.
    RunResult packed = run.convert(run.put("export.bz2", bzipped(xmlbytes, 200000)), "packed.txt");
    ASSERT_EQ(packed.exitcode, 0) << packed.output;
    EXPECT_TRUE(run.dictionary("packed.txt") == run.dictionary("twin.txt"));
    ++files;
  }
  EXPECT_EQ(files, 3);
}

// The same export and the same SQL dump, plain, gzip (one and many members)
// and bzip2 (one and many streams): one dictionary, one set of statistics.
// The names say nothing of the packing on purpose.
TEST(Input, EveryPackingGivesTheSameDictionary) {
  constexpr int pages = 6000;
  const std::string xml = generatedexport(pages), sql = generateddump(pages);
  ASSERT_GT(sql.size(), 12u << 20);  // more than one window
  TableSandbox run;
  RunResult plain = run.convert(run.put("plain.sql", sql), "plain.txt");
  ASSERT_EQ(plain.exitcode, 0) << plain.output;
  const std::string want = run.dictionary("plain.txt");
  ASSERT_GT(want.size(), 1000u);
  struct Case {
    const char *what;
    std::string bytes;
  };
  const Case cases[] = {
      {"export", xml},
      {"export, gzip members", gzipped(xml, 1 << 20)},
      {"export, bzip2 multistream", bzipped(xml, 300000)},
      {"dump, gzip", gzipped(sql, sql.size())},
      {"dump, bzip2 one stream", bzipped(sql, sql.size())},
      {"dump, bzip2 multistream", bzipped(sql, 100000)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run.convert(run.put("input.dat", c.bytes), "out.txt");
    ASSERT_EQ(r.exitcode, 0) << r.output;
    EXPECT_TRUE(run.dictionary("out.txt") == want);
    EXPECT_EQ(recordcounter(r.output), pages);
    EXPECT_EQ(laterstatistics(r.output), laterstatistics(plain.output));
    EXPECT_EQ(r.output.find("ioresult?!"), std::string::npos);
  }
}

std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  return bytes;
}

// Damaged or cut-off compressed data never gives a dictionary with entries
// silently missing: the run stops, naming the file.
TEST(Input, DamagedCompressedInputStops) {
  const std::string sql = generateddump(600);
  const std::string bz = bzipped(sql, 100000), gz = gzipped(sql, 200000);
  struct Case {
    const char *what;
    std::string bytes;
    std::string detail;
  };
  const Case cases[] = {
      {"bzip2 cut in its header", bz.substr(0, 20), "(bzip2 data ends too early)"},
      {"bzip2 cut in the middle", bz.substr(0, bz.size() / 2), "(bzip2 data ends too early)"},
      {"bzip2 without its last byte", bz.substr(0, bz.size() - 1), "(bzip2 data ends too early)"},
      {"bzip2 with a damaged byte", flipped(bz, bz.size() / 2), "(bzip2 data damaged)"},
      {"bzip2 with bytes and then a stream behind its last stream", bz + "trailing" + bz, "(bzip2 data damaged)"},
      {"bzip2 with a stream start behind its last stream", bz + "BZh91AY&SYjunkjunk", "(bzip2 data damaged)"},
      {"gzip cut in the middle", gz.substr(0, gz.size() / 2), "(gzip data ends too early)"},
      {"gzip without its trailer", gz.substr(0, gz.size() - 4), "(gzip data ends too early)"},
      {"gzip with a damaged byte", flipped(gz, gz.size() / 2), "(gzip: "},
      {"gzip with a damaged check sum", flipped(gz, gz.size() - 6), "(gzip: incorrect data check)"},
      {"gzip with a member start behind its last member", gz + std::string("\x1F\x8B\x08\x00junkjunk"), "(gzip data ends too early)"},
      {"gzip with bytes and then a member behind its last member", gz + "trailing" + gz, "(gzip data damaged)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TableSandbox run;
    std::string name = run.put("dump.dat", c.bytes);
    RunResult r = run.convert(name, "dic.txt");
    EXPECT_EQ(r.exitcode, 101);
    EXPECT_NE(r.output.find("Damaged wiki-file: " + name + " " + c.detail), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("all done!"), std::string::npos);
    EXPECT_EQ(run.dictionary("dic.txt"), "");
  }
}

// Bytes behind the last bzip2 stream or gzip member that are no such data
// (and hold none further on) are passed over with a line, as bzip2 -dc and
// gzip -dc do; the dictionary is the one without them, from a file and from
// a pipe alike.
TEST(Input, TrailingBytesAfterTheLastMemberArePassedOver) {
  const std::string sql = generateddump(600);
  const std::string bz = bzipped(sql, 100000), gz = gzipped(sql, 200000);
  TableSandbox plain;
  std::string plainname = plain.put("dump.sql", sql);
  ASSERT_EQ(plain.convert(plainname, "dic.txt").exitcode, 0);
  const std::string expected = plain.dictionary("dic.txt");
  struct Case {
    const char *what;
    std::string bytes;
  };
  const Case cases[] = {
      {"bzip2, a word", bz + "trailing"},
      {"bzip2, one byte", bz + "x"},
      {"bzip2, zeros", bz + std::string(70000, '\0')},
      {"gzip, a word", gz + "trailing"},
      {"gzip, zeros", gz + std::string(70000, '\0')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TableSandbox run;
    std::string name = run.put("dump.dat", c.bytes);
    RunResult r = run.convert(name, "dic.txt");
    EXPECT_EQ(r.exitcode, 0) << r.output;
    EXPECT_NE(r.output.find("\nTrailing bytes after the compressed data ignored\n"), std::string::npos) << r.output;
    EXPECT_EQ(run.dictionary("dic.txt"), expected);
  }
}

// A damaged stream in the middle of a multistream export is damaged bzip2
// data from the file as through a pipe, not malformed XML: the parser may
// meet the damaged bytes before the block's check does.
TEST(Input, DamagedStreamInAMultistreamExportIsDamage) {
  std::vector<XmlPage> pages;
  for (int i = 0; i < 400; ++i)
    pages.push_back({"Seite " + std::to_string(i), 0, textelement("Text " + std::string(300, static_cast<char>('a' + i % 26)))});
  std::string bz = bzipped(xmlexport(pages), 20000);
  bz[bz.size() / 2] = static_cast<char>(bz[bz.size() / 2] ^ 0x10);
  TableSandbox run;
  std::string name = run.put("dump.xml.bz2", bz);
  for (bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "through a pipe" : "from the file");
    RunOptions options;
    if (piped) options.input = &bz;
    RunResult r = run.run({piped ? "-" : name, "dic.txt", "quiet"}, options);
    EXPECT_EQ(r.exitcode, 101);
    EXPECT_NE(r.output.find("Damaged wiki-file: " + std::string(piped ? "-" : name) + " (bzip2 data"), std::string::npos)
        << r.output;
  }
}

// The output without its progress lines, which count percent of a file and
// megabytes of a pipe, and with name written as "-".
std::string aspiped(const std::string &output, const std::string &name) {
  std::string kept, line;
  for (char ch : output + "\n") {
    if (ch != '\n') {
      line += ch;
      continue;
    }
    if (line.find("% done") == std::string::npos && line.find(" MB read") == std::string::npos) kept += line + "\n";
    line.clear();
  }
  for (std::size_t at; (at = kept.find(name)) != std::string::npos;) kept.replace(at, name.size(), "-");
  return kept;
}

// bzip2 through a pipe runs on the workers as from the file: the same
// dictionary, lines, stops and exit codes, the file's name aside.
TEST(Input, Bzip2FromAPipeRunsAsFromTheFile) {
  const std::string sql = generateddump(300);
  const std::string many = bzipped(sql, 300), few = bzipped(sql, 100000);
  struct Case {
    const char *what;
    std::string bytes;
    int exitcode;
  };
  const Case cases[] = {
      {"many small streams", many, 0},
      {"one stream", bzipped(sql, sql.size()), 0},
      {"large streams", few, 0},
      {"damage in the middle", flipped(few, few.size() / 2), 101},
      {"damage among small streams", flipped(many, many.size() / 2), 101},
      {"cut off", few.substr(0, few.size() - 1000), 101},
      {"cut off after a stream's magic", many + "BZh91AY&SY", 101},
      {"trailing bytes", many + "trailing", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TableSandbox run;
    std::string name = run.put("dump.sql.bz2", c.bytes);
    RunResult file = run.convert(name, "file.txt");
    EXPECT_EQ(file.exitcode, c.exitcode) << file.output;
    RunOptions options;
    options.input = &c.bytes;
    RunResult piped = run.run({"-", "pipe.txt", "-quiet"}, options);
    EXPECT_EQ(piped.exitcode, file.exitcode) << piped.output;
    EXPECT_EQ(aspiped(aspiped(piped.output, "pipe.txt"), "file.txt"), aspiped(aspiped(file.output, name), "file.txt"));
    EXPECT_TRUE(run.dictionary("pipe.txt") == run.dictionary("file.txt"));
  }
}

#ifndef _WIN32
// The bzip2 workers share the file's one descriptor: a run under a tight
// descriptor limit gives the dictionary of any other.
TEST(Input, MultistreamBzip2UnderADescriptorLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' runtimes open files of their own as they check (UBSan's
  // type checks of a new thread's state among them), which the limit denies.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  const std::string sql = generateddump(600);
  TableSandbox run;
  std::string name = run.put("dump.sql.bz2", bzipped(sql, 20000));
  ASSERT_EQ(run.convert(name, "dic.txt").exitcode, 0);
  const std::string expected = run.dictionary("dic.txt");
  for (std::uint64_t limit : {10, 12, 20}) {
    SCOPED_TRACE(limit);
    RunOptions options;
    options.descriptorlimit = limit;
    RunResult r = run.run({name, "dic2.txt", "quiet"}, options);
    EXPECT_EQ(r.exitcode, 0) << r.output;
    EXPECT_EQ(run.dictionary("dic2.txt"), expected);
  }
}
#endif

TEST(Input, MalformedExportStops) {
  const std::string good = xmlexport({{"Haus", 0, textelement("Ein Haus.")}, {"Baum", 0, textelement("x")}});
  struct Case {
    const char *what;
    std::string bytes;
    std::string message;  // after the file's name
  };
  const Case cases[] = {
      {"mismatched tag", "<mediawiki>\n<page>\n<title>A</titel>\n</page></mediawiki>", ", line 3: mismatched tag"},
      {"cut off", good.substr(0, good.size() / 2), ": unclosed token"},
      {"cut off after a tag", good.substr(0, good.find("<page>")), ": no element found"},
      {"junk after the export", good + "<more/>", ": junk after document element"},
      {"undefined entity", "<mediawiki><page><title>&auml;</title></page></mediawiki>", ", line 1: undefined entity"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TableSandbox run;
    std::string name = run.put("export.xml", c.bytes);
    RunResult r = run.convert(name, "dic.txt");
    EXPECT_EQ(r.exitcode, 101);
    std::size_t at = r.output.find("Malformed XML in wiki-file: " + name);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.message, at), std::string::npos) << r.output;
    EXPECT_EQ(run.dictionary("dic.txt"), "");
  }
}

TEST(Input, ExportWithoutPagesGivesAnEmptyDictionary) {
  const std::string xml = xmlexport({});
  const std::string onlyothers = xmlexport({{"Haus", 1, textelement("talk")}, {"Leer", 0, ""}});
  struct Case {
    const char *what;
    std::string bytes;
    std::int64_t records;
  };
  const Case cases[] = {
      {"plain", xml, 0},
      {"bzip2", bzipped(xml, 1000), 0},
      {"gzip", gzipped(xml, 1000), 0},
      {"pages of other namespaces only", onlyothers, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TableSandbox run;
    RunResult r = run.convert(run.put("export", c.bytes), "dic.txt");
    EXPECT_EQ(r.exitcode, 0) << r.output;
    EXPECT_EQ(run.dictionary("dic.txt"), "");
    EXPECT_EQ(recordcounter(r.output), c.records);
    EXPECT_NE(r.output.find("entries [PDIC]: 0\ntopics: 0\n"), std::string::npos) << r.output;
  }
}

// Quotes, backslashes and line breaks in titles and texts come out exactly as
// from an SQL dump that holds the same strings.
TEST(Input, EscapesSurviveTheRelayout) {
  const std::string xml = xmlexport({
      {"Rock &apos;n&apos; Roll", 0, textelement("Er sagte: &quot;Ja&apos;&quot; \\n ist kein Umbruch.\nZeile 2\n\n"
                                                  "C:\\\\Pfad\\ &lt;br&gt; &amp;amp; &#13;Ende")},
      {"Back\\slash &quot;x&quot;", 0, textelement("'''fett''' ''kursiv'' \\' \\\\' a\\")},
      {"Leer", 0, "<text xml:space=\"preserve\" />"},
  });
  const std::string sql = sqldump({
      record(1, "Rock_\\'n\\'_Roll",
             "Er sagte: \\\"Ja\\'\\\" \\\\n ist kein Umbruch.\\nZeile 2\\n\\nC:\\\\\\\\Pfad\\\\ <br> &amp; \\rEnde"),
      record(2, "Back\\\\slash_\\\"x\\\"", "\\'\\'\\'fett\\'\\'\\' \\'\\'kursiv\\'\\' \\\\\\' \\\\\\\\\\' a\\\\"),
      record(3, "Leer", ""),
  });
  TableSandbox run;
  RunResult fromsql = run.convert(run.put("dump.sql", sql), "sql.txt");
  RunResult fromxml = run.convert(run.put("export.xml", xml), "xml.txt");
  ASSERT_EQ(fromsql.exitcode, 0) << fromsql.output;
  ASSERT_EQ(fromxml.exitcode, 0) << fromxml.output;
  // An export's title stays as written: one backslash, where an SQL dump's
  // title keeps the escape's pair.
  std::string twin = run.dictionary("sql.txt");
  twin.replace(twin.find("Back\\\\slash"), 11, "Back\\slash");
  EXPECT_EQ(run.dictionary("xml.txt"), twin);
  EXPECT_EQ(laterstatistics(fromxml.output), laterstatistics(fromsql.output));
  EXPECT_NE(run.dictionary("xml.txt").find("Rock 'n' Roll"), std::string::npos);
}

// A document type may declare entities; references to them stay as they
// stand, so a declaration that multiplies itself costs nothing and an
// external one is never read.  The run is that of an export that holds the
// references as text, in its output and in its memory.
TEST(Input, DeclaredEntitiesAreNeitherExpandedNorFetched) {
  TableSandbox run;
  const std::string secret = "SECRET-CONTENT-OF-A-LOCAL-FILE";
  std::string secretfile = run.put("secret.txt", secret);
  std::string doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE mediawiki [\n  <!ENTITY lol \"lol\">\n";
  doctype += "  <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
  for (int i = 2; i <= 9; ++i) {
    std::string prev = "&lol" + std::to_string(i - 1) + ";";
    doctype += "  <!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doctype += prev;
    doctype += "\">\n";
  }
  doctype += "  <!ENTITY ext SYSTEM \"file://" + secretfile + "\">\n  <!ENTITY extrel SYSTEM \"secret.txt\">\n]>\n";
  auto pages = [](const std::string &amp) {
    std::vector<XmlPage> all;
    for (int n = 0; n < 2000; ++n)
      all.push_back({"Seite " + std::to_string(n), 0,
                     textelement("Wort " + std::to_string(n) + " " + amp + "lol9; " + amp + "ext; " + amp + "extrel;")});
    all.push_back({amp + "lol9; im Titel", 0, textelement("t")});
    return xmlexport(all);
  };
  const std::string plain = pages("&amp;");
  std::string declared = pages("&");
  declared.insert(0, doctype);
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "bzip2" : "plain");
    RunResult twin = run.convert(run.put("twin.xml", packed ? bzipped(plain, 50000) : plain), "twin.txt");
    ASSERT_EQ(twin.exitcode, 0) << twin.output;
    ASSERT_NE(run.dictionary("twin.txt").find("lol9"), std::string::npos);
    RunResult r = run.convert(run.put("declared.xml", packed ? bzipped(declared, 50000) : declared), "declared.txt");
    ASSERT_EQ(r.exitcode, 0) << r.output;
    EXPECT_TRUE(run.dictionary("declared.txt") == run.dictionary("twin.txt"));
    EXPECT_TRUE(readbytes(run.dir / "declared.txt.tmp") == readbytes(run.dir / "twin.txt.tmp"));
    EXPECT_EQ(laterstatistics(r.output), laterstatistics(twin.output));
    EXPECT_EQ(run.dictionary("declared.txt").find(secret), std::string::npos);
    if (memoryfigures) {
      EXPECT_LT(r.peakkb, twin.peakkb + 16 * 1024);
    }
  }
}

// Memory is measured from the fork on, so the big inputs of the tests below
// are written and let go before the converter runs.
void putandrelease(const TableSandbox &run, const std::string &name, std::string &bytes) {
  run.put(name, bytes);
  std::string().swap(bytes);
}

// A page of any size is streamed, not held: the run takes little more
// memory than that of its SQL twin, and gives its dictionary.
TEST(Input, HugePageTakesTheMemoryOfItsSqlTwin) {
  TableSandbox run;
  {
    std::string text;
    while (text.size() < (std::size_t{96} << 20)) text += "Wort [[Haus]] {{Vorlage|a=1}} ''kursiv''\n";
    std::string escaped;
    for (char c : text) escaped += c == '\n' ? std::string("\\n") : c == '\'' ? std::string("\\'") : std::string(1, c);
    std::string sql = sqldump({record(1, "Gross", escaped), record(2, "Z", "z")});
    std::string().swap(escaped);
    putandrelease(run, "twin.sql", sql);
    std::string xml = xmlexport({{"Gross", 0, textelement(text)}, {"Z", 0, textelement("z")}});
    std::string().swap(text);
    putandrelease(run, "export.xml", xml);
  }
  RunResult sql = run.convert((run.dir / "twin.sql").string(), "sql.txt");
  ASSERT_EQ(sql.exitcode, 0) << sql.output;
  RunResult r = run.convert((run.dir / "export.xml").string(), "xml.txt");
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_TRUE(run.dictionary("xml.txt") == run.dictionary("sql.txt"));
  EXPECT_EQ(laterstatistics(r.output), laterstatistics(sql.output));
  if (memoryfigures) {
    EXPECT_LT(r.peakkb, sql.peakkb + 96 * 1024);
  }
}

// Hostile exports that pack into a few hundred bytes: deep nesting and a huge
// comment stop the run as malformed, soon and in little memory.
TEST(Input, HostileExportsStopAsMalformed) {
  struct Case {
    const char *what;
    std::function<std::string()> bytes;
    std::string message;
  };
  const Case cases[] = {
      {"1,000,000 nested elements",
       [] {
         std::string nested = "<mediawiki>\n";
         for (int i = 0; i < 1000000; ++i) nested += "<a>";
         return bzipped(nested, nested.size());
       },
       ", line 2: elements nested more than 1000 deep"},
      {"a comment of 128 MiB",
       [] {
         std::string comment = "<mediawiki>\n<!--" + std::string(std::size_t{128} << 20, 'x') + " -->\n</mediawiki>\n";
         return bzipped(comment, comment.size());
       },
       ", line 2: token longer than 8 MiB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TableSandbox run;
    std::string bytes = c.bytes();
    ASSERT_LT(bytes.size(), 200000u);
    std::string name = run.put("export.xml.bz2", bytes);
    RunResult r = run.convert(name, "dic.txt");
    EXPECT_EQ(r.exitcode, 101);
    EXPECT_NE(r.output.find("Malformed XML in wiki-file: " + name + c.message + "\n"), std::string::npos) << r.output;
    if (memoryfigures) {
      EXPECT_LT(r.peakkb, 100 * 1024);
    }
  }
}

}  // namespace
