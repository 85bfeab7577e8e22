// Where the dump's bytes come from.  The window only ever reads forward, so a
// source is a stream: a plain file today, a decompressor or an XML export
// reader tomorrow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/driver/platform.h"

struct DumpSource {
  RawFile file;
  std::int64_t size = 0;  // bytes the window will see
  bool failed = false;    // a read failed; reported once after the pass
};

extern DumpSource source;

bool sourceopen(const std::string &name);
// Reads up to count bytes; fewer only at the end or after a failure.
std::size_t sourceread(std::uint8_t *buffer, std::size_t count);
void sourceclose();
