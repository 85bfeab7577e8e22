// gzip input, one member or many, inflated with zlib on the reader's thread:
// the stage of the input chain between the wiki-file and the unpacker.
// Bytes after the last member that are no member (and hold none further on)
// are passed over, as gzip -dc does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/dump/wikifile.h"

// The inflater and its compressed input; made by gzipopen, so zlib stays
// out of every header.
struct GzipStage;

// Null when the inflater cannot start, which error tells.
GzipStage *gzipopen(UnpackError &error);
// Up to count inflated bytes of the file's members, fewer only at the end or
// after a failure, which error then tells.
std::size_t gzipfetch(GzipStage &gzip, WikiFile &file, std::uint8_t *buffer, std::size_t count, UnpackError &error);
// The wiki-file's bytes that made the bytes given so far.
std::int64_t gzipconsumed(const GzipStage &gzip);
// Bytes after the last member were passed over (known at the end).
bool gziptrailing(const GzipStage &gzip);
void gzipclose(GzipStage *&gzip);
