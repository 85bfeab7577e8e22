// A whole conversion in a scratch directory: the dump, the four tables and
// the clean mode's names come from the input, then the loading, the conversion pass, the store, the
// writing pass and the rewrite of utf8.lxt run as the driver runs them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>

#include "converter/base/stop.h"
#include "converter/driver/run.h"
#include "fuzz/fuzzinput.h"
#include "tablefile/tablefile.h"
#include "tests/support/conversion.h"

namespace {

std::string directory;  // ends in a separator, as the program directory does
std::string output;

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "conversion fuzz: %s\nconsole:\n%s\n", what, output.c_str());
  std::abort();
}

void putfile(const std::string &name, std::string_view bytes, bool present) {
  std::error_code ec;
  std::filesystem::remove(directory + name, ec);
  if (!present) return;
  std::FILE *f = std::fopen((directory + name).c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    fail("cannot write a scratch file");
}

std::string makedirectory() {
  // fsync in the rewrite of utf8.lxt costs nothing on a memory file system.
  std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::random_device rd;
  for (;;) {
    std::filesystem::path dir = base / ("lexiform-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(dir)) return dir.string() + "/";
  }
}

void removedirectory() {
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
}

void checkmap() {
  FileBytes map = readfile(directory + utf8tablename);
  if (map.status != FileStatus::ok || map.bytes.size() % mappingrecordsize != 0) fail("utf8.lxt cut off");
  int last = 0;
  for (const MappingRecord &r : parsemappings(map.bytes).records) {
    if (r.code <= last) fail("utf8.lxt records out of order");
    last = r.code;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  directory = makedirectory();
  std::atexit(removedirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::uint8_t options = data[0];
  std::vector<std::string_view> parts = splitparts(input.substr(1));
  std::string far;
  if (options & optionfar) far = "INSERT" + std::string(probelength, '-');
  putfile("dump.sql", far + std::string(parts[0]), true);
  for (std::size_t i = 0; i < 4; ++i)
    putfile(tablefilenames[i], i + 1 < parts.size() ? parts[i + 1] : "", i + 1 < parts.size());
  putfile(namestablename, parts.size() > 5 ? parts[5] : "", parts.size() > 5);
  putfile(templatestablename, parts.size() > 6 ? parts[6] : "", parts.size() > 6);

  std::vector<std::string> arguments{"lexiform", directory + "dump.sql", directory + "out.txt"};
  if (options & optionquiet) arguments.push_back("quiet");
  if (options & optionsplit) arguments.push_back("split");
  if (options & optionclean) arguments.push_back("clean");
  // The same run on the pass's own thread and on four workers with small
  // jobs must give the same bytes; the code-point table is put back between.
  struct Outcome {
    int code = 0;
    std::string console, files;
  } outcomes[2];
  for (int turn = 0; turn < 2; ++turn) {
    for (const char *name : {"out.txt", "out_a-i.txt", "out_j-r.txt", "out_s-z.txt", "out.txt.tmp", "out.txt.partial"})
      putfile(name, "", false);
    putfile(tablefilenames[0], parts.size() > 1 ? parts[1] : "", parts.size() > 1);
    output.clear();
    // One run's memory for every input, made afresh in place: a large block
    // costs the sanitizer much to hand out and take back each time.
    static Run *const run = makerun().release();
    run->~Run();
    new (run) Run;
    run->console.capture = &output;
    run->console.terminal = (options & optionterminal) != 0;
    run->tuning.span = spanof(options);
    run->tuning.workers = turn == 0 ? 0 : 4;
    run->tuning.jobbytes = 64;
    // A stop throws instead of ending the process.
    run->console.hook.instead = throwstop;
    int code = 0;
    try {
      code = runlexiform(*run, arguments, directory);
      if (code == exitfailure && !run->pass.ioerror) fail("utf8.lxt could not be rewritten");
      if (!run->pass.ioerror && run->store.temp.size != std::filesystem::file_size(run->store.temp.name))
        fail("the temp file does not hold what was stored");
      checkmap();
    } catch (const Stopped &s) {
      code = s.code;
    }
    conflush(run->console);
    outcomes[turn].code = code;
    outcomes[turn].console = output;
    for (const char *name : {"out.txt", "out_a-i.txt", "out_j-r.txt", "out_s-z.txt", "out.txt.tmp", "utf8.lxt"}) {
      FileBytes file = readfile(directory + name);
      outcomes[turn].files += std::string(file.bytes.begin(), file.bytes.end()) + '\0';
    }
  }
  if (outcomes[0].code != outcomes[1].code || outcomes[0].console != outcomes[1].console ||
      outcomes[0].files != outcomes[1].files)
    fail("four workers give other bytes than one thread");
  int code = outcomes[0].code;
  // A scratch dump can end early, lack its start of data, or be damaged
  // compressed data or XML; every other stop is a fault.
  if (code != 0 && code != exitsyntax && code != exitwikifile) fail("unexpected stop");
  return 0;
}
