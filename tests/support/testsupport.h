// Helpers shared by the test suites: temporary directories, whole files, and
// running a built program with its output captured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::filesystem::path operator/(std::string_view name) const { return path / name; }
};

void writebytes(const std::filesystem::path &file, std::string_view bytes);
std::string readbytes(const std::filesystem::path &file);
bool fileexists(const std::filesystem::path &file);

struct RunResult {
  int exitcode = -1;  // -1: ended by a signal
  int signal = 0;
  std::string output;  // standard output (not a terminal)
  bool timedout = false;
  long peakkb = 0;  // the most memory it held, in KiB (POSIX only)
};

struct RunOptions {
  int timeoutseconds = 600;  // then the program is killed
  // RLIMIT_FSIZE in bytes (0: none), with SIGXFSZ ignored, so a write past it
  // fails as on a full disk instead of killing the process (POSIX only).
  std::uint64_t filelimit = 0;
  // Called about every millisecond while the program runs, with its output
  // so far; returning true sends it killsignal (POSIX only).
  std::function<bool(const std::string &output)> killwhen;
  int killsignal = 9;  // SIGKILL
  // When the tests run as root, the program runs as this user and group
  // instead (POSIX only; 0 leaves it as it is).
  unsigned runasuser = 0, runasgroup = 0;
  // RLIMIT_AS in bytes (0: none): memory beyond it cannot be had (POSIX only).
  std::uint64_t memorylimit = 0;
  // RLIMIT_NOFILE (0: none): descriptors beyond it cannot be had (POSIX only).
  std::uint64_t descriptorlimit = 0;
  // Runs the program on one of the processors it may use, so that it
  // starts no helper threads (Linux only).
  bool oneprocessor = false;
  // Added to the program's environment, each "NAME=value" (POSIX only).
  std::vector<std::string> environment;
  // Standard input: these bytes through a pipe, else inputfile opened for
  // reading, else closed.
  const std::string *input = nullptr;
  std::filesystem::path inputfile;
};

// Runs program with arguments in directory, standard output to a pipe,
// standard input as the options say.  Returns when the pipe is closed too: a
// process that the program started to finish a file after its end has
// finished it.
RunResult runprogram(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                     const std::filesystem::path &directory, const RunOptions &options = {});

// A copy of the converter in dir, where it reads its tables.
std::filesystem::path installconverter(const TempDir &dir);

// A copy of the converter in a fresh directory, where it reads its tables.
struct Sandbox {
  TempDir dir;
  std::filesystem::path exe = installconverter(dir);
  RunResult run(const std::vector<std::string> &arguments, const RunOptions &options = {}) const {
    return runprogram(exe, arguments, dir.path, options);
  }
  // Writes a file into the directory and gives its full name.
  std::string put(const std::string &name, std::string_view bytes) const {
    writebytes(dir / name, bytes);
    return (dir / name).string();
  }
};

// The four table files, written into dir (empty strings leave a file out).
struct TableFiles {
  std::string utf8, html, table, htmlesc;
};
void writetables(const std::filesystem::path &dir, const TableFiles &tables);
std::string mappingrecord(std::uint16_t code, std::string_view text);
std::string tagrecord(std::string_view name, std::string_view replacement);

// A dump of one INSERT line with the given records, each "(...)".
std::string sqldump(const std::vector<std::string> &records);
// A record whose title and text are given as they stand in the dump.
std::string record(int id, std::string_view title, std::string_view text);

std::filesystem::path samplepath();  // the bundled sample dump
