// lexiform-tables: compiles the readable table sources into the converter's
// four table files and prints table files as readable text.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/base/console.h"
#include "converter/base/platform.h"
#include "tablefile/tablefile.h"
#include "tabletool/tabletext.h"

namespace {

// What the tool prints is UTF-8 (the sources are, and so is what print makes
// of a table): on a terminal it goes through the converter's console, which
// shows it as its characters on a Windows console too.  Elsewhere the bytes
// go out as they always have.
bool printed(std::string_view text) {
  // The console is set up on the first call and kept for the run, so stdoutisterminal is asked
  // once and later calls reuse the same state.
  static Console console = [] {
    Console c;
    c.terminal = stdoutisterminal();
    return c;
  }();
  // Off a terminal the result tells whether fwrite took the whole text; on a terminal it is true
  // in any case. The flush after conwrite ends each call.
  if (!console.terminal) return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  conwrite(console, text);
  conflush(console);
  return true;
}

constexpr int exitok = 0;
constexpr int exitfailed = 1;  // a source or table file has a problem
// The command line itself could not be used; usageerror returns this after printing the usage
// text.
constexpr int exitusage = 2;

const char usage[] =
    "Usage:\n"
    "  lexiform-tables build <preset-folder> <target-folder>\n"
    "      compile utf8.txt, html.txt, table.txt and htmlesc.txt of a preset\n"
    "      into utf8.lxt, html.lxt, table.lxt and htmlesc.lxt\n"
    "  lexiform-tables print [--kind K] <table-file>\n"
    "      print a table file as readable text\n"
    "  lexiform-tables compile [--kind K] [--map utf8.lxt] <source> <table-file>\n"
    "      compile one readable file into its table; --map gives the code-point\n"
    "      table through which an entity source's U+ texts are resolved\n"
    "K is utf8, html, table, htmlesc, names or templates; without --kind the kind\n"
    "comes from the file's name (utf8.lxt, html.txt, ...).\n";

// Hands back the exit code, so that a command can print the message and leave in one return
// statement.
int usageerror(const std::string &message) {
  std::fprintf(stderr, "lexiform-tables: %s\n\n%s", message.c_str(), usage);
  return exitusage;
}

// Both lists go to stderr, warnings first, so stdout carries just the table text or the result
// line. The exit code does not depend on this; callers take it from the compile result.
void report(const Diagnostics &d) {
  for (const std::string &w : d.warnings) std::fprintf(stderr, "%s: warning\n", w.c_str());
  for (const std::string &e : d.errors) std::fprintf(stderr, "%s\n", e.c_str());
}

// Tables of code points and tags are fixed-size records, so their byte count divides evenly. The
// other kinds are text in which each entry ends with a line feed, so lines are counted instead.
std::string recordcount(TableKind kind, std::size_t bytes, std::size_t lines) {
  switch (kind) {
    case TableKind::utf8: return std::to_string(bytes / mappingrecordsize) + " records";
    case TableKind::html: return std::to_string(bytes / tagrecordsize) + " records";
    default: return std::to_string(lines) + " lines";
  }
}

std::size_t countlines(const std::vector<std::uint8_t> &bytes) {
  std::size_t n = 0;
  for (std::uint8_t b : bytes) n += b == '\n';
  return n;
}

// An empty kind or map means that the option was not given.
struct Options {
  std::vector<std::string> files;
  std::string kind;
  std::string map;
};

// Splits the words after the command into options and file names.
bool readoptions(int argc, char **argv, Options &options, std::string &error) {
  // Starts at 2 because argv[0] is the program and argv[1] the command.
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--kind" || word == "--map") {
      if (i + 1 >= argc) {
        error = word + " needs a value";
        return false;
      }
      (word == "--kind" ? options.kind : options.map) = argv[++i];
    } else if (word.size() > 1 && word[0] == '-' && word != "--") {
      // A lone "-" and "--" do not come here; they are taken as file names.
      error = "unknown option " + word;
      return false;
    } else {
      options.files.push_back(word);
    }
  }
  return true;
}

// A --kind value decides alone: when it is unknown this fails and does not fall back to the file's
// name.
bool choosekind(const Options &options, const std::filesystem::path &file, TableKind &kind, std::string &error) {
  if (!options.kind.empty()) {
    if (kindfromword(options.kind, kind)) return true;
    error = "unknown kind " + options.kind + " (utf8, html, table, htmlesc, names or templates)";
    return false;
  }
  if (kindfromname(file, kind)) return true;
  error = "cannot tell the kind of " + file.string() + " from its name; give --kind";
  return false;
}

int build(const Options &options) {
  // A preset has fixed kinds and supplies its own code-point table, so neither option has a
  // meaning here.
  if (options.files.size() != 2 || !options.kind.empty() || !options.map.empty())
    return usageerror("build takes a preset folder and a target folder");
  Diagnostics d;
  bool ok = buildpreset(options.files[0], options.files[1], d);
  report(d);
  return ok ? exitok : exitfailed;
}

int print(const Options &options) {
  if (options.files.size() != 1 || !options.map.empty()) return usageerror("print takes one table file");
  TableKind kind;
  std::string error;
  if (!choosekind(options, options.files[0], kind, error)) return usageerror(error);
  FileBytes file = readfile(options.files[0]);
  if (file.status != FileStatus::ok) {
    std::fprintf(stderr, "%s: %s\n", options.files[0].c_str(), file.error.c_str());
    return exitfailed;
  }
  std::vector<std::string> notes;
  std::string text = printtable(kind, file.bytes, notes);
  printed(text);
  // Notes go to stderr, so redirected output stays a source file that can be compiled again.
  for (const std::string &note : notes) std::fprintf(stderr, "%s: %s\n", options.files[0].c_str(), note.c_str());
  // Redirected text may still sit in stdio's buffer; flushing here lets a full disk show up in the
  // exit code.
  return std::fflush(stdout) == 0 ? exitok : exitfailed;
}

int compile(const Options &options) {
  if (options.files.size() != 2) return usageerror("compile takes a source file and a table file");
  const std::filesystem::path source = options.files[0];
  const std::filesystem::path target = options.files[1];
  TableKind kind;
  std::string error;
  // The kind comes from the target's name: "compile my.txt utf8.lxt" makes a code-point table
  // whatever the source is called.
  if (!choosekind(options, target, kind, error)) return usageerror(error);
  // map points into slots, so slots has to live until compilesource returns. Without --map the
  // pointer stays null, and entity sources with U+ texts are refused.
  MappingSlots slots;
  const MappingSlots *map = nullptr;
  if (!options.map.empty()) {
    FileBytes mapfile = readfile(options.map);
    if (mapfile.status != FileStatus::ok) {
      std::fprintf(stderr, "%s: %s\n", options.map.c_str(), mapfile.error.c_str());
      return exitfailed;
    }
    slots = slotsfrommappings(mapfile.bytes);
    map = &slots;
  }
  Diagnostics d;
  std::vector<std::uint8_t> bytes;
  bool ok = compilesource(kind, source, map, bytes, d);
  report(d);
  // Leaving before the write keeps an existing table file as it was when the source has errors.
  if (!ok) return exitfailed;
  error = writefileatomic(target, bytes);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", target.string().c_str(), error.c_str());
    return exitfailed;
  }
  printed(target.string() + ": " + recordcount(kind, bytes.size(), countlines(bytes)) + "\n");
  return exitok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usageerror("no command");
  std::string command = argv[1];
  // Help is answered before the options are read, goes to stdout and counts as success.
  if (command == "--help" || command == "-h" || command == "help") {
    printed(usage);
    return exitok;
  }
  Options options;
  std::string error;
  if (!readoptions(argc, argv, options, error)) return usageerror(error);
  if (command == "build") return build(options);
  if (command == "print") return print(options);
  if (command == "compile") return compile(options);
  return usageerror("unknown command " + command);
}
