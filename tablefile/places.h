// Where the programs find their tables.  An unpacked copy (a build folder,
// the Windows zip) keeps them beside the programs, and utf8.lxt is written
// back there.  An installed program (in /usr/bin, say) has none beside it:
// it reads them from ../share/lexiform/ beside its folder, which it may not
// write, and keeps its own utf8.lxt in the user's data folder
// ($XDG_DATA_HOME/lexiform/, by default ~/.local/share/lexiform/), made from
// the shared one the first time a run has something to add to it.
#pragma once

#include <string>

struct TablePlaces {
  std::string folder;   // html.lxt, table.lxt, htmlesc.lxt, names.lxt; ends in a separator
  std::string mapname;  // the utf8.lxt that is read and written back
  // Where the records of a mapname that does not exist yet (or is empty) come
  // from; empty beside the programs, where a missing utf8.lxt starts empty.
  std::string sharedmapname;
  bool installed() const { return !sharedmapname.empty(); }
};

// Every table in folder (ending in a separator), as beside the programs.
TablePlaces folderplaces(const std::string &folder);
// The places of the programs in programdirectory (ending in a separator):
// that folder when it holds any table file, else the installed layout when
// ../share/lexiform/ holds one, else that folder after all.
TablePlaces tableplaces(const std::string &programdirectory);
// The file that holds the code-point table now: mapname, or the shared one
// while mapname does not exist or is empty.  What the editor opens by
// default is tableplaces(its own folder), read from here, saved to mapname.
std::string mapsource(const TablePlaces &places);
// The user's own folder of tables, ending in a separator.
std::string userdatafolder();
