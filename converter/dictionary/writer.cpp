#include "converter/dictionary/writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "converter/base/platform.h"
#include "tablefile/replace.h"

namespace {

constexpr std::size_t outputblock = 1 << 20;
// Pieces that follow each other in the TempStore, as a title's pieces always
// do, are read back together, up to this many bytes at once.
constexpr std::uint64_t readblock = 1 << 20;
constexpr char spinner[] = "\\|/-";
constexpr std::string_view separator = " /// ";

// A percentage that is due, and the blocks handed to the writer before it.
struct DuePercent {
  std::int32_t percent = 0;
  std::uint64_t blocks = 0;
};

// The lines go to a scratch file that takes the dictionary's place when it
// is complete, so a run that stops or is killed leaves no partial one.  Its
// blocks may be written on a thread of their own, the same blocks in the same
// order.  A percentage is shown once every block handed over before it is
// written, and the run waits for them all before it closes a file, so a
// failed write stops it where it stopped when it wrote in place, and nothing
// is written after it; the pass itself goes on meanwhile.
struct DicOutput {
  Console *console = nullptr;
  WriteFailed onfailure = nullptr;  // the driver's
  ScratchFile file;
  std::string name;
  std::vector<std::uint8_t> pending;
  std::vector<std::vector<std::uint8_t>> spares;
  std::deque<DuePercent> due;  // not shown yet, in order
  std::int32_t lastdue = firstshownpercent, lastshown = firstshownpercent;
  std::uint64_t handed = 0, settled = 0;  // blocks given to the writer, and taken back written
  bool failed = false;  // the writer's: no block is written after a failed one
  BlockWriter writer;   // last, so that it ends before the file
};

// No block is written after a failure; the driver's answer does not return.
[[noreturn]] void dicfailed(DicOutput &out, WriteError::Kind kind, const std::string &name, const std::string &why) {
  writerstop(out.writer);
  out.onfailure(*out.console, WriteError{kind, name, why});
  std::abort();
}

[[noreturn]] void dicfailed(DicOutput &out, const std::string &why) {
  dicfailed(out, WriteError::Kind::write, out.name, why);
}

// Shows the due percentages whose blocks are all written.
void dicshow(DicOutput &out) {
  while (!out.due.empty() && out.due.front().blocks <= out.settled) {
    conprogress(*out.console, out.lastshown, out.due.front().percent, "% done");
    out.due.pop_front();
  }
}

// The blocks written so far come back; with all, every one handed over.
// The percentages before a failed block are shown, those after it never.
void dicsettle(DicOutput &out, bool all) {
  if (!isrunning(out.writer)) return;
  std::vector<WriteBlock> blocks;
  writertake(out.writer, blocks, all);
  for (WriteBlock &block : blocks) {
    if (block.written < block.bytes.size()) {
      dicshow(out);
      dicfailed(out, block.reason);
    }
    ++out.settled;
    block.bytes.clear();
    out.spares.push_back(std::move(block.bytes));
  }
  dicshow(out);
}

// The line the percentage belongs to comes next.
void dicprogress(DicOutput &out, std::int32_t percent) {
  if (percent == out.lastdue) return;
  out.lastdue = percent;
  out.due.push_back({percent, out.handed});
  dicshow(out);
}

void dicflush(DicOutput &out) {
  if (out.pending.empty()) return;
  if (isrunning(out.writer)) {
    dicsettle(out, false);
    WriteBlock block;
    block.bytes.swap(out.pending);
    writerput(out.writer, std::move(block));
    ++out.handed;
    if (!out.spares.empty()) {
      out.pending.swap(out.spares.back());
      out.spares.pop_back();
    } else {
      out.pending.reserve(outputblock + 4096);
    }
    return;
  }
  if (!scratchwrite(out.file, out.pending.data(), out.pending.size())) dicfailed(out, lastreason());
  out.pending.clear();
}

void dicwrite(DicOutput &out, std::string_view bytes) {
  // As bytes, so that the insert is one memmove rather than a loop that
  // converts each char.
  const auto *from = reinterpret_cast<const std::uint8_t *>(bytes.data());
  out.pending.insert(out.pending.end(), from, from + bytes.size());
  if (out.pending.size() >= outputblock) dicflush(out);
}

void dicclose(DicOutput &out) {
  dicflush(out);
  dicsettle(out, true);
  std::string error;
  if (!scratchcommit(out.file, error)) dicfailed(out, error);
}

void diccreate(DicOutput &out, const std::string &name) {
  out.name = name;
  std::string error;
  if (!scratchopen(out.file, pathof(name), error)) dicfailed(out, WriteError::Kind::create, name, error);
}

void dicwritestart(DicOutput &out, ThreadBudget *budget) {
  if (!budget) return;
  DicOutput *output = &out;
  bool started = writerstart(out.writer, budget, [output](WriteBlock &block) {
    if (output->failed) return;
    if (scratchwrite(output->file, block.bytes.data(), block.bytes.size())) {
      block.written = block.bytes.size();
    } else {
      block.reason = lastreason();
      output->failed = true;
    }
  });
  // A writer with a processor of its own has one to spare for the flushing
  // too; no block reaches it before this is set.
  out.file.flushbeside = started;
}

// The TempStore as the pass reads it back: the bytes of one run of pieces
// at a time, in EntryBuffer.
struct TempReader {
  RawFile &file;
  std::uint64_t size = 0;
  std::uint8_t *buffer = nullptr;  // EntryBuffer, far larger than readblock
  std::uint64_t start = 0, end = 0;  // the file's bytes the buffer holds
};

// The stored bytes of the k-th node, or null when the file does not hold them
// all or cannot be read.  The nodes after it whose pieces follow on in the
// file come in with it.
const std::uint8_t *temppiece(TempReader &reader, const EntryIndex &index, std::size_t k, const EntryNode &node) {
  std::uint64_t from = node.offset, to = from + node.storedlength;
  if (from >= reader.start && to <= reader.end) return reader.buffer + (from - reader.start);
  reader.start = reader.end = 0;
  if (to > reader.size) return nullptr;
  for (std::size_t j = k + 1; j < indexcount(index); ++j) {
    EntryNode next = indexnode(index, j);
    std::uint64_t after = to + next.storedlength;
    if (next.offset != to || after - from > readblock || after > reader.size) break;
    to = after;
  }
  // A piece is never longer than readblock: texts are cut far below it.
  if (!readat(reader.file, static_cast<std::int64_t>(from), reader.buffer, static_cast<std::size_t>(to - from))) return nullptr;
  reader.start = from;
  reader.end = to;
  return reader.buffer;
}

// The first line after line k (counted from 1) whose percentage of total is
// another, or past the last line: the percentage is worked out again only
// there, since its division on every line cost a fifth of the pass.
std::size_t nextpercent(std::size_t k, std::size_t lines, std::int32_t total) {
  std::int32_t now = percentof(static_cast<long double>(k), total);
  std::size_t low = k, high = lines + 1;  // the answer lies in (low, high]
  while (high - low > 1) {
    std::size_t mid = low + (high - low) / 2;
    if (percentof(static_cast<long double>(mid), total) != now) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return high;
}

// Moves on to the next split file: the marker's two letters change.
void splitto(DicOutput &out, WriterSettings &settings, char from, char to) {
  dicclose(out);
  settings.dictionaryname = splitname(settings.dictionaryname, settings.markerposition, from, to);
  diccreate(out, settings.dictionaryname);
}

}  // namespace

std::string splitname(const std::string &name, std::int64_t markerposition, char from, char to) {
  std::string changed = name;
  std::size_t at = static_cast<std::size_t>(markerposition - 1);
  changed[at] = from;
  changed[at + 2] = to;
  return changed;
}

std::string numbering(std::int32_t k, std::int32_t m) {
  std::string digits = std::to_string(k);
  std::string total = std::to_string(m);
  if (digits.size() < total.size()) digits.insert(0, total.size() - digits.size(), '0');
  return " (" + digits + "/" + total + ")";
}

void writingpass(Console &console, EntryStore &store, TopicTable &topics, WriterSettings &settings) {
  const TempStore &tempstore = store.temp;
  conwrite(console, "first conversion done! writing oneline-file...");
  conline(console);
  conline(console);
  indexorder(store.index, topics);
  // Read back through the descriptor that wrote it: the name may lead to
  // another file by now.
  TempReader temp{store.temp.file};
  temp.size = static_cast<std::uint64_t>(std::max<std::int64_t>(filesize(temp.file), 0));
  temp.buffer = store.entrybuffer.get();
  DicOutput out;
  out.console = &console;
  out.onfailure = settings.failed;
  out.pending.reserve(outputblock + 4096);
  diccreate(out, settings.dictionaryname);
  dicwritestart(out, settings.budget);
  int splitstate = 0;
  std::size_t nodes = indexcount(store.index);
  std::size_t percentat = 1;  // the line whose percentage is worked out next
  for (std::size_t i = 0; i < nodes; ++i) {
    const EntryNode node = indexnode(store.index, i);
    std::int32_t n = static_cast<std::int32_t>(i + 1);
    if (i + 1 == percentat) {
      dicprogress(out, percentof(n, store.storedentries));
      percentat = nextpercent(i + 1, nodes, store.storedentries);
    }
    std::int32_t slot = static_cast<std::int32_t>(node.slot);
    char spin[2] = {spinner[n % 4], 0};
    constatus(console, spin);
    dicwrite(out, topictitle(topics, slot));
    // The node knows its title's slot: the lookups need no search.
    std::int32_t m = topiccountslot(topics, slot);
    if (m != 1) {
      std::int32_t k = topicnumberslot(topics, slot);
      // A numbered line looks its count up once more after the numbering,
      // and the statistics' hits and misses count every lookup.
      findtopicslot(topics, slot);
      if (k > 1) dicwrite(out, numbering(k, m));
    }
    dicwrite(out, separator);
    if (!tempholds(tempstore, node.offset, node.storedlength)) {
      // A failed write kept the piece out of the TempStore; "ioresult?!" has
      // said so, and its line keeps the headword with an empty text.
    } else if (const std::uint8_t *piece = temppiece(temp, store.index, i, node)) {
      const char *text = reinterpret_cast<const char *>(piece);
      dicwrite(out, std::string_view(text, strnlen(text, node.storedlength)));
    } else if (!tempstore.failed) {
      // A write that failed before it stops the run first, as in place.
      dicsettle(out, true);
      dicfailed(out, WriteError::Kind::readtemp, tempstore.name, "");
    }
    // Otherwise a full disk kept the piece out of the TempStore; "ioresult?!"
    // has said so, and its line keeps the headword with an empty text.
    dicwrite(out, "\r\n");
    if (settings.split && i + 1 < nodes) {
      std::string_view next = topictitle(topics, static_cast<std::int32_t>(indexnode(store.index, i + 1).slot));
      if (!next.empty()) {
        if (splitstate == 0 && next[0] == 'J') {
          splitstate = 1;
          splitto(out, settings, 'j', 'r');
        }
        if (splitstate == 1 && next[0] == 'S') {
          splitstate = 2;
          splitto(out, settings, 's', 'z');
        }
      }
    }
  }
  // Every split file is written, empty when nothing sorts there, so no file
  // of an earlier run stays beside this run's.
  if (settings.split && splitstate == 0) splitto(out, settings, 'j', 'r');
  if (settings.split && splitstate < 2) splitto(out, settings, 's', 'z');
  // The last percentages come before the line that ends them.
  dicsettle(out, true);
  conline(console);
  dicclose(out);
  writerstop(out.writer);
}
