// XML exports for a build without expat: there is no reader to give, and the
// source refuses an export it recognises in so many words.
#include "converter/dump/export.h"

ExportReader *exportopen(Unpacker &, const ExportSettings &, ThreadBudget *) { return nullptr; }

std::size_t exportread(ExportReader &, std::uint8_t *, std::size_t, UnpackError &) { return 0; }

std::int64_t exportskipped(const ExportReader &) { return 0; }

std::int64_t exportconsumed(const ExportReader &) { return 0; }

std::int64_t exportwork(ExportReader &) { return 0; }

void exportclose(ExportReader *&) {}

const std::vector<ExportNamespace> &exportnamespaces(const ExportReader &) {
  static const std::vector<ExportNamespace> none;
  return none;
}

bool exportfacts(ExportReader &, std::int64_t, RecordFacts &) { return false; }
