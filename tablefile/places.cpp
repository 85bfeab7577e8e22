#include "tablefile/places.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tablefile/limits.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

#ifndef _WIN32
namespace {

// Relative to the programs' folder, as a package lays out bin/ and share/.
constexpr const char *sharedfolder = "../share/lexiform/";

// Any entry counts, a dangling link or an unreadable file too: the user put
// it there, so the folder is the one the tables belong in.
bool isthere(const std::string &name) {
  std::error_code ec;
  return fs::symlink_status(fs::path(name), ec).type() != fs::file_type::not_found && !ec;
}

bool holdstables(const std::string &folder) {
  for (const char *table : tablefilenames)
    if (isthere(folder + table)) return true;
  return isthere(folder + namestablename) || isthere(folder + templatestablename);
}

std::string withseparator(std::string folder) {
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  return folder;
}

}  // namespace
#endif

TablePlaces folderplaces(const std::string &folder) { return {folder, folder + utf8tablename, {}}; }

TablePlaces tableplaces(const std::string &programdirectory) {
#ifdef _WIN32
  // The zip is unpacked whole: its tables are always beside the programs.
  return folderplaces(programdirectory);
#else
  if (holdstables(programdirectory)) return folderplaces(programdirectory);
  std::string shared = withseparator(fs::path(programdirectory + sharedfolder).lexically_normal().string());
  if (!holdstables(shared)) return folderplaces(programdirectory);
  return {shared, userdatafolder() + utf8tablename, shared + utf8tablename};
#endif
}

std::string mapsource(const TablePlaces &places) {
#ifdef _WIN32
  return places.mapname;
#else
  if (!places.installed()) return places.mapname;
  std::error_code ec;
  fs::path own(places.mapname);
  bool missing = !isthere(places.mapname) || (fs::is_regular_file(own, ec) && fs::file_size(own, ec) == 0 && !ec);
  return missing ? places.sharedmapname : places.mapname;
#endif
}

std::string userdatafolder() {
#ifdef _WIN32
  return {};
#else
  // By the XDG base directory rules a relative value is to be ignored.
  const char *data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return withseparator(data) + "lexiform/";
  std::string home;
  if (const char *env = std::getenv("HOME"); env && env[0] == '/') {
    home = env;
  } else if (const struct passwd *user = ::getpwuid(::getuid()); user && user->pw_dir) {
    home = user->pw_dir;
  }
  return withseparator(home) + ".local/share/lexiform/";
#endif
}
