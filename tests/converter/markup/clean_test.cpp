// The clean mode as a user meets it: the option word, the namespace field of
// SQL records, the names table beside the program, and whole runs.
#include <gtest/gtest.h>

#include "converter/driver/run.h"
#include "converter/dump/scanner.h"
#include "converter/dump/source.h"
#include "tests/support/conversion.h"
#include "tests/support/testsupport.h"

namespace {

TEST(Clean, OptionIsFoundLikeQuietAndSplit) {
  struct Case {
    std::vector<std::string> arguments;
    bool clean;
  };
  const Case cases[] = {
      {{"p", "w", "d", "clean"}, true},   {{"p", "w", "d", "-Clean"}, true}, {{"p", "w", "d", "/CLEAN"}, true},
      {{"p", "w", "d", "--clean"}, true}, {{"p", "w", "d", "cle", "an"}, true},
      {{"p", "w", "d", "quiet"}, false},  {{"p", "clean", "clean.txt"}, false},
  };
  for (const Case &c : cases) {
    Options o = findoptions(c.arguments);
    EXPECT_EQ(o.clean, c.clean) << c.arguments.back();
  }
}

// The namespace the scan reads from the record's "(" on, and the title found after it.
TEST(Clean, NamespaceFieldOfARecord) {
  struct Case {
    std::string record;
    std::int64_t ns;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"(1,0,'Haus','t')", 0, "Haus"},
      {"(17,1,'Haus','t')", 1, "Haus"},
      {"(3,2300,'Gadget','t')", 2300, "Gadget"},
      {"(3,99999999999,'X','t')", 999999999, "X"},
      // No number in the second field: the title is the first quoted field after a comma.
      {"(1,'Haus','t')", -1, "Haus"},
      {"('a,b','Haus','t')", -1, "Haus"},
      {"(,5,'Haus','t')", 5, "Haus"},
      {"(1, 4,'Haus','t')", -1, "Haus"},
  };
  auto run = makerun();
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.record);
    std::string dump = "INSERT INTO cur VALUES " + c.record + ";\n";
    writebytes(dir / "dump.sql", dump);
    ASSERT_TRUE(openwindow(*run, (dir / "dump.sql").string(), 64));
    DumpWindow &w = run->window;
    recordstartscan(w);
    EXPECT_EQ(namespacescan(w), c.ns);
    titlestartscan(w);
    advance(w, 1);
    std::string title;
    titlescan(w, run->tables, title);
    EXPECT_EQ(title, c.title);
    sourceclose(w.source);
  }
}

TEST(Clean, NamesTableLines) {
  CleanNames names;
  std::string table = "file Datei\nfile  Bild \ncategory Kategorie\nredirect #WEITERLEITUNG\nmedia Medium\n"
                      "nokind\nsomething Else\nfile\n";
  cleannames(names, {table.begin(), table.end()});
  // The canonical names first, folded, each once.
  EXPECT_EQ(names.dropped, (std::vector<std::string>{"file", "image", "media", "category", "datei", "bild",
                                                      "kategorie", "medium"}));
  EXPECT_EQ(names.redirects, (std::vector<std::string>{"#redirect", "#weiterleitung"}));
  cleannamespace(names, 6, "Plik");
  cleannamespace(names, 14, "Kategoria");
  cleannamespace(names, 4, "Wikipedia");
  cleannamespace(names, 6, "File");
  EXPECT_EQ(names.dropped.size(), 10u);
  EXPECT_EQ(names.dropped[8], "plik");
  EXPECT_EQ(cleanfold("ÄÖÜ_Straße Ёж КАТЕГОРИЯ"), "äöü straße ёж категория");
}

struct CleanRun {
  Sandbox box;
  RunResult result;
  std::string dictionary;
  CleanRun(const std::string &dump, const std::vector<std::string> &options, const std::string &names = "",
           const std::string &templates = "") {
    writetables(box.dir.path, {mappingrecord(0xE4, "ae"), tagrecord("BR", " "), "", "nbsp; \n"});
    if (!names.empty()) writebytes(box.dir / "names.lxt", names);
    if (!templates.empty()) writebytes(box.dir / "templates.lxt", templates);
    writebytes(box.dir / "dump.sql", dump);
    std::vector<std::string> arguments{"dump.sql", "d.txt"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    result = box.run(arguments);
    dictionary = readbytes(box.dir / "d.txt");
  }
};

// Talk, user and project pages of an SQL dump never take an article's headword.
TEST(Clean, SqlDumpsKeepTheMainNamespace) {
  std::string dump = "INSERT INTO cur VALUES (1,1,'Haus','Talk about {{x}}','c'),(2,0,'Haus','A [[house]].','c'),"
                     "(3,4,'Regeln','Project page','c'),(4,0,'Weg','#WEITERLEITUNG [[Stra\xC3\xA4" "e]]','c');\n";
  CleanRun plain(dump, {"quiet"}, "redirect #WEITERLEITUNG\n");
  EXPECT_EQ(plain.result.exitcode, 0);
  EXPECT_EQ(plain.dictionary, "Haus /// Talk about {{x}}\r\nRegeln /// Project page\r\n"
                              "Weg /// #WEITERLEITUNG [Straaee]\r\n");
  CleanRun clean(dump, {"quiet", "clean"}, "redirect #WEITERLEITUNG\n");
  EXPECT_EQ(clean.result.exitcode, 0) << clean.result.output;
  EXPECT_EQ(clean.dictionary, "Haus /// A house.\r\nWeg /// -> Straaee\r\n");
  EXPECT_NE(clean.result.output.find("[almost quiet]\n[clean text, articles only]\n"), std::string::npos);
  // Every record is counted; the redirect word of names.lxt counts as a redirect.
  EXPECT_NE(clean.result.output.find("all done! entries: 4\nentries [PDIC]: 2\ntopics: 2\nredirects: 1\n"),
            std::string::npos)
      << clean.result.output;
}

TEST(Clean, WithoutNamesTableTheCanonicalNamesStillCount) {
  // "Datei:a" names no file by its extension or options: only the table says it is one.
  std::string dump = sqldump({record(1, "A", "x [[Datei:a|b]] [[File:b.jpg|thumb|c]] y"),
                              record(2, "B", "#WEITERLEITUNG [[A]]"), record(3, "C", "#redirect [[A]]")});
  CleanRun clean(dump, {"clean"});
  EXPECT_EQ(clean.result.exitcode, 0);
  EXPECT_EQ(clean.dictionary, "A /// x b y\r\nB /// 1. WEITERLEITUNG A\r\nC /// -> A\r\n");
  // A table beside the program adds its names.
  CleanRun named(dump, {"clean"}, "file Datei\nredirect #WEITERLEITUNG\n");
  EXPECT_EQ(named.dictionary, "A /// x y\r\nB /// -> A\r\nC /// -> A\r\n");
  EXPECT_EQ(readbytes(named.box.dir / "names.lxt"), "file Datei\nredirect #WEITERLEITUNG\n");
}

// templates.lxt beside the program says what templates show; the default
// mode leaves them as they stand, and without the file they go.
TEST(Clean, TemplatesTableBesideTheProgram) {
  std::string dump = sqldump({record(1, "A", "a {{nowrap|b}} {{Vorlage:Nowrap|c}} {{lang|x|y}} {{nowrap|d"),
                              record(2, "B", "e {{nowrap|f}}")});
  std::string templates = "show nowrap\t$1\nnothing lang\n";
  CleanRun clean(dump, {"clean"}, "template Vorlage\n", templates);
  EXPECT_EQ(clean.result.exitcode, 0) << clean.result.output;
  EXPECT_EQ(clean.dictionary, "A /// a b c\r\nB /// e f\r\n");
  CleanRun plain(dump, {}, "template Vorlage\n", templates);
  EXPECT_EQ(plain.dictionary, "A /// a {{nowrap|b}} {{Vorlage:Nowrap|c}} {{lang|x|y}} {{nowrap|d\r\n"
                              "B /// e {{nowrap|f}}\r\n");
  CleanRun without(dump, {"clean"}, "template Vorlage\n");
  EXPECT_EQ(without.dictionary, "A /// a\r\nB /// e\r\n");
}

// Unbalanced markup ends with its article: the next record is read as usual.
TEST(Clean, UnbalancedMarkupStaysInItsArticle) {
  std::string dump = sqldump({record(1, "A", "a {{open [[File:x.jpg|"), record(2, "B", "b <!-- open"),
                              record(3, "C", "c <ref>open"), record(4, "D", "d [[open"), record(5, "E", "e")});
  CleanRun clean(dump, {"clean"});
  EXPECT_EQ(clean.result.exitcode, 0);
  EXPECT_EQ(clean.dictionary, "A /// a\r\nB /// b\r\nC /// c\r\nD /// d open\r\nE /// e\r\n");
}

// The bundled sample with the names the build ships: the same articles'
// entries, with talk pages and markup gone.
TEST(Clean, BundledSample) {
  std::string sample = readbytes(samplepath());
  std::string names = readbytes(LEXIFORM_NAMES), templates = readbytes(LEXIFORM_TEMPLATES);
  ASSERT_FALSE(names.empty());
  ASSERT_FALSE(templates.empty());
  CleanRun plain(sample, {"quiet"}, names, templates);
  CleanRun clean(sample, {"quiet", "clean"}, names, templates);
  ASSERT_EQ(clean.result.exitcode, 0) << clean.result.output;
  EXPECT_GT(plain.dictionary.size(), clean.dictionary.size());
  for (const char *gone : {"{{", "}}", "[[", "]]", "<ref", "<!--", "==", "|}", "{|", "  "})
    EXPECT_EQ(clean.dictionary.find(gone), std::string::npos) << gone;
  EXPECT_NE(clean.dictionary.find("\r\nJutta Hoffmann /// Jutta Hoffmann (* 3. M"), std::string::npos);
}

}  // namespace
