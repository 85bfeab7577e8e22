#include "converter/dump/source.h"

#include <algorithm>
#include <vector>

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
// Decompressed bytes read on to look for damage when there is no start of data.
constexpr std::int64_t damagereach = std::int64_t{64} << 20;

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
  // A pipe or a device has no size: it is read like decompressed input.
  source.size = unpack.filesize;
  source.filesize = unpack.filesize;
  source.streamed = unpack.packing != Packing::plain || unpack.streaming;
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

void sourcedamagecheck(DumpSource &source) {
  Unpacker &unpack = source.unpack;
  if (unpack.packing == Packing::plain) {
    Packing near = nearpacking(unpack.peek.data(), unpack.peek.size());
    if (near == Packing::bzip2) wikidamaged(unpack, "bzip2 header damaged");
    if (near == Packing::gzip) wikidamaged(unpack, "gzip header damaged");
    return;
  }
  // A bzip2 block gives at most about 46 MB, so its check is always reached;
  // a gzip member is checked at its end, which may lie further on.
  std::vector<std::uint8_t> scratch(1 << 20);
  for (std::int64_t read = 0; read < damagereach;) {
    std::size_t got = sourceread(source, scratch.data(), scratch.size());
    if (got < scratch.size()) return;
    read += static_cast<std::int64_t>(got);
  }
}

void sourceclose(DumpSource &source) {
  exportclose(source.reader);
  unpackclose(source.unpack);
}

namespace {

long double consumedat(const DumpSource &source, std::int64_t done) {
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
  return at;
}

}  // namespace

std::int64_t sourceconsumed(const DumpSource &source, std::int64_t done) {
  return static_cast<std::int64_t>(consumedat(source, done));
}

std::int32_t sourcepercent(const DumpSource &source, std::int64_t done) {
  return percentof(consumedat(source, done), static_cast<long double>(source.filesize));
}
