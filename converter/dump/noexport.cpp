// XML exports for a build without expat.  An export is recognised and
// refused in so many words.
#include "converter/base/stop.h"
#include "converter/dump/export.h"

ExportReader *exportopen(Unpacker &unpack, const ExportSettings &, ThreadBudget *) {
  stop(*unpack.console, exitwikifile, "Could not read wiki-file: " + unpack.name + " (this build reads no XML exports)");
}

std::size_t exportread(ExportReader &, std::uint8_t *, std::size_t) { return 0; }

std::int64_t exportskipped(const ExportReader &) { return 0; }

std::int64_t exportconsumed(const ExportReader &) { return 0; }

std::int64_t exportwork(ExportReader &) { return 0; }

void exportclose(ExportReader *&) {}

const std::vector<ExportNamespace> &exportnamespaces(const ExportReader &) {
  static const std::vector<ExportNamespace> none;
  return none;
}

bool exportfacts(ExportReader &, std::int64_t, RecordFacts &) { return false; }
