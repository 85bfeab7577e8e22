// A whole conversion in a scratch directory: the dump and the four tables come
// from the input, then the loading, the conversion pass, the store, the
// writing pass and the rewrite of utf8.lxt run as the driver runs them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "converter/dictionary/store.h"
#include "converter/dictionary/topics.h"
#include "converter/dictionary/writer.h"
#include "converter/driver/console.h"
#include "converter/driver/platform.h"
#include "converter/driver/run.h"
#include "converter/dump/scanner.h"
#include "converter/dump/source.h"
#include "converter/dump/window.h"
#include "converter/markup/text.h"
#include "converter/tables/tables.h"
#include "fuzz/fuzzinput.h"

namespace {

struct Stopped {
  int code;
};

[[noreturn]] void throwstop(int code) { throw Stopped{code}; }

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

// What the driver's close-down would leave closed, also after a stop.
void closeeverything() {
  closefile(source.file);
  closefile(tempstore.file);
}

void checkmap() {
  FileBytes map = readfile(directory + "utf8.lxt");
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
  console.onstop = throwstop;
  console.capture = &output;
  entrybuffer = new std::uint8_t[entrybuffersize];
  piecebuffer = new std::uint8_t[entrybuffersize];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::uint8_t options = data[0];
  std::vector<std::string_view> parts = splitparts(input.substr(1));
  const char *tables[] = {"utf8.lxt", "html.lxt", "table.lxt", "htmlesc.lxt"};
  std::string far;
  if (options & optionfar) far = "INSERT" + std::string(probelength, '-');
  putfile("dump.sql", far + std::string(parts[0]), true);
  for (std::size_t i = 0; i < 4; ++i) putfile(tables[i], i + 1 < parts.size() ? parts[i + 1] : "", i + 1 < parts.size());

  output.clear();
  console.pending.clear();
  console.terminal = (options & optionterminal) != 0;
  window.span = spanof(options);
  bracedepth = 0;
  bool quiet = (options & optionquiet) != 0;
  bool split = (options & optionsplit) != 0;
  std::string dicargument = directory + "out.txt";
  int code = 0;
  try {
    if (!sourceopen(directory + "dump.sql")) fail("cannot open the dump");
    tempstore = TempStore{};
    tempstore.name = dicargument + ".tmp";
    if (!openwrite(tempstore.file, tempstore.name)) fail("cannot create the temp file");
    WriterSettings writer;
    dictionaryname(dicargument, split, writer.dictionaryname, writer.markerposition);
    writer.split = split;
    loadtables(directory);
    topicsreset();
    storereset();
    pass = PassState{};
    pass.quiet = quiet;
    conversionpass();
    writingpass(writer);
    std::string failed;
    if (!savemap(directory, failed)) fail("utf8.lxt could not be rewritten");
    if (!pass.ioerror && tempstore.size != std::filesystem::file_size(tempstore.name))
      fail("the temp file does not hold what was stored");
    checkmap();
  } catch (const Stopped &s) {
    code = s.code;
  }
  conflush();
  closeeverything();
  // A scratch dump can end early, lack its start of data, or be damaged
  // compressed data or XML; every other stop is a fault.
  if (code != 0 && code != exitsyntax && code != exitwikifile) fail("unexpected stop");
  return 0;
}
