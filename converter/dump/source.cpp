#include "converter/dump/source.h"

#include <algorithm>
#include <vector>

namespace {

// How much of the decompressed start is looked at to tell an XML export: a
// byte-order mark, white space and an XML declaration fit many times over.
constexpr std::size_t peeklength = 4096;
// What comes before the root (comments, a document type) may go on beyond
// the first look, up to this.
constexpr std::size_t prologlimit = std::size_t{1} << 16;
// Decompressed bytes read on to look for damage when there is no start of data.
constexpr std::int64_t damagereach = std::int64_t{64} << 20;

// The end of what begins with from at the start of s, npos when s ends first.
std::size_t pastclose(std::string_view s, std::string_view from, std::string_view close) {
  std::size_t at = s.find(close, from.size());
  return at == std::string_view::npos ? at : at + close.size();
}

// The end of a document type declaration at the start of s: its quoted
// names and its internal subset, with the comments and processing
// instructions in it, may hold a ">".
std::size_t doctypeend(std::string_view s) {
  bool subset = false;
  for (std::size_t at = 0; at < s.size(); ++at) {
    std::string_view rest = s.substr(at);
    std::size_t skip = 0;
    if (rest[0] == '"' || rest[0] == '\'') {
      skip = rest.find(rest[0], 1);
      if (skip != std::string_view::npos) ++skip;
    } else if (subset && rest.starts_with("<!--")) {
      skip = pastclose(rest, "<!--", "-->");
    } else if (subset && rest.starts_with("<?")) {
      skip = pastclose(rest, "<?", "?>");
    } else if (rest[0] == '[') {
      subset = true;
    } else if (rest[0] == ']') {
      subset = false;
    } else if (rest[0] == '>' && !subset) {
      return at + 1;
    }
    if (skip == std::string_view::npos) return skip;
    if (skip > 0) at += skip - 1;
  }
  return std::string_view::npos;
}

// Past the byte-order mark and white space.
std::size_t pastlead(std::string_view text) {
  std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < text.size() && isxmlspace(static_cast<std::uint8_t>(text[at]))) ++at;
  return at;
}

// Begins as XML does: a prolog longer than the first look may still lead to
// the root.
bool startslikexml(const std::vector<std::uint8_t> &first) {
  std::string_view text(reinterpret_cast<const char *>(first.data()), first.size());
  std::size_t at = pastlead(text);
  return at < text.size() && text[at] == '<';
}

}  // namespace

bool isexport(const std::uint8_t *first, std::size_t count) {
  std::string_view text(reinterpret_cast<const char *>(first), count);
  std::size_t at = pastlead(text);
  for (;;) {
    while (at < count && isxmlspace(first[at])) ++at;
    std::string_view rest = text.substr(at);
    std::size_t end = 0;
    if (rest.starts_with("<?")) {
      end = pastclose(rest, "<?", "?>");
    } else if (rest.starts_with("<!--")) {
      end = pastclose(rest, "<!--", "-->");
    } else if (rest.starts_with("<!DOCTYPE")) {
      end = doctypeend(rest);
    } else {
      break;
    }
    if (end == std::string_view::npos) return false;
    at += end;
  }
  constexpr std::string_view root = "<mediawiki";
  if (!text.substr(at).starts_with(root) || at + root.size() >= count) return false;
  std::uint8_t after = first[at + root.size()];
  return isxmlspace(after) || after == '>' || after == '/';
}

bool sourceopen(DumpSource &source, Console &console, const std::string &name, const Tuning &tuning,
                ThreadBudget *budget) {
  sourceclose(source);
  source = DumpSource{};
  source.console = &console;
  Unpacker &unpack = source.unpack;
  UnpackError &error = source.error;
  if (!unpackopen(unpack, name, error, tuning.bzip2, budget)) return false;
  if (isfailure(error)) return true;
  // A pipe or a device has no size: it is read like decompressed input.
  source.size = unpack.filesize;
  source.filesize = unpack.filesize;
  source.streamed = unpack.packing != Packing::plain || unpack.streaming;
  unpackpeek(unpack, peeklength, error);
  if (isfailure(error)) return true;
  if (unpack.peek.size() == peeklength && startslikexml(unpack.peek) &&
      !isexport(unpack.peek.data(), unpack.peek.size())) {
    // Read on behind the first look; all of it is given again first.
    std::vector<std::uint8_t> more(prologlimit);
    more.resize(unpackfetch(unpack, more.data(), more.size(), error));
    if (isfailure(error)) return true;
    unpack.peek = std::move(more);
    unpack.peekat = 0;
  }
  if (isexport(unpack.peek.data(), unpack.peek.size())) {
    source.streamed = true;
    source.reader = exportopen(unpack, tuning.xml, budget);
    if (!source.reader) {
      error.unsupported = true;
      error.what = "this build reads no XML exports";
      return true;
    }
  } else if (unpack.bzip) {
    bzipwiden(*unpack.bzip);
  }
  if (source.streamed) source.size = unknownsize;
  return true;
}

namespace {

// A read begins: the marks of progress move on.
void readbegins(DumpSource &source) {
  source.before = source.last;
  // What telling the format consumed belongs to the first read.
  source.last = {source.delivered, source.delivered == 0 ? 0 : source.consumed};
}

}  // namespace

bool sourceorder(DumpSource &source, std::uint8_t *into, std::size_t count) {
  return !source.reader && !source.streamed && unpackorder(source.unpack, into, count);
}

std::size_t sourcetake(DumpSource &source) {
  // The order is taken even after a failure: until then the feeder writes
  // into the caller's memory.
  UnpackError error;
  std::size_t got = unpacktake(source.unpack, error);
  if (isfailure(source.error)) return 0;
  source.error = error;
  readbegins(source);
  source.consumed = unpackconsumed(source.unpack);
  source.delivered += static_cast<std::int64_t>(got);
  return got;
}

std::size_t sourceread(DumpSource &source, std::uint8_t *buffer, std::size_t count) {
  if (isfailure(source.error)) return 0;
  Unpacker &unpack = source.unpack;
  readbegins(source);
  std::size_t got = 0;
  if (source.reader) {
    got = exportread(*source.reader, buffer, count, source.error);
    source.skippedpages = exportskipped(*source.reader);
    source.consumed = exportconsumed(*source.reader);
  } else {
    got = unpackfetch(unpack, buffer, count, source.error);
    source.consumed = unpackconsumed(unpack);
  }
  source.delivered += static_cast<std::int64_t>(got);
  if (source.streamed && got < count) source.size = source.delivered;
  return got;
}

const std::vector<ExportNamespace> &sourcenamespaces(const DumpSource &source) {
  static const std::vector<ExportNamespace> none;
  return source.reader ? exportnamespaces(*source.reader) : none;
}

bool istrailing(const DumpSource &source) { return unpacktrailing(source.unpack); }

bool isonestream(const DumpSource &source) {
  return source.unpack.bzip && bzipstreams(*source.unpack.bzip) == 1;
}

void sourcedamagecheck(DumpSource &source) {
  Unpacker &unpack = source.unpack;
  if (unpack.packing == Packing::plain) {
    Packing near = nearpacking(unpack.peek.data(), unpack.peek.size());
    if (near == Packing::bzip2) source.error.what = "bzip2 header damaged";
    if (near == Packing::gzip) source.error.what = "gzip header damaged";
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
    to = {source.delivered, source.consumed};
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
