// Where the programs find their tables: beside them, or, for an installed
// program, in ../share/lexiform/ with the user's own utf8.lxt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tablefile/places.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

// A prefix with bin/ and share/lexiform/, as an install lays them out.
struct Prefix {
  TempDir dir;
  std::string bin = (dir / "bin").string() + "/";
  std::string shared = (dir / "share" / "lexiform").string() + "/";
  Prefix() {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "share" / "lexiform");
  }
};

TEST(TablePlaces, TheProgramsFolderComesFirst) {
  struct Case {
    const char *besideprogram;  // a table file beside the program, or none
    const char *shared;         // a table file in ../share/lexiform, or none
    bool installed;
  };
  const Case cases[] = {
      {"utf8.lxt", "utf8.lxt", false},
      {"html.lxt", "utf8.lxt", false},    // any one of them keeps the folder
      {"names.lxt", "html.lxt", false},
      {nullptr, "utf8.lxt", true},
      {nullptr, "names.lxt", true},
      {nullptr, nullptr, false},           // nothing anywhere: as specified, beside the program
  };
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  for (const Case &c : cases) {
    Prefix prefix;
    if (c.besideprogram) writebytes(prefix.bin + c.besideprogram, "");
    if (c.shared) writebytes(prefix.shared + c.shared, "");
    TablePlaces places = tableplaces(prefix.bin);
    SCOPED_TRACE(std::string(c.besideprogram ? c.besideprogram : "-") + " " + (c.shared ? c.shared : "-"));
    EXPECT_EQ(places.installed(), c.installed);
    if (c.installed) {
      EXPECT_EQ(places.folder, prefix.shared);
      EXPECT_EQ(places.mapname, "/data/home/lexiform/utf8.lxt");
      EXPECT_EQ(places.sharedmapname, prefix.shared + "utf8.lxt");
    } else {
      EXPECT_EQ(places.folder, prefix.bin);
      EXPECT_EQ(places.mapname, prefix.bin + "utf8.lxt");
    }
  }
}

TEST(TablePlaces, UserDataFolder) {
  struct Case {
    const char *xdg;  // nullptr: not set
    const char *home;
    std::string folder;
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/lexiform/"},
      {"/x/data/", "/home/u", "/x/data/lexiform/"},
      {"", "/home/u", "/home/u/.local/share/lexiform/"},
      {"relative/data", "/home/u", "/home/u/.local/share/lexiform/"},  // to be ignored
      {nullptr, "/home/u/", "/home/u/.local/share/lexiform/"},
  };
  for (const Case &c : cases) {
    if (c.xdg) {
      ::setenv("XDG_DATA_HOME", c.xdg, 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(userdatafolder(), c.folder) << (c.xdg ? c.xdg : "unset");
  }
}

TEST(TablePlaces, TheUserCopyIsReadOnceItHoldsRecords) {
  Prefix prefix;
  writebytes(prefix.shared + "utf8.lxt", "shared");
  ::setenv("XDG_DATA_HOME", (prefix.dir / "data").c_str(), 1);
  TablePlaces places = tableplaces(prefix.bin);
  ASSERT_TRUE(places.installed());
  EXPECT_EQ(mapsource(places), places.sharedmapname);  // not made yet
  fs::create_directories(prefix.dir / "data" / "lexiform");
  writebytes(places.mapname, "");
  EXPECT_EQ(mapsource(places), places.sharedmapname);  // made, but empty
  writebytes(places.mapname, std::string(12, '\1'));
  EXPECT_EQ(mapsource(places), places.mapname);
  // Beside the programs there is only the one file.
  TablePlaces own = folderplaces(prefix.bin);
  EXPECT_EQ(mapsource(own), prefix.bin + "utf8.lxt");
}

#endif

}  // namespace
