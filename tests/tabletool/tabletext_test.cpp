// The readable text form: fields, quoting, round trips and the reports on
// bad source lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tabletool/tabletext.h"
#include "tests/support/testsupport.h"

namespace {

std::vector<std::uint8_t> bytesof(std::string_view s) { return {s.begin(), s.end()}; }
std::string textof(const std::vector<std::uint8_t> &b) { return {b.begin(), b.end()}; }

struct Compiled {
  bool ok = false;
  std::string bytes;
  Diagnostics diagnostics;
};

// Compiles source text by way of a real file. The file is always called src.txt, and tests depend
// on that: the expected messages contain "src.txt:" and one case has the file include itself by
// that name. map supplies the texts for code points in an entity source and is null unless a test
// passes one.
Compiled compiletext(TableKind kind, std::string_view source, const MappingSlots *map = nullptr) {
  TempDir dir;
  writebytes(dir / "src.txt", source);
  Compiled c;
  std::vector<std::uint8_t> bytes;
  c.ok = compilesource(kind, dir / "src.txt", map, bytes, c.diagnostics);
  c.bytes = textof(bytes);
  return c;
}

std::string printed(TableKind kind, std::string_view bytes) {
  std::vector<std::string> notes;
  return printtable(kind, bytesof(bytes), notes);
}

std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s;
}

TEST(SourceFields, SplitsWordsTextsAndComments) {
  struct Case {
    const char *line;
    std::vector<std::pair<bool, std::string>> fields;  // quoted, bytes
  };
  // A "#" outside quotes starts a comment even in the middle of a word, so a#b leaves the field a;
  // inside quotes it is text. Outside quotes a backslash is an ordinary character. The text with a
  // 0 byte needs its length of 3 given, as a plain literal would end at the 0.
  const Case cases[] = {
      {"", {}},
      {"   # only a comment", {}},
      {"BR \" \"", {{false, "BR"}, {true, " "}}},
      {"\tU+00E4\t\"ae\"  # ä", {{false, "U+00E4"}, {true, "ae"}}},
      {"a#b", {{false, "a"}}},
      {"\"\\x41\\\\\\\"\" \"\"", {{true, "A\\\""}, {true, ""}}},
      {"\"#not a comment\"", {{true, "#not a comment"}}},
      {"\"\xC3\xA4\\x00\"", {{true, std::string("\xC3\xA4\0", 3)}}},
      {"back\\slash", {{false, "back\\slash"}}},
  };
  for (const Case &c : cases) {
    std::vector<SourceField> fields;
    // splitfields() reports through its return value: an empty string is success, anything else is
    // the message.
    EXPECT_EQ(splitfields(c.line, fields), "") << c.line;
    ASSERT_EQ(fields.size(), c.fields.size()) << c.line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].quoted, c.fields[i].first) << c.line;
      EXPECT_EQ(fields[i].bytes, c.fields[i].second) << c.line;
    }
  }
}

TEST(SourceFields, RejectsMalformedTexts) {
  // Besides missing ends and bad escapes, the list holds two texts with no space between them, a
  // quote that begins inside a word, and a raw tab inside quotes.
  const char *bad[] = {"\"open", "\"ends in a backslash\\", "\"\\q\"", "\"\\x4\"", "\"\\xZZ\"",
                       "\"a\"\"b\"", "\"a\"b", "wo\"rd", "\"tab\there\""};
  for (const char *line : bad) {
    std::vector<SourceField> fields;
    EXPECT_NE(splitfields(line, fields), "") << line;
  }
}

TEST(SourceFields, QuotingShowsUtf8AndEscapesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"ae", "\"ae\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\xC3\xA4", "\"\xC3\xA4\""},               // ä as it is
      {"\xE4", "\"\\xE4\""},                      // a Windows-1252 byte
      {"\x82\xA0", "\"\\x82\\xA0\""},             // Shift_JIS bytes
      {"\xC2\xA0", "\"\\xC2\\xA0\""},             // no-break space would look like a blank
      {"\xC2\xAD", "\"\\xC2\\xAD\""},             // soft hyphen
      {"e\xCC\x81", "\"e\\xCC\\x81\""},           // a combining mark
      {"\xE4\xB8\xAD", "\"\xE4\xB8\xAD\""},       // 中
      {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},    // a surrogate is no UTF-8
      {std::string("A\0B", 3), "\"A\\x00B\""},
      {"\x7F\x01", "\"\\x7F\\x01\""},
  };
  for (const auto &[bytes, text] : cases) {
    // The quoted form has to read back as one field with the same bytes, so printing a table loses
    // nothing, whatever encoding its bytes are in.
    EXPECT_EQ(quotetext(bytes), text);
    std::vector<SourceField> fields;
    ASSERT_EQ(splitfields(text, fields), "");
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].bytes, bytes) << text;
  }
  // A word stays bare where it would be read back unchanged. A blank or "#" would cut it short, an
  // empty word would vanish, and a bare include would be taken for an include line.
  EXPECT_EQ(fieldtext("BR"), "BR");
  EXPECT_EQ(fieldtext("B>"), "B>");
  EXPECT_EQ(fieldtext("P "), "\"P \"");
  EXPECT_EQ(fieldtext(""), "\"\"");
  EXPECT_EQ(fieldtext("include"), "\"include\"");
  EXPECT_EQ(fieldtext("a#b"), "\"a#b\"");
}

// Text as the tool prints it compiles to a table that prints as the same text.
TEST(RoundTrip, TextToTableToText) {
  // These sources are already in the exact form printtable() gives, comments included, since they
  // are compared as text. The comment shows a visible character whose text is something else:
  // U+00C4 with "Ae" has one, U+0041 with "A" has none. Two entries sit on the limits:
  // "(1)(1)(1)x" is 10 bytes, and the last tag has 15 on each side.
  const std::pair<TableKind, std::string> cases[] = {
      {TableKind::utf8,
       "U+0041 \"A\"\n"
       "U+00A0 \" \"\n"
       "U+00C4 \"Ae\"  # \xC3\x84\n"
       "U+00E4 \"\xC3\xA4\"\n"
       "U+00E9 \"\\xE9\"  # \xC3\xA9\n"
       "U+0100 \"A\\x00B\"  # \xC4\x80\n"
       "U+201C \"\\\"\"  # \xE2\x80\x9C\n"
       "U+2474 \"(1)(1)(1)x\"  # \xE2\x91\xB4\n"
       "U+FF3C \"\\\\\"  # \xEF\xBC\xBC\n"
       "U+FFFD \"\\xEF\\xBF\\xBD\"\n"},
      {TableKind::html,
       "BR \" \"\n"
       "B> \"\"\n"
       "\"P \" \" \"\n"
       "\"include\" \"x\"\n"
       "\"\\xC4\" \"\\\"q\\\"\"\n"
       "ABCDEFGHIJKLMNO \"123456789012345\"\n"},
      {TableKind::table, "STYLE\n\"A B\"\n\"#X\"\nCELLPADDING\n"},
      {TableKind::htmlesc,
       "amp \"&\"\n"
       "nbsp \" \"\n"
       "\"\" \"nbsp\"\n"
       "x \"a;b\"\n"
       "\"\" \"a;b\"\n"
       "auml \"\xC3\xA4\"\n"
       "empty \"\"\n"},
  };
  for (const auto &[kind, text] : cases) {
    Compiled c = compiletext(kind, text);
    ASSERT_TRUE(c.ok) << joined(c.diagnostics.errors);
    EXPECT_EQ(printed(kind, c.bytes), text);
  }
}

TEST(RoundTrip, TableToTextToTable) {
  // Here the bytes are the reference, odd ones included: an empty tag name, empty lines, a text
  // that starts with a 0 byte. The first ";" ends an entity's name, so x;a;b has the text a;b, and
  // semi;; has the text ";".
  const std::pair<TableKind, std::string> cases[] = {
      // The editor keeps a record's ten bytes as they stand, code 0 included.
      {TableKind::utf8, mappingrecord(0, "x") + mappingrecord(0xE4, "ae") + mappingrecord(0xE9, std::string("\0e", 2)) +
                            mappingrecord(0x4E2D, "\xE4\xB8\xAD")},
      {TableKind::html, tagrecord("BR", " ") + tagrecord("", "") + tagrecord("\x01\x02", "\xFF")},
      {TableKind::table, "STYLE\n\nA;B\n\xC3\xA4\n"},
      {TableKind::htmlesc, "amp;&\nsemi;;\nx;a;b\n;a;b\n\nauml;\xC3\xA4\n"},
  };
  for (const auto &[kind, bytes] : cases) {
    Compiled c = compiletext(kind, printed(kind, bytes));
    ASSERT_TRUE(c.ok) << joined(c.diagnostics.errors);
    EXPECT_EQ(c.bytes, bytes) << printed(kind, bytes);
  }
}

TEST(Printing, NotesWhatTheTextCannotShow) {
  std::vector<std::string> notes;
  std::string utf8 = mappingrecord(0x41, "a") + std::string("\x42\x00\x62", 3);
  EXPECT_EQ(printtable(TableKind::utf8, bytesof(utf8), notes), "U+0041 \"a\"\n");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("3 bytes"), std::string::npos);

  notes.clear();
  std::string html = tagrecord("BR", " ");
  html[0] = 20;  // a length byte above 15
  printtable(TableKind::html, bytesof(html), notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("above 15"), std::string::npos);

  notes.clear();
  // A carriage return before the line end is dropped without a note. The 1A byte ends the text: gt
  // after it is not printed, and the one note tells of that byte.
  EXPECT_EQ(printtable(TableKind::htmlesc, bytesof("amp;&\r\nlt;<\x1Agt;>\n"), notes), "amp \"&\"\nlt \"<\"\n");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("1A"), std::string::npos);
}

TEST(CodePointSource, LaterLinesWinAndTheTableComesOutAscending) {
  // Lines act in order: the range fills 41 to 43, the later line for E4 replaces "a", and the
  // empty text removes 42 again. The records come out by code, so E4 is last although its line was
  // first.
  Compiled c = compiletext(TableKind::utf8,
                           "U+00E4 \"a\"\n"
                           "U+0041..U+0043 \"x\"\n"
                           "U+00E4 \"ae\"   # replaces the line above\n"
                           "U+0042 \"\"     # and an empty text takes a code out\n");
  ASSERT_TRUE(c.ok) << joined(c.diagnostics.errors);
  EXPECT_EQ(c.bytes, mappingrecord(0x41, "x") + mappingrecord(0x43, "x") + mappingrecord(0xE4, "ae"));
}

TEST(CodePointSource, IconvGivesTheBytesOfTheEncoding) {
  struct Case {
    const char *source;
    std::string bytes;
  };
  // With iconv, a character the encoding lacks gets no record, as U+0151 in CP1252. With translit
  // it gets the substitute iconv offers, here o, and where that is just "?" the code is left out
  // as well.
  const Case cases[] = {
      {"encoding UTF-8\nU+00E4 iconv\nU+20AC iconv\n",
       mappingrecord(0xE4, "\xC3\xA4") + mappingrecord(0x20AC, "\xE2\x82\xAC")},
      // iconv refuses surrogates, so they get no record.
      {"encoding UTF-8\nU+D7FF..U+E000 iconv\n", mappingrecord(0xD7FF, "\xED\x9F\xBF") + mappingrecord(0xE000, "\xEE\x80\x80")},
      {"encoding CP1252\nU+00E4 iconv\nU+0151 iconv\n", mappingrecord(0xE4, "\xE4")},
      {"encoding CP1252\nU+00E4 translit\nU+0151 translit\n", mappingrecord(0xE4, "\xE4") + mappingrecord(0x151, "o")},
      // What iconv cannot transliterate stays without a text; "?" is no text.
      {"encoding ASCII\nU+03A9 translit\nU+0041 translit\n", mappingrecord(0x41, "A")},
  };
  for (const Case &k : cases) {
    Compiled c = compiletext(TableKind::utf8, k.source);
    ASSERT_TRUE(c.ok) << k.source << joined(c.diagnostics.errors);
    EXPECT_EQ(c.bytes, k.bytes) << k.source;
  }
}

TEST(EntitySource, CodePointsTakeTheTextOfTheMap) {
  // The map has texts for E4 and A0 alone, so the other two entities show what happens without
  // one: U+003C, being ASCII, stands for itself, and U+03A9 becomes "?".
  MappingSlots map = slotsfrommappings(bytesof(mappingrecord(0xE4, "ae") + mappingrecord(0xA0, " ")));
  Compiled c = compiletext(TableKind::htmlesc, "auml U+00E4\nnbsp U+00A0\nlt U+003C\nOmega U+03A9\n", &map);
  ASSERT_TRUE(c.ok) << joined(c.diagnostics.errors);
  EXPECT_EQ(c.bytes, "auml;ae\nnbsp; \nlt;<\nOmega;?\n");
}

TEST(Includes, LinesComeInPlaceRelativeToTheIncludingFile) {
  TempDir dir;
  std::filesystem::create_directories(dir / "preset");
  // more/last.txt is found beside shared.txt, not beside preset/html.txt, where the reading
  // started.
  writebytes(dir / "shared.txt", "BR \" \"\ninclude more/last.txt\n");
  std::filesystem::create_directories(dir / "more");
  writebytes(dir / "more" / "last.txt", "I> \"\"\n");
  writebytes(dir / "preset" / "html.txt", "HR \" \"\ninclude ../shared.txt\nB> \"\"\n");
  std::vector<std::uint8_t> bytes;
  Diagnostics d;
  ASSERT_TRUE(compilesource(TableKind::html, dir / "preset" / "html.txt", nullptr, bytes, d)) << joined(d.errors);
  // Included lines take the place of the include line, at both levels. The order counts for tags,
  // since the first fitting name wins.
  EXPECT_EQ(textof(bytes), tagrecord("HR", " ") + tagrecord("BR", " ") + tagrecord("I>", "") + tagrecord("B>", ""));
}

TEST(SourceErrors, NameTheFileAndLine) {
  struct Case {
    TableKind kind;
    const char *source;
    int line;
    const char *message;
  };
  const Case cases[] = {
      {TableKind::utf8, "U+00E4 ae\n", 1, "double quotes"},
      {TableKind::utf8, "# text\nU+00E4 \"12345678901\"\n", 2, "at most 10"},
      {TableKind::utf8, "U+10000 \"x\"\n", 1, "beyond U+FFFF"},
      {TableKind::utf8, "U+0100..U+0080 \"x\"\n", 1, "backwards"},
      {TableKind::utf8, "X+00E4 \"a\"\n", 1, "no code point"},
      {TableKind::utf8, "\"U+00E4\" \"a\"\n", 1, "code point"},
      {TableKind::utf8, "U+00E4 \"a\n", 1, "closing double quote"},
      {TableKind::utf8, "U+00E4 \"a\" \"b\"\n", 1, "one text"},
      {TableKind::utf8, "U+0080..U+00FF iconv\n", 1, "encoding line"},
      {TableKind::utf8, "encoding NO-SUCH-CHARSET\n", 1, "does not know"},
      {TableKind::html, "BR\n", 1, "name and a replacement"},
      {TableKind::html, "BR x\n", 1, "double quotes"},
      {TableKind::html, "ABCDEFGHIJKLMNOP \" \"\n", 1, "15 bytes"},
      {TableKind::html, "BR \"1234567890123456\"\n", 1, "15 bytes"},
      {TableKind::table, "A B\n", 1, "one keyword"},
      {TableKind::table, "\"A\\x0AB\"\n", 1, "line break"},
      {TableKind::htmlesc, "\"a;b\" \"x\"\n", 1, "no \";\""},
      {TableKind::htmlesc, "x \"a\\x0Ab\"\n", 1, "line break"},
      {TableKind::htmlesc, "\n\nauml U+00E4\n", 3, "needs a code-point table"},
      {TableKind::htmlesc, "auml ae\n", 1, "double quotes"},
      {TableKind::html, "include\n", 1, "one file name"},
      {TableKind::html, "include nosuch.txt\n", 1, "cannot read"},
      {TableKind::html, "BR \" \"\ninclude src.txt\n", 2, "includes itself"},
  };
  for (const Case &c : cases) {
    Compiled result = compiletext(c.kind, c.source);
    EXPECT_FALSE(result.ok) << c.source;
    // One bad line is enough to withhold the whole table, so a caller never gets the good part
    // alone.
    EXPECT_EQ(result.bytes, "") << c.source;
    ASSERT_EQ(result.diagnostics.errors.size(), 1u) << c.source << joined(result.diagnostics.errors);
    const std::string &error = result.diagnostics.errors[0];
    EXPECT_NE(error.find("src.txt:" + std::to_string(c.line) + ": "), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(SourceErrors, EveryBadLineIsReported) {
  Compiled c = compiletext(TableKind::table, "STYLE\nA B\nALIGN\n\"open\n");
  EXPECT_FALSE(c.ok);
  ASSERT_EQ(c.diagnostics.errors.size(), 2u);
  EXPECT_NE(c.diagnostics.errors[0].find(":2: "), std::string::npos);
  EXPECT_NE(c.diagnostics.errors[1].find(":4: "), std::string::npos);
}

TEST(SourceWarnings, PointAtEntriesThatNeverFit) {
  struct Case {
    TableKind kind;
    std::string source;
    int line;  // 0: no warning
    const char *message;
  };
  std::string manytags;
  for (int i = 0; i < 200; ++i) manytags += "T" + std::to_string(i) + "> \"\"\n";
  // An earlier name that is a prefix takes the text first: after B, the entry BR cannot be
  // reached, while BR, B> and "B " do not get in each other's way. A repeated keyword is the same
  // case. Entity names keep their case, so amp and AMP may stand together.
  const Case cases[] = {
      {TableKind::html, "BR \" \"\nB> \"\"\n\"B \" \"\"\n", 0, ""},
      {TableKind::html, "B \"\"\nBR \" \"\n", 2, "never fits"},
      {TableKind::html, "br \" \"\n", 1, "lower-case"},
      {TableKind::html, "\"\" \" \"\n", 1, "empty"},
      {TableKind::html, manytags, 200, "first 199"},
      {TableKind::table, "STYLE\nSTYLE\n", 2, "never fits"},
      {TableKind::table, "ABCDEFGHIJKLMNOPQ\n", 1, "longer than 16"},
      {TableKind::table, "style\n", 1, "lower-case"},
      {TableKind::htmlesc, "amp \"&\"\nAMP \"&\"\n", 0, ""},
      {TableKind::htmlesc, "amp \"&\"\namp \"and\"\n", 2, "same name"},
      {TableKind::htmlesc, "\"#39\" \"'\"\n", 1, "numbers"},
      {TableKind::htmlesc, "abcdefghijklmnop \"x\"\n", 1, "longer than 15"},
  };
  for (const Case &c : cases) {
    Compiled result = compiletext(c.kind, c.source);
    // An entry that cannot fit is still a valid entry, so warnings leave ok true.
    EXPECT_TRUE(result.ok) << c.source;
    if (c.line == 0) {
      EXPECT_TRUE(result.diagnostics.warnings.empty()) << joined(result.diagnostics.warnings);
      continue;
    }
    // Exactly one warning: a new case must not trip a second rule by accident.
    ASSERT_EQ(result.diagnostics.warnings.size(), 1u) << c.source << joined(result.diagnostics.warnings);
    const std::string &warning = result.diagnostics.warnings[0];
    EXPECT_NE(warning.find("src.txt:" + std::to_string(c.line) + ": "), std::string::npos) << warning;
    EXPECT_NE(warning.find(c.message), std::string::npos) << warning;
  }
}

TEST(Kinds, ComeFromTheFileName) {
  // Text may stand before the kind and endings after it, as in old-utf8.lxt.bak, but utf8x below
  // is refused because a letter is joined to the kind. my-htmlesc has to come out as htmlesc
  // although it contains html.
  const std::pair<const char *, TableKind> cases[] = {
      {"utf8.lxt", TableKind::utf8},      {"dir/utf8.txt", TableKind::utf8},  {"old-utf8.lxt.bak", TableKind::utf8},
      {"html.lxt", TableKind::html},      {"table.txt", TableKind::table},    {"htmlesc.lxt", TableKind::htmlesc},
      {"my-htmlesc.txt", TableKind::htmlesc}, {"names.lxt", TableKind::names},     {"templates.txt", TableKind::templates},
  };
  for (const auto &[name, kind] : cases) {
    TableKind found;
    // found has no initial value, so it is read only once kindfromname() has returned true.
    ASSERT_TRUE(kindfromname(name, found)) << name;
    EXPECT_EQ(found, kind) << name;
  }
  TableKind found;
  EXPECT_FALSE(kindfromname("tags.lxt", found));
  EXPECT_FALSE(kindfromname("utf8x.lxt", found));
}

}  // namespace

namespace {

TEST(NamesSource, OneLinePerNameAndBackToTheSameText) {
  // Several names on one line are a shorthand: file with Datei and Bild compiles to two lines. The
  // quotes are gone in the table, so in "media Wikipedia Medium" the first blank ends the kind and
  // the rest is the name.
  Compiled c = compiletext(TableKind::names,
                           "file      Datei Bild   # German\n"
                           "category  Kategorie\n"
                           "media     \"Wikipedia Medium\"\n"
                           "redirect  \"#WEITERLEITUNG\" \"\xEF\xBC\x83\xE8\xBB\xA2\xE9\x80\x81\"\n");
  ASSERT_TRUE(c.ok) << joined(c.diagnostics.errors);
  EXPECT_EQ(c.bytes, "file Datei\nfile Bild\ncategory Kategorie\nmedia Wikipedia Medium\nredirect #WEITERLEITUNG\n"
                     "redirect \xEF\xBC\x83\xE8\xBB\xA2\xE9\x80\x81\n");
  EXPECT_TRUE(c.diagnostics.warnings.empty()) << joined(c.diagnostics.warnings);
  // The comparison is of bytes and not of text, because printing cannot bring back the grouping
  // and comments of the source above.
  Compiled again = compiletext(TableKind::names, printed(TableKind::names, c.bytes));
  ASSERT_TRUE(again.ok) << joined(again.diagnostics.errors);
  EXPECT_EQ(again.bytes, c.bytes);
}

TEST(NamesSource, BadLinesAreReported) {
  // The "#" of a redirect word may also be the full-width one, as the test above shows with EF BC
  // 83. In the fifth entry C3 opens a two-byte character that 28 cannot continue.
  const char *bad[] = {
      "file\n",                        // no name
      "files Datei\n",                 // no such kind
      "\"file\" Datei\n",              // the kind is a word
      "redirect WEITERLEITUNG\n",      // a redirect word begins with "#"
      "category \"\xC3\x28\"\n",       // no UTF-8
      "category \"\"\n",               // empty
  };
  for (const char *source : bad) {
    Compiled c = compiletext(TableKind::names, source);
    EXPECT_FALSE(c.ok) << source;
    EXPECT_EQ(c.diagnostics.errors.size(), 1u) << source;
    EXPECT_EQ(c.bytes, "") << source;
  }
  Compiled longname = compiletext(TableKind::names, "file " + std::string(47, 'x') + "\n");
  EXPECT_TRUE(longname.ok);
  EXPECT_EQ(longname.diagnostics.warnings.size(), 1u);
}

// The names the build ships compile cleanly, for every language the README promises.
TEST(NamesSource, TheShippedNames) {
  // The shipped text is passed as the source, so compiletext() writes it out again as src.txt in a
  // directory of its own. Messages therefore name src.txt, and an include with a relative path
  // would not find its file.
  Compiled c = compiletext(TableKind::names, readbytes(std::filesystem::path(LEXIFORM_TABLES_DIR) / "names.txt"));
  ASSERT_TRUE(c.ok) << joined(c.diagnostics.errors);
  EXPECT_TRUE(c.diagnostics.warnings.empty()) << joined(c.diagnostics.warnings);
  for (const char *line : {"file Datei\n", "file Fichier\n", "file Archivo\n", "file Immagine\n", "file Bestand\n",
                           "file Plik\n", "file \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\n",
                           "file \xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB\n", "file \xE6\x96\x87\xE4\xBB\xB6\n",
                           "redirect #WEITERLEITUNG\n", "redirect #REDIRECTION\n", "redirect #DOORVERWIJZING\n"})
    EXPECT_NE(c.bytes.find(line), std::string::npos) << line;
}

}  // namespace

namespace {

TEST(TemplatesSource, OneLinePerNameAndBackToTheSameText) {
  // A display line starts with the quoted format, followed by the names that share it and, if
  // wanted, a condition: "if", a number and its values. A nothing line has names alone.
  Compiled c = compiletext(TableKind::templates,
                           "months en January February March April May June July August September October November "
                           "December\n"
                           "\"$1\xE2\x80\x93$3 $4\" convert cvt if 2 - to   # a range\n"
                           "\"${text|1}\" nowrap \"lang-*\"\n"
                           "nothing \"cite *\" sfn\n");
  ASSERT_TRUE(c.ok) << joined(c.diagnostics.errors);
  // Each template gets its own line, so the format and the condition are repeated for convert and
  // for cvt. Tabs part the fields, since names and formats may hold blanks.
  EXPECT_EQ(c.bytes,
            "months en\tJanuary\tFebruary\tMarch\tApril\tMay\tJune\tJuly\tAugust\tSeptember\tOctober\tNovember\t"
            "December\n"
            "show convert\t$1\xE2\x80\x93$3 $4\t2\t-\tto\nshow cvt\t$1\xE2\x80\x93$3 $4\t2\t-\tto\n"
            "show nowrap\t${text|1}\nshow lang-*\t${text|1}\nnothing cite *\nnothing sfn\n");
  EXPECT_TRUE(c.diagnostics.warnings.empty()) << joined(c.diagnostics.warnings);
  Compiled again = compiletext(TableKind::templates, printed(TableKind::templates, c.bytes));
  ASSERT_TRUE(again.ok) << joined(again.diagnostics.errors);
  EXPECT_EQ(again.bytes, c.bytes);
}

TEST(TemplatesSource, BadLinesAreReported) {
  // "|" is refused in a name but allowed in a format, where the test above has ${text|1}. Brackets
  // have to pair up within a format. A months line that lacks eleven names is still a single
  // error.
  const char *bad[] = {
      "\"$1\"\n",                      // no name
      "show nowrap\n",                 // the format is quoted
      "\"$1\" no|wrap\n",              // "|" ends a name in a call
      "\"[$1\" nowrap\n",              // a group without its end
      "\"$1]\" nowrap\n",              // an end without its group
      "\"${1\" nowrap\n",              // "${" without "}"
      "\"$1\" convert if 2\n",         // a condition without values
      "nothing sfn if 1 x\n",          // nothing has no condition
      "months en January\n",           // twelve months
      "\"\xC3\x28\" nowrap\n",         // no UTF-8
  };
  for (const char *source : bad) {
    Compiled c = compiletext(TableKind::templates, source);
    EXPECT_FALSE(c.ok) << source;
    EXPECT_EQ(c.diagnostics.errors.size(), 1u) << source;
    EXPECT_EQ(c.bytes, "") << source;
  }
  Compiled longname = compiletext(TableKind::templates, "nothing " + std::string(47, 'x') + "\n");
  EXPECT_TRUE(longname.ok);
  EXPECT_EQ(longname.diagnostics.warnings.size(), 1u);
}

// The templates the build ships compile cleanly and name the common inline ones.
TEST(TemplatesSource, TheShippedTemplates) {
  Compiled c =
      compiletext(TableKind::templates, readbytes(std::filesystem::path(LEXIFORM_TABLES_DIR) / "templates.txt"));
  ASSERT_TRUE(c.ok) << joined(c.diagnostics.errors);
  EXPECT_TRUE(c.diagnostics.warnings.empty()) << joined(c.diagnostics.warnings);
  // The tab marks the end of the name, so "lang" is not satisfied by the line for "lang-*".
  // "unité" is written in plain characters, so this file has to stay UTF-8 for its bytes to match.
  for (const char *name : {"convert\t", "cvt\t", "lang\t", "lang-*\t", "nobr\t", "nowrap\t", "small\t", "sc\t",
                           "transl\t", "nihongo\t", "ipa\t", "ipac-en\t", "val\t", "formatnum\t", "unité\t",
                           "nombre\t", "\xE4\xBB\xAE\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xAF\t", "birth date\t",
                           "columns-list\t"})
    EXPECT_NE(c.bytes.find(std::string("show ") + name), std::string::npos) << name;
  // These lines have no format after the name, so the line break and not a tab marks its end.
  for (const char *name : {"cite *\n", "sfn\n", "efn\n", "refn\n", "citation needed\n", "navbox\n"})
    EXPECT_NE(c.bytes.find(std::string("nothing ") + name), std::string::npos) << name;
  // Finding the start of the line is enough: one with too few months would already have failed to
  // compile.
  for (const char *language : {"en", "de", "fr", "es", "it", "nl", "pl", "pt", "sv", "ru"})
    EXPECT_NE(c.bytes.find(std::string("months ") + language + "\t"), std::string::npos) << language;
}

}  // namespace
