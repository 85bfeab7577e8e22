#include "converter/dictionary/writer.h"

#include <cstring>
#include <vector>

#include "converter/base/platform.h"
#include "converter/base/stop.h"

namespace {

constexpr std::size_t outputblock = 1 << 20;
constexpr char spinner[] = "\\|/-";
constexpr std::string_view separator = " /// ";

struct DicOutput {
  Console *console = nullptr;
  RawFile file;
  std::string name;
  std::vector<char> pending;
};

void dicflush(DicOutput &out) {
  if (out.pending.empty()) return;
  if (!writefull(out.file, out.pending.data(), out.pending.size())) stop(*out.console, exitdicfile, "Could not write dic-file: " + out.name);
  out.pending.clear();
}

void dicwrite(DicOutput &out, std::string_view bytes) {
  out.pending.insert(out.pending.end(), bytes.begin(), bytes.end());
  if (out.pending.size() >= outputblock) dicflush(out);
}

void dicclose(DicOutput &out) {
  dicflush(out);
  if (!closefile(out.file)) stop(*out.console, exitdicfile, "Could not write dic-file: " + out.name);
}

void diccreate(DicOutput &out, const std::string &name) {
  out.name = name;
  if (!openwrite(out.file, name)) stop(*out.console, exitdicfile, "Could not create dic-file: " + name);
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
  RawFile temp;
  if (!openread(temp, tempstore.name)) stop(console, exittempfile, "Could not read temp file: " + tempstore.name);
  std::int64_t tempsize = filesize(temp);
  DicOutput out;
  out.console = &console;
  out.pending.reserve(outputblock + 4096);
  diccreate(out, settings.dictionaryname);
  std::int32_t lastshown = firstshownpercent;
  int splitstate = 0;
  std::size_t nodes = indexcount(store.index);
  for (std::size_t i = 0; i < nodes; ++i) {
    const EntryNode node = indexnode(store.index, i);
    std::int32_t n = static_cast<std::int32_t>(i + 1);
    conprogress(console, lastshown, percentof(n, store.storedentries), "% done");
    std::int32_t slot = static_cast<std::int32_t>(node.slot);
    char spin[2] = {spinner[n % 4], 0};
    constatus(console, spin);
    dicwrite(out, topictitle(topics, slot));
    // The node knows its title's slot: the lookups need no search.
    std::int32_t m = topiccountslot(topics, slot);
    if (m != 1) {
      std::int32_t k = topicnumberslot(topics, slot);
      m = topiccountslot(topics, slot);
      if (k > 1) dicwrite(out, numbering(k, m));
    }
    dicwrite(out, separator);
    // The text is read straight into the output, after its headword.
    std::size_t at = out.pending.size();
    out.pending.resize(at + node.storedlength);
    char *text = out.pending.data() + at;
    if (!tempholds(tempstore, node.offset, node.storedlength)) {
      // A failed write kept the piece out of the TempStore; "ioresult?!" has
      // said so, and its line keeps the headword with an empty text.
      out.pending.resize(at);
    } else if (static_cast<std::int64_t>(node.offset + node.storedlength) <= tempsize &&
               readat(temp, static_cast<std::int64_t>(node.offset), text, node.storedlength)) {
      out.pending.resize(at + strnlen(text, node.storedlength));
    } else if (!tempstore.failed) {
      stop(console, exittempfile, "Could not read temp file: " + tempstore.name);
    } else {
      out.pending.resize(at);
    }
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
  conline(console);
  closefile(temp);
  dicclose(out);
}
