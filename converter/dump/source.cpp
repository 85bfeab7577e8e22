#include "converter/dump/source.h"

DumpSource source;

bool sourceopen(const std::string &name) {
  source = DumpSource{};
  if (!openread(source.file, name)) return false;
  source.size = filesize(source.file);
  if (source.size < 0) {
    // Not a regular file (a pipe, a device): it cannot be sized up front.
    source.size = 0;
    source.failed = true;
  }
  return true;
}

std::size_t sourceread(std::uint8_t *buffer, std::size_t count) {
  std::int64_t got = readfull(source.file, buffer, count);
  if (got < 0) {
    source.failed = true;
    return 0;
  }
  return static_cast<std::size_t>(got);
}

void sourceclose() { closefile(source.file); }
