// The built converter, run in a temporary directory with its own tables:
// whole console output, exit codes and files.
#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

const std::string banner = "Lexiform 0.07\nturns wiki dumps into PDIC dictionaries\n";

std::string startlines(const std::string &converting, bool quiet = false) {
  return banner + "converting " + converting + "\n" + (quiet ? "[almost quiet]\n" : "") +
         "\nloading character tables...\n\n";
}

// With no argument, or just the dump named, the run ends with code 100. The one directory entry
// left is the converter's own copy, so a count of 1 shows that nothing was made.
TEST(Converter, UsageWithFewerThanTwoArguments) {
  for (const std::vector<std::string> &arguments : {std::vector<std::string>{}, {"dump.sql"}}) {
    Sandbox box;
    RunResult r = box.run(arguments);
    EXPECT_EQ(r.exitcode, 100);
    EXPECT_EQ(r.output, banner +
                            "Syntax: Lexiform <wiki-file> <dic-file> [-quiet] [-split]\n\n"
                            "-split will split the output file between the letters I/J and R/S.\n\n"
                            "Make sure to have enough free disk space!\n");
    // Nothing is opened or created, not even the tables.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.dir.path), {}), 1);
  }
}

// A request for help or the version is answered on standard output and is
// no usage error; the bare command keeps its usage text and code 100 above.
TEST(Converter, HelpAndVersion) {
  struct Case {
    std::vector<std::string> arguments;
    bool help;
  };
  // The third case puts the help request where the dump's name would stand, with two more
  // arguments after it: the request wins over a conversion.
  const Case cases[] = {
      {{"--help"}, true}, {{"-h"}, true}, {{"--help", "d.txt", "quiet"}, true},
      {{"--version"}, false}, {{"-V"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments[0] + " with " + std::to_string(c.arguments.size() - 1) + " more");
    Sandbox box;
    RunResult r = box.run(c.arguments);
    EXPECT_EQ(r.exitcode, 0);
    if (!c.help) {
      EXPECT_EQ(r.output, "Lexiform 0.07\n");
    } else {
      for (const char *word : {"Usage: lexiform <wiki-file> <dic-file> [quiet] [split] [clean]\n", "  quiet ",
                               "  split ", "  clean ", "--version", "../share/lexiform/",
                               "$XDG_DATA_HOME/lexiform/"}) {
        EXPECT_NE(r.output.find(word), std::string::npos) << word;
      }
      // Where this copy's tables are: its own folder, for it holds nothing else.
#ifdef _WIN32
      // As Windows names the program's folder, drive and case as it likes.
      EXPECT_NE(r.output.find("This program's tables: "), std::string::npos);
      EXPECT_NE(r.output.find("\\\n"), std::string::npos);
#else
      EXPECT_NE(r.output.find("This program's tables: " + box.dir.path.string() + "/\n"), std::string::npos);
#endif
      for (const char *code : {"0", "100", "101", "102", "103", "104", "203"})
        EXPECT_NE(r.output.find(std::string("\n  ") + code + " "), std::string::npos) << code;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.dir.path), {}), 1);  // nothing made
  }
}

// The codes 101, 102 and 103 tell whether the dump, the temp file or the dictionary failed, tried
// in that order: with nowhere/d.txt both outputs would fail, and 102 is reported. The output is
// the banner and one message, so these stops come before the "converting" line.
TEST(Converter, StopsOfStartUp) {
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    int exitcode;
    std::string message;
  };
  // Several cases name an input or a table as an output. "./dump.sql" spells the dump's path
  // differently, so a plain comparison of names would miss it. The dictionary "dump.sql" gives the
  // temp file name dump.sql.tmp, which in that case is the dump being read. With split, d.txt
  // stands for three files, the last of them d_s-z.txt.
  const std::vector<Case> cases = {
      {"missing dump", {"missing.sql", "d.txt"}, 101, "Could not open wiki-file: missing.sql\n"},
      {"a directory is no dump", {"sub", "d.txt"}, 101, "Could not open wiki-file: sub\n"},
      {"temp file in a missing folder", {"dump.sql", "nowhere/d.txt"}, 102,
       "Could not create temp file: nowhere/d.txt.tmp\n"},
      {"dictionary is a folder", {"dump.sql", "sub"}, 103, "Could not create dic-file: sub\n"},
      {"dictionary is the dump", {"dump.sql", "./dump.sql"}, 103, "Could not create dic-file: ./dump.sql\n"},
      {"temp file is the dump", {"dump.sql.tmp", "dump.sql"}, 102, "Could not create temp file: dump.sql.tmp\n"},
      {"dictionary is a table", {"dump.sql", "html.lxt"}, 103, "Could not create dic-file: html.lxt\n"},
      {"third split file is the dump", {"d_s-z.txt", "d.txt", "split"}, 103, "Could not create dic-file: d_s-z.txt\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    std::string dump = sqldump({record(1, "A", "a")});
    writebytes(box.dir / "dump.sql", dump);
    writebytes(box.dir / "dump.sql.tmp", dump);
    writebytes(box.dir / "d_s-z.txt", dump);
    writebytes(box.dir / "html.lxt", tagrecord("BR", " "));
    std::filesystem::create_directory(box.dir / "sub");
    RunResult r = box.run(c.arguments);
    EXPECT_EQ(r.exitcode, c.exitcode);
    EXPECT_EQ(r.output, banner + c.message);
    // Inputs and tables are never touched.
    EXPECT_EQ(readbytes(box.dir / "dump.sql"), dump);
    EXPECT_EQ(readbytes(box.dir / "dump.sql.tmp"), dump);
    EXPECT_EQ(readbytes(box.dir / "d_s-z.txt"), dump);
    EXPECT_EQ(readbytes(box.dir / "html.lxt"), tagrecord("BR", " "));
    if (c.exitcode == 101) {
      EXPECT_FALSE(fileexists(box.dir / "d.txt.tmp"));
    }
  }
}

// Five records are read. The second Haus and Archiv:Alt drop out, which leaves three entries under
// three topics, one of them a redirect. The writing pass therefore reports 33, 66 and 100 percent.
TEST(Converter, WholeRunConsoleAndFiles) {
  Sandbox box;
  // The tables map U+00E4 to ae and U+00DF to ss, turn <br> into a blank, drop the style setting
  // and turn &amp; into &. U+00E9 has no record and comes out as "?".
  writetables(box.dir.path, {mappingrecord(0xE4, "ae") + mappingrecord(0xDF, "ss"), tagrecord("BR", " "),
                             "STYLE\n", "amp;&\nnbsp; \n"});
  // The second title is split into two literals because a hex escape takes in the hex digits after
  // it, and the final e would join \x9F.
  writebytes(box.dir / "dump.sql",
             sqldump({record(1, "Haus", "Ein \\'\\'\\'Haus\\'\\'\\' mit [[Dach]].\\n\\nZweite Zeile&amp;<br>Ende"),
                      record(2, "Stra\xC3\x9F" "e", "#REDIRECT [[Weg]]"),
                      record(3, "Haus", "a later twin is skipped"),
                      record(4, "Archiv:Alt", "skipped"),
                      record(5, "K\xC3\xA4se", "{| style=x\\n| \xC3\xA9t\xC3\xA9 |}")}));
  RunResult r = box.run({"dump.sql", "out.txt"});
  EXPECT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(r.output, startlines("dump.sql to out.txt") +
                          "\n"  // the loading line: fewer than 1,000 records
                          "4% done   \n37% done   \n53% done   \n69% done   \n83% done   \n"
                          "\n\n"
                          "first conversion done! writing oneline-file...\n\n"
                          "33% done\n66% done\n100% done\n"
                          "\n"
                          "all done! entries: 5\n"
                          "entries [PDIC]: 3\n"
                          "topics: 3\n"
                          "redirects: 1\n"
                          "unique entries: 2\n"
                          "findtopic: 3 hits, 1 misses\n");
  // Sorted by headword: upper case before lower case, bytes above 0x7F last.
  EXPECT_EQ(readbytes(box.dir / "out.txt"),
            "Haus /// Ein 'Haus' mit [Dach]. \\ Zweite Zeile& Ende\r\n"
            "Kaese /// {| ?t? |}\r\n"
            "Strasse /// -> [Weg]\r\n");
  // The pieces in the order they were stored, each with its 0 byte.
  using namespace std::string_literals;
  // The order is that of the dump, not of the headwords, so the redirect precedes the fifth
  // record's table. The s suffix keeps the embedded 0 bytes; a plain literal would be compared up
  // to the first of them.
  EXPECT_EQ(readbytes(box.dir / "out.txt.tmp"), "Ein 'Haus' mit [Dach]. \\ Zweite Zeile& Ende\0-> [Weg]\0{| ?t? |}\0"s);
  // Unknown characters were registered as "?" and written back in code order.
  EXPECT_EQ(readbytes(box.dir / "utf8.lxt"),
            mappingrecord(0xDF, "ss") + mappingrecord(0xE4, "ae") + mappingrecord(0xE9, "?"));
}

// Option words count in any case and anywhere in the arguments after the second, taken together:
// "noquiet" contains quiet, "qui" and "et" join to it, while "-q" does not hold the whole word.
TEST(Converter, OptionWords) {
  struct Case {
    std::vector<std::string> options;
    bool quiet, split;
  };
  const std::vector<Case> cases = {
      {{"-quiet"}, true, false}, {{"Quiet"}, true, false},  {{"/QUIET"}, true, false},
      {{"noquiet"}, true, false}, {{"-q"}, false, false},   {{"qui", "et"}, true, false},
      {{"spl", "it"}, false, true}, {{"x", "-Split", "-quiet"}, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options[0]);
    Sandbox box;
    writebytes(box.dir / "dump.sql", sqldump({record(1, "Apfel", "x"), record(2, "Jagd", "y")}));
    std::vector<std::string> arguments{"dump.sql", "d.txt"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    RunResult r = box.run(arguments);
    EXPECT_EQ(r.exitcode, 0);
    EXPECT_EQ(r.output.find("[almost quiet]\n") != std::string::npos, c.quiet);
    EXPECT_EQ(fileexists(box.dir / "d_a-i.txt"), c.split);
    EXPECT_EQ(fileexists(box.dir / "d_j-r.txt"), c.split);
    EXPECT_EQ(fileexists(box.dir / "d.txt"), !c.split);
  }
  // The first two arguments are never options.
  Sandbox box;
  // The dump is called SPLIT and the dictionary quiet.txt; a search that took in the first two
  // arguments would set both options and write no quiet.txt.
  writebytes(box.dir / "SPLIT", sqldump({record(1, "Jagd", "y")}));
  EXPECT_EQ(box.run({"SPLIT", "quiet.txt"}).exitcode, 0);
  EXPECT_TRUE(fileexists(box.dir / "quiet.txt"));
  writebytes(box.dir / "dump.sql", sqldump({record(1, "Jagd", "y")}));
  // SPLIT now names the output, and the dictionary replaces the dump written there before. Taken
  // as an option as well, it would have led to _a-iSPLIT.
  RunResult r = box.run({"dump.sql", "SPLIT"});
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_NE(r.output.find("converting dump.sql to SPLIT\n"), std::string::npos) << r.output;
  EXPECT_EQ(readbytes(box.dir / "SPLIT"), "Jagd /// y\r\n");
  EXPECT_FALSE(fileexists(box.dir / "_a-iSPLIT"));
  for (const char *name : {"quiet.txt", "my-split.txt"}) {
    RunResult named = box.run({"dump.sql", name});
    EXPECT_EQ(named.output.find("[almost quiet]"), std::string::npos) << name;
    EXPECT_TRUE(fileexists(box.dir / name)) << name;
  }
}

// The records come out of order; the sorted output moves to the second file at J and to the third
// at S. Jagd and Sand stand right at these borders and belong to the later file.
TEST(Converter, SplitFiles) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", sqldump({record(1, "Rose", "r"), record(2, "Apfel", "a"), record(3, "Sand", "s"),
                                            record(4, "Haus", "h"), record(5, "Zug", "z"), record(6, "Jagd", "j")}));
  RunResult r = box.run({"dump.sql", "dict.txt", "split"});
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_NE(r.output.find("converting dump.sql to dict_a-i.txt\n"), std::string::npos);
  EXPECT_EQ(readbytes(box.dir / "dict_a-i.txt"), "Apfel /// a\r\nHaus /// h\r\n");
  EXPECT_EQ(readbytes(box.dir / "dict_j-r.txt"), "Jagd /// j\r\nRose /// r\r\n");
  EXPECT_EQ(readbytes(box.dir / "dict_s-z.txt"), "Sand /// s\r\nZug /// z\r\n");
  EXPECT_TRUE(fileexists(box.dir / "dict.txt.tmp"));
  EXPECT_FALSE(fileexists(box.dir / "dict.txt"));

  // Without a dot the marker goes in front; without a "J" the other two files are empty.
  Sandbox plain;
  writebytes(plain.dir / "dump.sql", sqldump({record(1, "Sand", "s"), record(2, "Apfel", "a")}));
  // By its letter Sand would go to the third file, but with no headword under J it stays in the
  // first.
  EXPECT_EQ(plain.run({"dump.sql", "dict", "split"}).exitcode, 0);
  EXPECT_EQ(readbytes(plain.dir / "_a-idict"), "Apfel /// a\r\nSand /// s\r\n");
  EXPECT_EQ(readbytes(plain.dir / "_j-rdict"), "");
  EXPECT_TRUE(fileexists(plain.dir / "_s-zdict"));
  EXPECT_EQ(readbytes(plain.dir / "_s-zdict"), "");
}

// The marker belongs to the file name, not to the folder. For old.files/dict, a search for the
// last dot of the whole path would find the folder's and aim at old_a-i.files/dict, a folder that
// does not exist.
TEST(Converter, SplitFilesInAFolderWithADot) {
#ifdef _WIN32
  const std::string folder = "old.files\\";
#else
  const std::string folder = "old.files/";
#endif
  for (const std::string &name : {std::string("dict.txt"), std::string("dict")}) {
    Sandbox box;
    std::filesystem::create_directory(box.dir / "old.files");
    writebytes(box.dir / "dump.sql",
               sqldump({record(1, "Rose", "r"), record(2, "Apfel", "a"), record(3, "Sand", "s"), record(4, "Jagd", "j")}));
    RunResult r = box.run({"dump.sql", folder + name, "split"});
    EXPECT_EQ(r.exitcode, 0) << r.output;
    std::string first = name == "dict" ? "_a-idict" : "dict_a-i.txt";
    EXPECT_NE(r.output.find("converting dump.sql to " + folder + first + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(readbytes(box.dir / "old.files" / first), "Apfel /// a\r\n");
    std::string second = name == "dict" ? "_j-rdict" : "dict_j-r.txt";
    std::string third = name == "dict" ? "_s-zdict" : "dict_s-z.txt";
    EXPECT_EQ(readbytes(box.dir / "old.files" / second), "Jagd /// j\r\nRose /// r\r\n");
    EXPECT_EQ(readbytes(box.dir / "old.files" / third), "Sand /// s\r\n");
    EXPECT_TRUE(fileexists(box.dir / "old.files" / (name + ".tmp")));
  }
}

// A folder under the second file's name blocks its creation. This shows only in the writing pass,
// when a headword needs that file: of two entries Apfel is written and 50% reported before Jagd
// asks for d_j-r.txt. The run then ends with 103, and the first file stays complete.
TEST(Converter, SecondSplitFileCannotBeCreated) {
  Sandbox box;
  writebytes(box.dir / "dump.sql", sqldump({record(1, "Apfel", "a"), record(2, "Jagd", "j")}));
  std::filesystem::create_directory(box.dir / "d_j-r.txt");
  RunResult r = box.run({"dump.sql", "d.txt", "split"});
  EXPECT_EQ(r.exitcode, 103);
  EXPECT_TRUE(r.output.ends_with("first conversion done! writing oneline-file...\n\n50% done\n"
                                 "Could not create dic-file: d_j-r.txt\n"))
      << r.output;
  EXPECT_EQ(readbytes(box.dir / "d_a-i.txt"), "Apfel /// a\r\n");
}

TEST(Converter, StopsOfTheConversionPass) {
  struct Case {
    const char *what;
    std::string dump;
    int exitcode;
    std::string last;
    // The expected strings below give their lengths because a 0 byte would end the literal early:
    // "a ae" with its 0 is 5 bytes, the pieces a and b with theirs are 4.
    std::string temp = "";  // what the temporary file holds after a stop
  };
  // "INSERT" has to lie whole within the first 10,000 bytes; after 9996 blanks it ends at 10,002
  // and is not found. A dump that ends before a title and one that ends inside a text give
  // different messages. The second A repeats a headword, so its text is skipped, and running out
  // of bytes there still ends the run with code 0.
  const std::vector<Case> cases = {
      {"no INSERT", "-- nothing here\n", 100, "PANIC:  start of data not found?!?\n"},
      {"lower-case insert", "insert into cur values (1,'A','b','c');\n", 100, "PANIC:  start of data not found?!?\n"},
      {"INSERT beyond the probe", std::string(9996, ' ') + "INSERT (1,'A','b','c');", 100,
       "PANIC:  start of data not found?!?\n"},
      {"dump ends before a title", "INSERT INTO cur VALUES (1,2", 100, "PANIC:  keyword end not found?!?\n"},
      {"text cut off", "INSERT INTO cur VALUES (1,0,'A','the text goes on", 100, "PANIC:  entry end not found?!?\n"},
      {"skipped text cut off", "INSERT INTO cur VALUES (1,0,'A','a'),(2,0,'A','more", 0, "misses\n"},
      // Every piece stored before a stop stays in the temporary file.
      {"title cut off after a record", "INSERT INTO cur VALUES (1,0,'A','a \xC3\xA4','c'),(2,2", 100,
       "PANIC:  keyword end not found?!?\n", std::string("a ae\0", 5)},
      {"text cut off after records", "INSERT INTO cur VALUES (1,0,'A','a','c'),(2,0,'B','b','c'),(3,0,'C','more", 100,
       "PANIC:  entry end not found?!?\n", std::string("a\0b\0", 4)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    writetables(box.dir.path, {mappingrecord(0xE4, "ae"), "", "", ""});
    writebytes(box.dir / "dump.sql", c.dump);
    // The old contents show whether a stopped run touched the dictionary; the case that ends with
    // 0 does replace them.
    writebytes(box.dir / "d.txt", "old contents");
    RunResult r = box.run({"dump.sql", "d.txt"});
    EXPECT_EQ(r.exitcode, c.exitcode);
    EXPECT_TRUE(r.output.ends_with(c.last)) << r.output;
    if (c.exitcode == 100) {
      // A stopped run leaves the dictionary and the tables as they were.
      EXPECT_EQ(readbytes(box.dir / "d.txt"), "old contents");
      EXPECT_EQ(readbytes(box.dir / "d.txt.tmp"), c.temp);
      EXPECT_EQ(readbytes(box.dir / "utf8.lxt"), mappingrecord(0xE4, "ae"));
    }
  }
}

// Start-up only tests that the dictionary can be written; a run that stops
// before the writing pass leaves it as it was.  Swapped arguments are the
// case that hurts most: the "dictionary" is then the dump.
TEST(Converter, SwappedArgumentsLeaveTheDumpAlone) {
  Sandbox box;
  std::string dump = sqldump({record(1, "A", "a")});
  writebytes(box.dir / "dump.sql", dump);
  writebytes(box.dir / "old-dict.txt", "A /// a\r\n");
  // The old dictionary holds no INSERT, so the run stops in the search for its data. By then
  // dump.sql has been accepted as the output but not emptied.
  RunResult r = box.run({"old-dict.txt", "dump.sql"});
  EXPECT_EQ(r.exitcode, 100);
  EXPECT_TRUE(r.output.ends_with("PANIC:  start of data not found?!?\n")) << r.output;
  EXPECT_EQ(readbytes(box.dir / "dump.sql"), dump);
  EXPECT_EQ(readbytes(box.dir / "old-dict.txt"), "A /// a\r\n");
  // A dictionary that does not exist is still created at start-up.
  r = box.run({"old-dict.txt", "new.txt"});
  EXPECT_EQ(r.exitcode, 100);
  EXPECT_TRUE(fileexists(box.dir / "new.txt"));
  EXPECT_EQ(readbytes(box.dir / "new.txt"), "");
}

TEST(Converter, MissingCodePointTableIsCreatedAndFilled) {
  Sandbox box;
  // No tables are supplied. The title is U+00E9, t, U+00E9; the text holds U+20AC, the four-byte
  // U+1F600 and a reference to 65, which is 0x41. The plain t passes unchanged, whereas the
  // reference comes out as "?".
  writebytes(box.dir / "dump.sql", sqldump({record(1, "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC \xF0\x9F\x98\x80 &#65;")}));
  RunResult r = box.run({"dump.sql", "d.txt", "quiet"});
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_EQ(readbytes(box.dir / "d.txt"), "?t? /// ? ? ?\r\n");
  // The four-byte character registers nothing; a numeric reference looks up
  // its slot even below 0x80.
  EXPECT_EQ(readbytes(box.dir / "utf8.lxt"),
            mappingrecord(0x41, "?") + mappingrecord(0xE9, "?") + mappingrecord(0x20AC, "?"));
}

TEST(Converter, CodePointTableThatCannotBeRewritten) {
  Sandbox box;
  // A folder in the table's place cannot be opened as a file. The run goes on without the table
  // and fails when it is to be written back: the dictionary is complete by then, and code 104
  // follows the closing counts.
  std::filesystem::create_directory(box.dir / "utf8.lxt");
  writebytes(box.dir / "dump.sql", sqldump({record(1, "A", "\xC3\xA9")}));
  RunResult r = box.run({"dump.sql", "d.txt"});
  EXPECT_EQ(r.exitcode, 104);
  EXPECT_TRUE(r.output.ends_with(" misses\nCould not write utf8.lxt: " + (box.dir.path / "utf8.lxt").string() + "\n"))
      << r.output;
  EXPECT_EQ(readbytes(box.dir / "d.txt"), "A /// ?\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(box.dir / "utf8.lxt"));
}

TEST(Converter, LongTextIsNumberedInPieces) {
  Sandbox box;
  std::string text;
  while (text.size() < 7000) text += "word ";
  // 1,400 times five bytes is exactly 7000, which makes three pieces cut between words. The first
  // keeps the bare headword, the later ones add (2/3) and (3/3). With Short that is 4 entries
  // under 2 topics.
  writebytes(box.dir / "dump.sql", sqldump({record(1, "Long", text), record(2, "Short", "s")}));
  RunResult r = box.run({"dump.sql", "d.txt"});
  EXPECT_EQ(r.exitcode, 0);
  std::string dic = readbytes(box.dir / "d.txt");
  EXPECT_TRUE(dic.starts_with("Long /// word word")) << dic.substr(0, 40);
  EXPECT_NE(dic.find("word...\r\nLong (2/3) /// ... word"), std::string::npos);
  EXPECT_NE(dic.find("word...\r\nLong (3/3) /// ... word"), std::string::npos);
  EXPECT_TRUE(dic.ends_with("\r\nShort /// s\r\n"));
  EXPECT_NE(r.output.find("entries [PDIC]: 4\ntopics: 2\n"), std::string::npos);
}

// Every corpus dump converts; every line is headword, optional suffix,
// " /// ", text, CR LF, in headword order.
TEST(Converter, CorpusDumps) {
  std::vector<std::filesystem::path> dumps{samplepath()};
  // Absolute, drive included, since the converter runs in another directory.
  auto corpus = std::filesystem::absolute(std::filesystem::path(LEXIFORM_SOURCE_DIR) / ".." / "shared" / "corpus" / "sql");
  // The corpus folder adds its files if it exists; without it the sample dump is still tested.
  if (std::filesystem::is_directory(corpus))
    for (auto &entry : std::filesystem::directory_iterator(corpus)) dumps.push_back(entry.path());
  for (const auto &dump : dumps) {
    SCOPED_TRACE(dump.string());
    Sandbox box;
    RunResult r = box.run({dump.string(), "d.txt", "quiet"});
    ASSERT_EQ(r.exitcode, 0) << r.output;
    std::string dic = readbytes(box.dir / "d.txt");
    std::size_t lines = 0;
    std::string previous;
    for (std::size_t at = 0; at < dic.size();) {
      std::size_t end = dic.find("\r\n", at);
      // If the test went on after a failure here, npos + 2 would wrap to 1 and the loop would
      // start over.
      ASSERT_NE(end, std::string::npos);
      std::string line = dic.substr(at, end - at);
      std::size_t sep = line.find(" /// ");
      ASSERT_NE(sep, std::string::npos) << line;
      std::string head = line.substr(0, sep);
      // Drops a piece number, so "Long (2/3)" is compared as "Long". A title's own bracket at the
      // end goes the same way.
      if (head.ends_with(")") && head.find(" (") != std::string::npos) head = head.substr(0, head.rfind(" ("));
      // Equal headwords are allowed, since the pieces of one text share theirs. std::string
      // compares bytes as unsigned, which puts those above 0x7F last.
      EXPECT_LE(previous, head);
      previous = head;
      ++lines;
      at = end + 2;
    }
    EXPECT_NE(r.output.find("entries [PDIC]: " + std::to_string(lines) + "\n"), std::string::npos);
  }
}

// The "','" that ends a text is a wall: a skip, a keyword, an entity name or
// a lead byte that would step over it ends the text there, and the next
// record is read as a record, from an SQL dump and from an export alike.
TEST(Converter, NothingInOneArticleReachesTheNext) {
  struct Case {
    const char *title, *text, *entry;
  };
  // The texts go into the dump as they stand, so the "','" inside T and W ends the text, and 2;b
  // and cd fall into the next field. In A the skip over border=1 meets no blank before the end;
  // the next one would be in B's text. W's byte 0xC2 announces a second byte, but the closing
  // quote follows.
  const Case cases[] = {
      {"A", "{border=1", "{"},              // the skip to the next blank
      {"B", "x y}", "x y}"},                // ... would have taken A's rest and lost B
      {"Q", "{{q|a style}}", "{{q|a "},     // a keyword's value reaches the end
      {"R", "\\'\\'b style:\\'\\'", "'b "},  // the quoted value's skip stops before the end
      {"S", "x", "x"},
      {"T", "a&#1','2;b", "a&#1"},          // no reference holds the end
      {"U", "a</b", "a"},                   // the skip to ">" stops at it
      {"V", "x>y", "x>y"},
      {"W", "ab\xC2','cd", "ab?"},          // a sequence the end cuts is a lone byte
  };
  std::string sql = "INSERT INTO cur VALUES ";
  std::string dictionary;
  for (const Case &c : cases) {
    // The first record follows the blank after VALUES, the later ones a closing bracket, so commas
    // stand only between records. The cases are listed in headword order, which lets the expected
    // dictionary grow in the order of the file.
    sql += std::string(sql.back() == ')' ? "," : "") + "(1,0,'" + c.title + "','" + c.text + "','',0)";
    dictionary += std::string(c.title) + " /// " + c.entry + "\r\n";
  }
  sql += ";\n";
  Sandbox box;
  writetables(box.dir.path, {"", "", "BORDER\nSTYLE\n", ""});
  box.put("dump.sql", sql);
  RunResult r = box.run({"dump.sql", "d.txt", "quiet"});
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_NE(r.output.find("all done! entries: 9\n"), std::string::npos) << r.output;
  EXPECT_EQ(readbytes(box.dir / "d.txt"), dictionary);
  // The lone lead byte is the character U+FFFD, registered as such.
  EXPECT_EQ(readbytes(box.dir / "utf8.lxt"), mappingrecord(0xFFFD, "?"));

  // The overruns of Q and R again, in an export, where </text> ends the text and apostrophes need
  // no backslash. B and C show that the page after each is still read whole.
  box.put("dump.xml",
          "<mediawiki xmlns=\"http://www.mediawiki.org/xml/export-0.10/\" version=\"0.10\" xml:lang=\"en\">"
          "<siteinfo><sitename>W</sitename><dbname>w</dbname></siteinfo>\n"
          "<page><title>A</title><ns>0</ns><id>1</id><revision><id>1</id>"
          "<text xml:space=\"preserve\">{{q|a style}}</text></revision></page>\n"
          "<page><title>B</title><ns>0</ns><id>2</id><revision><id>2</id>"
          "<text xml:space=\"preserve\">''b style:''</text></revision></page>\n"
          "<page><title>C</title><ns>0</ns><id>3</id><revision><id>3</id>"
          "<text xml:space=\"preserve\">x</text></revision></page>\n</mediawiki>\n");
  r = box.run({"dump.xml", "x.txt", "quiet"});
  ASSERT_EQ(r.exitcode, 0) << r.output;
  EXPECT_EQ(readbytes(box.dir / "x.txt"), "A /// {{q|a \r\nB /// 'b \r\nC /// x\r\n");
}

// A long text without blanks is cut before the character that the cut would
// split, whatever bytes the tables give it.
TEST(Converter, PiecesKeepCharactersWhole) {
  struct Case {
    const char *what;
    std::string text;  // of U+65E5
    std::size_t count;
    std::size_t firstpiece;  // characters in the first entry
  };
  // 498 times 3 and 747 times 2 are both 1494 bytes, 149 times 10 is 1490. One more character
  // would end at 1497, 1496 or 1500, so the three counts agree with room for 1494 or 1495 bytes,
  // cut back to the last whole text.
  const Case cases[] = {
      {"UTF-8's three bytes", "\xE6\x97\xA5", 1000, 498},
      {"Shift_JIS's two", "\x93\xFA", 1600, 747},
      {"a text of ten bytes", "0123456789", 400, 149},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    writetables(box.dir.path, {mappingrecord(0x65E5, c.text), "", "", ""});
    std::string text;
    for (std::size_t i = 0; i < c.count; ++i) text += "\xE6\x97\xA5";
    box.put("dump.sql", sqldump({record(1, "Nichi", text)}));
    RunResult r = box.run({"dump.sql", "d.txt", "quiet"});
    ASSERT_EQ(r.exitcode, 0) << r.output;
    std::string dic = readbytes(box.dir / "d.txt");
    std::string first = dic.substr(0, dic.find("\r\n"));
    std::string whole;
    for (std::size_t i = 0; i < c.firstpiece; ++i) whole += c.text;
    EXPECT_EQ(first, "Nichi /// " + whole + "...");
    // Every piece holds whole texts only.
    for (std::size_t at = 0; at < dic.size();) {
      std::size_t end = dic.find("\r\n", at);
      std::string body = dic.substr(at, end - at);
      // Takes off the headword and the five bytes of " /// ", then the dots that mark a cut at
      // either end, so that mapped text alone is left. A remainder in the division then means a
      // split character.
      body = body.substr(body.find(" /// ") + 5);
      if (body.starts_with("...")) body.erase(0, 3);
      if (body.ends_with("...")) body.resize(body.size() - 3);
      EXPECT_EQ(body.size() % c.text.size(), 0u) << body.size();
      at = end + 2;
    }
  }
}

TEST(Converter, TitlesThatEndInABackslashKeepTheNextRecord) {
  Sandbox box;
  // In the dump the title ends in two backslashes, which are one escaped backslash, so the next
  // quote closes it. Reading the second one as an escape for that quote would carry the title on
  // into the next record. The dictionary keeps both.
  writebytes(box.dir / "dump.sql", sqldump({record(1, "C:\\\\", "drive"), record(2, "Next", "intact")}));
  RunResult r = box.run({"dump.sql", "d.txt"});
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_EQ(readbytes(box.dir / "d.txt"), "C:\\\\ /// drive\r\nNext /// intact\r\n");
}

TEST(Converter, BlankTitlesShareTheEmptyHeadword) {
  Sandbox box;
  // Underscores and blanks both reduce to nothing, so two records get the empty headword, which
  // sorts first. Unlike the second Haus in the whole-run test, the later one is not skipped: it is
  // numbered (2/2) as a piece of a long text would be, and both count as one topic.
  writebytes(box.dir / "dump.sql", sqldump({record(1, "__", "one"), record(2, "  ", "two"), record(3, "A", "a")}));
  RunResult r = box.run({"dump.sql", "d.txt"});
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_EQ(readbytes(box.dir / "d.txt"), " /// one\r\n (2/2) /// two\r\nA /// a\r\n");
  EXPECT_NE(r.output.find("entries [PDIC]: 3\ntopics: 2\n"), std::string::npos);
}

TEST(Converter, FirstProgressLineOfTheWritingPass) {
  for (int entries : {20, 1000}) {
    Sandbox box;
    std::vector<std::string> records;
    for (int i = 0; i < entries; ++i) records.push_back(record(i, "T" + std::to_string(i), "x"));
    writebytes(box.dir / "dump.sql", sqldump(records));
    RunResult r = box.run({"dump.sql", "d.txt", "quiet"});
    EXPECT_EQ(r.exitcode, 0);
    std::size_t pass = r.output.find("writing oneline-file...\n\n");
    ASSERT_NE(pass, std::string::npos);
    // The starting value 5 hides a first percentage of 5.
    std::string first = entries == 20 ? "10% done\n" : "0% done\n1% done\n";
    // 25 is the length of the text searched for above, 23 bytes up to the last dot and two line
    // ends.
    EXPECT_EQ(r.output.substr(pass + 25, first.size()), first);
    EXPECT_NE(r.output.find("100% done\n\nall done!"), std::string::npos);
  }
}

}  // namespace
