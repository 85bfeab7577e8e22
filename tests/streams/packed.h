// Compressed and exported forms of a dump, made at test time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One gzip member at the given level; level 0 stores the bytes as they are.
std::string gzipbytes(std::string_view data, int level);
// One bzip2 stream (a build that reads bzip2 only).
std::string bzip2bytes(std::string_view data);

// An SQL dump of count articles with umlauts, markup and escapes, and the
// same articles as an XML export.
std::string articledump(int count);
std::string articleexport(int count);
