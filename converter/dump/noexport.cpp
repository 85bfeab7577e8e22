// XML exports for a build without expat (the Windows build: Debian has no
// expat for MinGW).  An export is recognised and refused in so many words.
#include "converter/driver/console.h"
#include "converter/dump/export.h"
#include "converter/dump/source.h"

void exportopen() {
  stop(exitwikifile, "Could not read wiki-file: " + source.name + " (this build reads no XML exports)");
}

std::size_t exportread(std::uint8_t *, std::size_t) { return 0; }

void exportclose() {}
