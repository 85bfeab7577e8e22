#include "converter/dump/source.h"

#include <algorithm>

namespace {

// A failed read of the file is the source's failure, reported once.
void takefailure(DumpSource &source) {
  if (!source.unpack.failed) return;
  source.failed = true;
  source.unpack.failed = false;
}

// How much of the decompressed start is looked at to tell an XML export: a
// byte-order mark, white space and an XML declaration fit many times over.
constexpr std::size_t peeklength = 4096;

bool iswhite(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool isexport(const std::uint8_t *first, std::size_t count) {
  std::string_view text(reinterpret_cast<const char *>(first), count);
  std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < count && iswhite(first[at])) ++at;
  if (text.substr(at).starts_with("<?xml")) {
    std::size_t close = text.find("?>", at);
    if (close == std::string_view::npos) return false;
    at = close + 2;
    while (at < count && iswhite(first[at])) ++at;
  }
  constexpr std::string_view root = "<mediawiki";
  if (!text.substr(at).starts_with(root) || at + root.size() >= count) return false;
  std::uint8_t after = first[at + root.size()];
  return iswhite(after) || after == '>' || after == '/';
}

bool sourceopen(DumpSource &source, Console &console, const std::string &name) {
  sourceclose(source);
  BzipSettings bzipsettings = source.unpack.bzipsettings;
  source = DumpSource{};
  source.unpack.bzipsettings = bzipsettings;
  Unpacker &unpack = source.unpack;
  if (!unpackopen(unpack, console, name)) return false;
  source.size = filesize(unpack.file);
  if (source.size < 0) {
    // Not a regular file (a pipe, a device): it cannot be sized up front.
    source.size = 0;
    source.failed = true;
    return true;
  }
  source.filesize = source.size;
  source.streamed = unpack.packing != Packing::plain;
  unpackpeek(unpack, peeklength);
  takefailure(source);
  if (isexport(unpack.peek.data(), unpack.peek.size())) {
    source.streamed = true;
    unpack.stoponfailure = true;
    source.reader = exportopen(unpack);
  }
  if (source.streamed) source.size = unknownsize;
  return true;
}

std::size_t sourceread(DumpSource &source, std::uint8_t *buffer, std::size_t count) {
  Unpacker &unpack = source.unpack;
  source.before = source.last;
  // What telling the format consumed belongs to the first read.
  source.last = {source.delivered, source.delivered == 0 ? 0 : unpack.consumed};
  std::size_t got = 0;
  if (source.reader) {
    got = exportread(*source.reader, buffer, count);
    source.skippedpages = exportskipped(*source.reader);
  } else {
    got = unpackread(unpack, buffer, count);
  }
  takefailure(source);
  source.delivered += static_cast<std::int64_t>(got);
  if (source.streamed && got < count) source.size = source.delivered;
  return got;
}

void sourceclose(DumpSource &source) {
  exportclose(source.reader);
  unpackclose(source.unpack);
}

std::int32_t sourcepercent(const DumpSource &source, std::int64_t done) {
  done = std::clamp(done, source.before.delivered, source.delivered);
  ProgressMark from = source.before, to = source.last;
  if (done >= source.last.delivered) {
    from = source.last;
    to = {source.delivered, source.unpack.consumed};
  }
  long double at = static_cast<long double>(from.consumed);
  if (to.delivered > from.delivered)
    at += static_cast<long double>(to.consumed - from.consumed) * static_cast<long double>(done - from.delivered) /
          static_cast<long double>(to.delivered - from.delivered);
  return percentof(at, static_cast<long double>(source.filesize));
}
