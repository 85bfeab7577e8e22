/*
 * Runs the converter inside the test process and compares what two runs leave behind. The
 * constructor writes the tables once; each run then resets the files in that directory, sets the
 * reader's tuning and gathers exit code, console and files for comparison.
 */
#include "tests/program/inprocess.h"

#include "converter/driver/run.h"
#include "tests/support/conversion.h"

namespace {

// A missing file reads as "", just like an empty one, so outcomes do not tell the two apart.
std::string readif(const std::filesystem::path &file) { return fileexists(file) ? readbytes(file) : ""; }

}  // namespace

InProcess::InProcess(const TableFiles &tables) : utf8(tables.utf8) { writetables(dir.path, tables); }

Outcome InProcess::run(std::string_view dump, const ReaderSettings &settings, bool quiet,
                       const std::string &more) const {
  writebytes(dir / "dump", dump);
  writebytes(dir / "utf8.lxt", utf8);
  // Without these removals, a run that stops before writing would report the previous run's files
  // as its own.
  std::filesystem::remove(dir / "out.txt");
  std::filesystem::remove(dir / "out.txt.tmp");
  Outcome outcome;
  auto run = makerun();
  run->console.terminal = settings.terminal;
  run->tuning.xml = settings.xml;
  run->tuning.bzip2 = settings.bzip2;
  if (settings.span > 0) run->tuning.span = settings.span;
  std::vector<std::string> arguments{"lexiform", name(), (dir / "out.txt").string()};
  if (quiet) arguments.push_back("quiet");
  if (!more.empty()) arguments.push_back(more);
  outcome.code = runinprocess(*run, arguments, dir.path.string() + "/", outcome.console);
  outcome.dictionary = readif(dir / "out.txt");
  outcome.temp = readif(dir / "out.txt.tmp");
  outcome.utf8 = readif(dir / "utf8.lxt");
  return outcome;
}

std::string difference(const Outcome &got, const Outcome &want) {
  std::string what;
  if (got.code != want.code) what += " exit code " + std::to_string(got.code) + " not " + std::to_string(want.code);
  if (got.console != want.console) {
    std::size_t at = 0;
    while (at < got.console.size() && at < want.console.size() && got.console[at] == want.console[at]) ++at;
    // The excerpts start up to 80 bytes before the difference: at byte 200 they cover 120 to 279.
    // Since from never exceeds at, substr stays in range even when one console ends early.
    std::size_t from = at > 80 ? at - 80 : 0;
    what += " console differs at byte " + std::to_string(at) + ": [" + got.console.substr(from, 160) + "] not [" +
            want.console.substr(from, 160) + "]";
  }
  if (got.dictionary != want.dictionary) what += " dictionary differs";
  if (got.temp != want.temp) what += " temporary file differs";
  if (got.utf8 != want.utf8) what += " utf8.lxt differs";
  return what;
}

namespace {

std::string withoutprogress(const std::string &console) {
  std::string out;
  std::size_t at = 0;
  while (at < console.size()) {
    std::size_t end = console.find('\n', at);
    end = end == std::string::npos ? console.size() : end + 1;
    std::string_view line(console.data() + at, end - at);
    // Only a line with its line end can match, so an unfinished last line is kept.
    if (!line.ends_with("% done   \n")) out += line;
    at = end;
  }
  return out;
}

}  // namespace

std::string differencebutprogress(Outcome got, Outcome want) {
  got.console = withoutprogress(got.console);
  want.console = withoutprogress(want.console);
  return difference(got, want);
}

std::string lastline(const std::string &console) {
  std::string_view s(console);
  // Drops a single line end: "a\nb\n" gives "b", but "a\n\n" gives "".
  if (s.ends_with('\n')) s.remove_suffix(1);
  std::size_t at = s.rfind('\n');
  return std::string(at == std::string_view::npos ? s : s.substr(at + 1));
}
