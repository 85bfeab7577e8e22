// The text converter and the clean converter on one article text with fixed
// tables.  The text is converted from a span in memory and through the real
// window three times each, with refills at different places and with none;
// the window must never change the result.  A well-formed text must end
// where it ends, whatever it holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "converter/dump/source.h"
#include "fuzz/fuzzinput.h"
#include "tests/support/conversion.h"

namespace {

int dumpfd = -1;
std::string dumpname;  // the memory file, opened by name as the driver opens a dump
std::unique_ptr<Run> run;
std::string output;
// The text starts beyond the probe, which is read whole at set-up: only then
// do small spans make the window refill inside the text.
constexpr std::int64_t textstart = 6 + probelength;

// The text in memory, all of it in reach, as a converter on its own sees it.
Converted convertspan(const std::string &dump, bool clean) {
  ByteWindow w;
  spanat(w, dump, textstart);
  return convertnow(*run, w, 0, false, clean);
}

Converted convertwith(std::int64_t span, bool clean) {
  if (!openwindow(*run, dumpname, span)) std::abort();
  // Walked as the record scanner walks, so the text arrives through refills.
  moveto(run->window, textstart);
  Converted result = convertnow(*run, 0, false, clean);
  sourceclose(run->window.source);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  run = makerun();
  FixedTables t = fixedtables();
  settables(run->tables, t.utf8, t.html, t.table, t.htmlesc);
  cleannames(run->clean.names, fixednames());
  dumpfd = ::memfd_create("dump", 0);
  if (dumpfd < 0) std::abort();
  dumpname = "/proc/self/fd/" + std::to_string(dumpfd);
  run->console.capture = &output;
  return 0;
}

namespace {

// The input as a well-formed text field: every quote escaped, and a run of
// backslashes at its end made even, so its end is the first "','" after it.
std::string wellformed(std::string_view text) {
  std::string out;
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\'' && backslashes % 2 == 0) out += '\\';
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  if (backslashes % 2 == 1) out += '\\';
  return out;
}

// The text behind the probe, also in the memory file for the windows.
std::string putdump(std::string_view text) {
  std::string dump = "INSERT" + std::string(probelength, '-');
  dump.append(text);
  if (::ftruncate(dumpfd, 0) != 0 || ::pwrite(dumpfd, dump.data(), dump.size(), 0) != static_cast<ssize_t>(dump.size()))
    std::abort();
  return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  // Whatever a well-formed text holds, its conversion ends where it ends, so
  // the next record is read as a record.
  std::string field = wellformed(input);
  std::string walledtext = field + "','next','c');\n";
  std::string walleddump = putdump(walledtext);
  for (bool clean : {false, true}) {
    for (bool windowed : {false, true}) {
      Converted walled = windowed ? convertwith(64, clean) : convertspan(walleddump, clean);
      // A skip that passes bytes without reading escapes may take the "','"
      // of an escaped quote, a comma and a quote inside the text for its
      // end, which the record scanner passes over all the same: early is no
      // fault, late would cost the next record.
      std::int64_t end = textstart + static_cast<std::int64_t>(field.size());
      bool early = walled.stop < end && walled.stop >= textstart &&
                   walledtext.compare(static_cast<std::size_t>(walled.stop - textstart), 3, "','") == 0;
      if (walled.stop != end && !early) {
        std::fprintf(stderr, "the conversion%s went past the end of its text: stopped at %lld, the end is at %lld\n",
                     clean ? " of the clean converter" : "", static_cast<long long>(walled.stop),
                     static_cast<long long>(textstart + static_cast<std::int64_t>(field.size())));
        std::abort();
      }
    }
  }
  std::string dump = putdump(input);
  auto dumpsize = static_cast<std::int64_t>(dump.size());
  for (bool clean : {false, true}) {
    // The span and the dump's window in every size must agree.
    Converted whole = convertspan(dump, clean);
    if (whole.text.size() > static_cast<std::size_t>(textcapacity)) std::abort();
    for (std::int64_t span : {std::int64_t{64}, 64 + dumpsize % 191, dumpsize + windowtail}) {
      Converted windowed = convertwith(span, clean);
      if (!(windowed == whole)) {
        std::fprintf(stderr,
                     "span %lld changes the result%s:\n  whole:    %s (end %lld)\n  windowed: %s (end %lld)\n",
                     static_cast<long long>(span), clean ? " of the clean converter" : "", whole.text.c_str(),
                     static_cast<long long>(whole.stop), windowed.text.c_str(), static_cast<long long>(windowed.stop));
        std::abort();
      }
    }
  }
  output.clear();
  return 0;
}
