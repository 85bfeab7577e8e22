// The character tables: the decoder, the mapping with its registration, and
// loading the four table files from a program directory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "converter/driver/run.h"
#include "converter/base/console.h"
#include "converter/tables/tables.h"
#include "tests/converter/markup/harness.h"

namespace {

std::string str(std::string_view v) { return std::string(v); }

TEST(Tables, DecodeChar) {
  struct Case {
    std::uint32_t packed, code;
  };
  const Case cases[] = {
      {0x00, 0x00},      {0x41, 0x41},      {0x7F, 0x7F},
      {0xA9C3, 0xE9},    // C3 A9
      {0xBFDF, 0x7FF},   // DF BF, the last two-byte code
      {0xAC82E2, 0x20AC},  // E2 82 AC
      {0xBFBFEF, 0xFFFF},  // EF BF BF
      {0x80C0, 0x00},    // C0 80, overlong forms decode by the same arithmetic
      {0x8080E0, 0x00},  // E0 80 80
      {0xC0, 0x00},      // a lone C0
      {0xC1, 0x40},      // a lone C1
      {0x29C3, 0xE9},    // the top bits of a continuation byte are not checked
      {0x41C2, 0x81},    {0x0000E2, 0x2000},
      // Bytes that start no sequence give the replacement character.
      {0x80, 0xFFFD},    {0xBF, 0xFFFD},    {0xF5, 0xFFFD},    {0xFF, 0xFFFD},
  };
  for (const Case &c : cases) EXPECT_EQ(decodechar(c.packed), c.code) << std::hex << c.packed;
}

TEST(Tables, MapCharAndRegistration) {
  auto run = makerun();
  Tables &tables = run->tables;
  settables(tables, slotbytes({{0xDF, "ss"}, {0x41, "a"}, {0x20, "x"}, {0xA0, " "}}), {}, {}, {});
  struct Case {
    std::uint32_t code;
    std::string text;
  };
  const Case cases[] = {
      {0x00, ""}, {0x0A, ""}, {0x1F, ""},  // below the blank: nothing
      {0x20, " "}, {0x41, "A"}, {0x7F, "\x7F"},  // slots below 0x80 are not consulted
      {0xDF, "ss"}, {0xA0, " "}, {0xE9, "?"}, {0xE9, "?"}, {0xFFFF, "?"},
  };
  for (const Case &c : cases) EXPECT_EQ(str(mapchar(tables, c.code)), c.text) << std::hex << c.code;
  EXPECT_EQ(str(tables.utf8map.slots[0xE9].view()), "?");
  EXPECT_EQ(str(tables.utf8map.slots[0xDF].view()), "ss");
  EXPECT_EQ(tables.utf8map.slots[0x0A].length, 0);  // mapchar registers nothing below 0x80
  EXPECT_EQ(tables.utf8map.slots[0x42].length, 0);

  // The slot lookup of numeric references registers from code 1 up.
  EXPECT_EQ(str(mapslot(tables, 0x41)), "a");
  EXPECT_EQ(str(mapslot(tables, 0x42)), "?");
  EXPECT_EQ(str(mapslot(tables, 0x01)), "?");
  EXPECT_EQ(str(tables.utf8map.slots[0x42].view()), "?");

  std::vector<std::uint8_t> expected =
      slotbytes({{0x01, "?"}, {0x20, "x"}, {0x41, "a"}, {0x42, "?"}, {0xA0, " "}, {0xDF, "ss"}, {0xE9, "?"},
                 {0xFFFF, "?"}});
  EXPECT_EQ(mapbytes(tables), expected);
}

// A program directory with table files in it; an empty string leaves a file out.
struct ProgramDir {
  TempDir dir;
  std::string path() const { return dir.path.string() + "/"; }
  void write(std::string_view name, const std::vector<std::uint8_t> &bytes) {
    writebytes(dir / name, std::string(bytes.begin(), bytes.end()));
  }
  // The loading line.
  std::string load(Tables &tables) {
    Console console;
    std::string out;
    console.capture = &out;
    loadtables(console, tables, path());
    conflush(console);
    return out;
  }
};

std::vector<std::uint8_t> repeated(std::size_t count, const std::function<std::string(std::size_t)> &item) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string s = item(i);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

TEST(LoadTables, MissingFiles) {
  auto run = makerun();
  Tables &tables = run->tables;
  ProgramDir pd;
  EXPECT_EQ(pd.load(tables), "\n");
  // The missing code-point table exists from now on, empty.
  ASSERT_TRUE(fileexists(pd.dir / "utf8.lxt"));
  EXPECT_EQ(readbytes(pd.dir / "utf8.lxt"), "");
  ASSERT_EQ(tables.tags.entries.size(), 1u);
  EXPECT_EQ(tables.tags.entries[0].name, "/");
  EXPECT_EQ(tables.tags.entries[0].replacement, "");
  EXPECT_TRUE(tables.keywords.keywords.empty());
  EXPECT_TRUE(tables.entities.entries.empty());

  // An empty table is read again as empty; the others load without it.
  pd.write("table.lxt", linebytes({"BORDER"}));
  pd.write("htmlesc.lxt", linebytes({"amp;&"}));
  EXPECT_EQ(pd.load(tables), "\n");
  EXPECT_EQ(readbytes(pd.dir / "utf8.lxt"), "");
  EXPECT_EQ(tables.keywords.keywords, std::vector<std::string>{"BORDER"});
  ASSERT_EQ(tables.entities.entries.size(), 1u);
  EXPECT_EQ(tables.entities.entries[0].replacement, "&");
  EXPECT_EQ(tables.tags.entries.size(), 1u);
}

TEST(LoadTables, CodePointTableThatCannotBeCreated) {
  auto run = makerun();
  Tables &tables = run->tables;
  Console &console = run->console;
  TempDir dir;
  std::string out;
  console.capture = &out;
  loadtables(console, tables, (dir / "missing").string() + "/");
  conflush(console);
  console.capture = nullptr;
  EXPECT_EQ(out, "\n");
  EXPECT_FALSE(fileexists(dir / "missing"));
  EXPECT_EQ(mapbytes(tables), std::vector<std::uint8_t>{});
  EXPECT_EQ(tables.tags.entries.size(), 1u);
}

TEST(LoadTables, LoadingLineCountsRecords) {
  struct Case {
    std::size_t records;
    std::string line;
  };
  const Case cases[] = {
      {0, "\n"},
      {999, "\n"},
      {1000, ".\n"},
      {10000, "..........10000\n"},
      {25000, "..........10000..........20000.....\n"},
  };
  for (const Case &c : cases) {
    ProgramDir pd;
    // Codes repeat above 65,535 records; later records replace earlier ones.
    pd.write("utf8.lxt", repeated(c.records, [](std::size_t i) {
      return mappingrecord(static_cast<std::uint16_t>(0x80 + i), "t");
    }));
    EXPECT_EQ(pd.load(makerun()->tables), c.line) << c.records;
  }
}

TEST(LoadTables, CodePointRecords) {
  auto run = makerun();
  Tables &tables = run->tables;
  ProgramDir pd;
  std::string map = mappingrecord(0, "zero") + mappingrecord(0x41, "a") +
                    mappingrecord(0x41, "") +  // an empty text replaces the earlier one
                    mappingrecord(0xDF, "ss") + mappingrecord(0xE4, "ae");
  map += std::string("\x42\x00\x00\x41\x00\x42\x00\x00\x00\x00\x00\x00", 12);  // zero bytes are left out
  map += std::string("\xE9\x00\x65\x65\x65", 5);  // an incomplete record at the end
  writebytes(pd.dir / "utf8.lxt", map);
  EXPECT_EQ(pd.load(tables), "\n");
  EXPECT_EQ(str(tables.utf8map.slots[0].view()), "zero");  // loaded, but never consulted
  EXPECT_EQ(tables.utf8map.slots[0x41].length, 0);
  EXPECT_EQ(str(tables.utf8map.slots[0x42].view()), "AB");
  EXPECT_EQ(str(tables.utf8map.slots[0xDF].view()), "ss");
  EXPECT_EQ(tables.utf8map.slots[0xE9].length, 0);
  EXPECT_EQ(str(mapchar(tables, 0xE4)), "ae");
  EXPECT_EQ(str(mapchar(tables, 0x20AC)), "?");

  // Code 0 and the emptied code are gone from the rewritten file; the
  // registered code is in it, all in ascending order.
  std::string failed;
  ASSERT_TRUE(savemap(tables, pd.path(), failed)) << failed;
  std::string saved = readbytes(pd.dir / "utf8.lxt");
  EXPECT_EQ(saved, mappingrecord(0x42, "AB") + mappingrecord(0xDF, "ss") + mappingrecord(0xE4, "ae") +
                       mappingrecord(0x20AC, "?"));
  EXPECT_EQ(saved.substr(36), std::string("\xAC\x20?\0\0\0\0\0\0\0\0\0", 12));
  std::vector<std::uint8_t> bytes = mapbytes(tables);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), saved);
}

TEST(LoadTables, TagRecords) {
  auto run = makerun();
  Tables &tables = run->tables;
  ProgramDir pd;
  std::vector<std::uint8_t> html = tagbytes({{"BR", " "}, {"/TD", "|"}, {"", "x"}});
  // Length bytes above 15 are taken as 15.
  std::vector<std::uint8_t> damaged(32, 'n');
  damaged[0] = 200;
  damaged[16] = 16;
  html.insert(html.end(), damaged.begin(), damaged.end());
  html.insert(html.end(), {3, 'B', 'I', 'G'});  // an incomplete record at the end
  pd.write("html.lxt", html);
  pd.load(tables);
  ASSERT_EQ(tables.tags.entries.size(), 5u);
  EXPECT_EQ(tables.tags.entries[0].name, "BR");
  EXPECT_EQ(tables.tags.entries[0].replacement, " ");
  EXPECT_EQ(tables.tags.entries[1].name, "/TD");
  EXPECT_EQ(tables.tags.entries[2].name, "");
  EXPECT_EQ(tables.tags.entries[3].name, std::string(15, 'n'));
  EXPECT_EQ(tables.tags.entries[3].replacement, std::string(15, 'n'));
  EXPECT_EQ(tables.tags.entries[4].name, "/");
  EXPECT_EQ(tables.tags.entries[4].replacement, "");
}

TEST(LoadTables, TextLines) {
  auto run = makerun();
  Tables &tables = run->tables;
  ProgramDir pd;
  std::string longline(300, 'K');
  std::string keywords = "BORDER\r\nSTYLE\r\n\r\n" + longline + "\nCLASS";  // no line end after the last
  writebytes(pd.dir / "table.lxt", keywords);
  writebytes(pd.dir / "htmlesc.lxt", "amp;&\nsemi;;\r\nx;a;b\nnbsp\n\nlt;<\x1A" "gt;>\nquot;\"\n");
  pd.load(tables);
  EXPECT_EQ(tables.keywords.keywords,
            (std::vector<std::string>{"BORDER", "STYLE", "", std::string(255, 'K'), "CLASS"}));
  struct Entity {
    std::string name, replacement;
  };
  const std::vector<Entity> expected = {{"amp", "&"}, {"semi", ";"}, {"x", "a;b"}, {"", "nbsp"}, {"", ""},
                                        {"lt", "<"}};
  ASSERT_EQ(tables.entities.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tables.entities.entries[i].name, expected[i].name) << i;
    EXPECT_EQ(tables.entities.entries[i].replacement, expected[i].replacement) << i;
  }

  // Line feeds alone give the same keywords as CR LF.
  std::vector<std::string> crlf = tables.keywords.keywords;
  writebytes(pd.dir / "table.lxt", "BORDER\nSTYLE\n\n" + longline + "\nCLASS\n");
  pd.load(tables);
  EXPECT_EQ(tables.keywords.keywords, crlf);
}

// Names of one length, so that none is a prefix of another.
std::string numbered(const char *head, std::size_t i) {
  std::string digits = std::to_string(i);
  return head + std::string(3 - digits.size(), '0') + digits;
}

TEST(LoadTables, EntriesBeyondCapacityAreIgnored) {
  auto run = makerun();
  Tables &tables = run->tables;
  ProgramDir pd;
  pd.write("html.lxt", repeated(250, [](std::size_t i) { return tagrecord(numbered("T", i), "r"); }));
  pd.write("table.lxt", repeated(250, [](std::size_t i) { return numbered("K", i) + "\n"; }));
  pd.write("htmlesc.lxt", repeated(2100, [](std::size_t i) { return "e" + std::to_string(i) + ";r\n"; }));
  pd.write("utf8.lxt", slotbytes({{0xDF, "ss"}}));
  pd.load(tables);
  ASSERT_EQ(tables.tags.entries.size(), tagcapacity);
  EXPECT_EQ(tables.tags.entries[198].name, "T198");
  EXPECT_EQ(tables.tags.entries[199].name, "/");
  ASSERT_EQ(tables.keywords.keywords.size(), keywordcapacity);
  EXPECT_EQ(tables.keywords.keywords.back(), "K199");
  ASSERT_EQ(tables.entities.entries.size(), entitycapacity);
  EXPECT_EQ(tables.entities.entries.back().name, "e1999");
  EXPECT_EQ(str(tables.utf8map.slots[0xDF].view()), "ss");

  // The entries that fit are found, those after them are not.
  std::string dump = fielddump("<T198><T199>&e1999;&e2000;{K199=x K200=y}");
  TempDir dir;
  opendump(*run, dir, dump);
  moveto(run->window, static_cast<std::int64_t>(fieldoffset()));
  FieldConverted got = convertnow(*run, dump);
  closedump(*run);
  EXPECT_EQ(got.text, "r<T199>r&e2000;{ K200=y}");
}

// The rewrite starts from what utf8.lxt holds when it is written, so that
// another run's records and the editor's changes made meanwhile stay, and
// adds the "?" records this run registered where the file has no text.
TEST(SaveMap, AddsThisRunsRecordsToWhatTheFileHoldsThen) {
  auto run = makerun();
  Tables &tables = run->tables;
  ProgramDir pd;
  pd.write("utf8.lxt", slotbytes({{0xDF, "ss"}, {0xE4, "ae"}}));
  pd.load(tables);
  EXPECT_EQ(str(mapchar(tables, 0xE9)), "?");
  EXPECT_EQ(str(mapchar(tables, 0xFC)), "?");
  EXPECT_EQ(str(mapchar(tables, 0xE4)), "ae");
  // Meanwhile another run added 20AC, and the user gave DF and FC texts.
  pd.write("utf8.lxt", slotbytes({{0xDF, "sz"}, {0xE4, "ae"}, {0xFC, "ue"}, {0x20AC, "?"}}));
  std::string failed;
  ASSERT_TRUE(savemap(tables, pd.path(), failed)) << failed;
  EXPECT_EQ(readbytes(pd.dir / "utf8.lxt"),
            mappingrecord(0xDF, "sz") + mappingrecord(0xE4, "ae") + mappingrecord(0xE9, "?") +
                mappingrecord(0xFC, "ue") + mappingrecord(0x20AC, "?"));
}

TEST(SaveMap, TableThatWouldNotChangeIsNotWritten) {
  struct Case {
    const char *what;
    std::vector<std::uint8_t> file;
    std::string after;
    bool written;
  };
  const std::string ordered = mappingrecord(0xDF, "ss") + mappingrecord(0xE4, "ae");
  const Case cases[] = {
      {"the records a rewrite would write", slotbytes({{0xDF, "ss"}, {0xE4, "ae"}}), ordered, false},
      {"records out of order are put in order", slotbytes({{0xE4, "ae"}, {0xDF, "ss"}}), ordered, true},
      {"an empty record is dropped", slotbytes({{0xDF, "ss"}, {0xE4, "ae"}, {0xE9, ""}}), ordered, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto run = makerun();
    Tables &tables = run->tables;
    ProgramDir pd;
    pd.write("utf8.lxt", c.file);
    // An old time, which a rewrite would change.
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    std::filesystem::last_write_time(pd.dir / "utf8.lxt", old);
    pd.load(tables);
    EXPECT_EQ(str(mapchar(tables, 0xE4)), "ae");
    std::string failed;
    ASSERT_TRUE(savemap(tables, pd.path(), failed)) << failed;
    EXPECT_EQ(std::filesystem::last_write_time(pd.dir / "utf8.lxt") > old + std::chrono::hours(1), c.written);
    EXPECT_EQ(readbytes(pd.dir / "utf8.lxt"), c.after);
  }
}

#ifndef _WIN32
// An installed program: the shared table is read and never written; the
// user's copy is made from it only when a run has a code to add, and a
// shared table that cannot be read is not shadowed by a copy without it.
TEST(SaveMap, TheUserCopyOfAnInstalledProgram) {
  struct Case {
    const char *what;
    bool registers;        // the run meets a code without a text
    bool sharedreadable;
    std::optional<std::string> usercopy;  // what the user's copy holds before, if there is one
    bool saved;
    std::optional<std::string> after;  // and after
  };
  const std::string shared = mappingrecord(0xDF, "ss");
  const std::string added = shared + mappingrecord(0xE9, "?");
  const std::string own = mappingrecord(0xDF, "sz") + mappingrecord(0xFC, "ue");
  const std::string ownadded = mappingrecord(0xDF, "sz") + mappingrecord(0xE9, "?") + mappingrecord(0xFC, "ue");
  const Case cases[] = {
      {"nothing to add: no copy is made", false, true, {}, true, {}},
      {"the first code: a copy of the shared table with it", true, true, {}, true, added},
      {"an empty copy is made anew", true, true, "", true, added},
      {"a copy of the user's own gets the code", true, true, own, true, ownadded},
      {"a shared table that cannot be read", true, false, {}, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directories(dir / "share");
    TablePlaces places{(dir / "share").string() + "/", (dir / "data" / "lexiform" / "utf8.lxt").string(),
                       (dir / "share" / "utf8.lxt").string()};
    writebytes(places.sharedmapname, shared);
    if (c.usercopy) {
      std::filesystem::create_directories(dir / "data" / "lexiform");
      writebytes(places.mapname, *c.usercopy);
    }
    auto run = makerun();
    Tables &tables = run->tables;
    Console console;
    std::string out;
    console.capture = &out;
    loadtables(console, tables, places);
    if (c.registers) {
      EXPECT_EQ(str(mapchar(tables, 0xE9)), "?");
    }
    EXPECT_EQ(str(mapchar(tables, 0xDF)), c.usercopy && !c.usercopy->empty() ? "sz" : "ss");
    if (!c.sharedreadable) {
      // A folder in its place cannot be read, also by root.
      std::filesystem::remove(places.sharedmapname);
      std::filesystem::create_directory(places.sharedmapname);
    }
    std::string failed;
    EXPECT_EQ(savemap(tables, places, failed), c.saved) << failed;
    EXPECT_EQ(fileexists(places.mapname), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(readbytes(places.mapname), *c.after);
    }
    if (c.sharedreadable) {
      EXPECT_EQ(readbytes(places.sharedmapname), shared);
    }
  }
}
#endif

}  // namespace
