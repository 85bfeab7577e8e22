// bzip2 input for a build without libbz2 (the Windows build: Debian has no
// libbz2 for MinGW).  A bzip2 dump is recognised and refused in so many words.
#include "converter/driver/console.h"
#include "converter/dump/bzip2.h"
#include "converter/dump/source.h"

BzipSettings bzipsettings;

void bzipopen(const std::string &name, std::int64_t) {
  stop(exitwikifile, "Could not read wiki-file: " + name + " (this build reads no bzip2; unpack it first)");
}

std::size_t bzipread(std::uint8_t *, std::size_t, std::int64_t &) { return 0; }

void bzipclose() {}
