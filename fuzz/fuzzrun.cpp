#include "fuzz/fuzzrun.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <thread>

#include "converter/base/stop.h"
#include "converter/driver/run.h"
#include "fuzz/fuzzinput.h"
#include "tablefile/limits.h"

namespace {

constexpr std::int64_t scratchspan = 1 << 16;

struct Stopped {
  int code;
};

[[noreturn]] void throwstop(int code) { throw Stopped{code}; }

void removescratch() {
  std::error_code ec;
  std::filesystem::remove_all(scratchdirectory(), ec);
}

std::string makescratch() {
  // A memory file system keeps the many small files cheap.
  std::filesystem::path base =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::random_device rd;
  for (;;) {
    std::filesystem::path dir = base / ("lexiform-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(dir)) return dir.string() + "/";
  }
}

}  // namespace

const std::string &scratchdirectory() {
  // Never destroyed: the handler that removes the directory runs at exit.
  static const std::string *dir = [] {
    auto *made = new std::string(makescratch());
    std::atexit(removescratch);
    // A run that stops early leaves a pipe's writer with nobody to read.
    ::signal(SIGPIPE, SIG_IGN);
    return made;
  }();
  return *dir;
}

void putscratch(const std::string &name, std::string_view bytes) {
  std::string full = scratchdirectory() + name;
  std::FILE *f = std::fopen(full.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    fuzzfail("scratch", "cannot write " + full);
}

ScratchRun runscratch(const std::string &wikifile) {
  const std::string &dir = scratchdirectory();
  // Registration rewrites utf8.lxt: every run starts from the same tables.
  FixedTables t = fixedtables();
  const std::vector<std::uint8_t> *tables[] = {&t.utf8, &t.html, &t.table, &t.htmlesc};
  for (std::size_t i = 0; i < 4; ++i)
    putscratch(tablefilenames[i],
               std::string_view(reinterpret_cast<const char *>(tables[i]->data()), tables[i]->size()));
  ScratchRun result;
  // One run's memory for every run: made afresh in place, since a large block
  // costs the sanitizer much to hand out and take back each time.
  static Run *const run = makerun().release();
  run->~Run();
  new (run) Run;
  run->console.capture = &result.output;
  run->console.hook.instead = throwstop;
  run->tuning.bzip2.workers = 2;
  // A small window costs less to set up, and moves the refills into the texts.
  run->tuning.span = scratchspan;
  try {
    result.code = runlexiform(*run, {"lexiform", wikifile, dir + "out.txt", "quiet"}, dir);
  } catch (const Stopped &s) {
    result.code = s.code;
  }
  conflush(run->console);
  std::FILE *f = std::fopen((dir + "out.txt").c_str(), "rb");
  if (f) {
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) result.dictionary.append(buffer, got);
    std::fclose(f);
  }
  return result;
}

ScratchRun runscratchpiped(std::string_view bytes) {
  int fds[2];
  if (::pipe(fds) != 0) fuzzfail("scratch", "no pipe");
  std::thread writer([&] {
    while (!bytes.empty()) {
      ssize_t put = ::write(fds[1], bytes.data(), bytes.size());
      if (put <= 0) break;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(fds[1]);
  });
  // The converter opens its own descriptor of the pipe by this name.
  ScratchRun result = runscratch("/dev/fd/" + std::to_string(fds[0]));
  ::close(fds[0]);
  writer.join();
  return result;
}

std::string laterstatistics(const std::string &output) {
  std::size_t at = output.find("entries [PDIC]: ");
  return at == std::string::npos ? "" : output.substr(at);
}

std::string lastline(const std::string &output) {
  std::string_view s(output);
  if (s.ends_with('\n')) s.remove_suffix(1);
  std::size_t newline = s.rfind('\n');
  return std::string(newline == std::string_view::npos ? s : s.substr(newline + 1));
}

void fuzzfail(const char *target, const std::string &what) {
  std::fprintf(stderr, "%s fuzz: %s\n", target, what.c_str());
  std::abort();
}
