// Times the converter (from --bin) on dumps generated from the corpus, each
// input form against its yardstick on the same file, alternating, several
// runs each, and prints medians: the converter's time, the yardstick's, the
// ratio with its goal, peak resident memory against its goal, and how the
// converter's time splits into the conversion pass, the writing pass and the
// close-down (statistics and the rewrite of utf8.lxt).
//
//   SQL        the copy limit, `cat dump > t; cat t > d`: the reading and
//              writing the job cannot avoid (t and d made anew each run)
//   XML        the converter on the SQL twin of the same records
//   XML .bz2   `lbzip2 -dc -n N`, N the converter's decompressing workers;
//              from the file, through a pipe (`cat dump |`), and on 2 cores
//              (`taskset -c 0,1`, against `lbzip2 -dc -n 2`, as the SQL row
//              there); and against libbz2 alone decoding the file's streams on
//              N threads (lexiform-bzdecode), libbz2's share of the gap
//   SQL .gz    `gzip -dc`
//
// The split needs no help from the converter: the writing pass begins with
// its first line on the console ("first conversion done!", which reaches the
// pipe with the pass's first percentage, once the index is sorted) and ends
// by closing the dictionary, which inotify reports the moment it happens.
// (The temporary file stays open to the end of the run.)
//
//   lexiform-bench --bin DIR --corpus DIR --dir DIR [--sizes 256M,1G] [--runs N]
//                  [--packed SIZE] [--full] [--threads N] [--no-two-cores] [--results FILE]
//   lexiform-bench --bin DIR --corpus DIR --dir DIR --instructions [SIZE]
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The goals the table is read against: ratios to the yardstick of each form.
constexpr double sqlgoal = 1.5;
constexpr double xmlgoal = 1.0;
constexpr double bzip2goal = 1.3;
constexpr double bzip2pipegoal = 1.5;
// The processors of the 2-core rows.
constexpr const char *twocores = "0,1";
constexpr double gzipgoal = 1.2;
// The 4 GiB dump against the 1 GiB one of the same record shape.
constexpr double growthgoal = 4.4;
// Peak memory: a base, a share per entry, and per decompressing worker on
// the parallel XML path.
constexpr double rssbase = 100e6;
constexpr double rssperentry = 64.0;
constexpr double rssperworker = 32e6;
// bench-full: beyond 32-bit offsets, and beyond the original table's
// 1,000,000 titles in a run of its own.
constexpr const char *fullsize = "4G";
constexpr std::uint64_t fulltitles = 3000000;
// The converter's decompressing workers: one per core but one, at most this many.
constexpr int workerlimit = 16;

struct Settings {
  fs::path bin, corpus, dir, results;
  fs::path tools = fs::read_symlink("/proc/self/exe").parent_path();  // the generator
  std::vector<std::string> sizes{"256M", "1G"};
  std::string packed = "256M";  // size of the XML, .bz2 and .gz rows; "0" for none
  int runs = 3;
  int threads = 0;
  bool full = false;
  std::string instructions;  // the size of the dump that callgrind counts, if set
  bool twocores = true;      // the 2-core rows, where the processors 0 and 1 may be used
};

struct RunResult {
  int code = -1;
  double wall = 0;
  double convert = 0;  // until the temporary file was closed
  double write = 0;    // from then on until the dictionary was closed
  double close = 0;    // from then on to the end
  std::uint64_t maxrss = 0;  // bytes
  std::string out;
};

struct Stats {
  std::int64_t records = -1, entries = -1, topics = -1, redirects = -1, unique = -1;
};

struct Facts {
  std::uint64_t size = 0, titles = 0, bytes = 0, records = 0, redirects = 0, xmlbytes = 0;
};

std::string report;

void say(const std::string &text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  report += text;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The converter's first line of its writing pass.
constexpr std::string_view writingbegins = "first conversion done!";

// Runs a program with its output on a pipe.  With watchdir set, notes when
// the writing pass begins and when the file dictname there is closed after
// writing (the last time: start-up creates it once already).
RunResult runprogram(const std::vector<std::string> &argv, const fs::path &watchdir = {},
                     const std::string &dictname = {}) {
  RunResult result;
  int notify = -1;
  if (!watchdir.empty()) {
    notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(notify, watchdir.c_str(), IN_CLOSE_WRITE);
  }
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) std::exit(1);
  // Each program starts with nothing an earlier one wrote still on its way
  // to the disk: that writeback would slow this one's writes by chance (a
  // run after one that left 300 MB took 1.2 s instead of 0.5 s, all of it in
  // its writing pass).
  sync();
  double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipefd[1]);
  double writing = 0, dictclosed = 0;
  bool open = true;
  while (open) {
    pollfd fds[2] = {{pipefd[0], POLLIN, 0}, {notify, POLLIN, 0}};
    poll(fds, notify >= 0 ? 2 : 1, -1);
    if (notify >= 0 && (fds[1].revents & POLLIN)) {
      alignas(inotify_event) char events[4096];
      ssize_t got = read(notify, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        auto *event = reinterpret_cast<inotify_event *>(events + at);
        if (event->len && dictname == event->name) dictclosed = now();
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char block[65536];
      ssize_t got = read(pipefd[0], block, sizeof block);
      if (got <= 0) {
        open = false;
      } else {
        // The marker may arrive split over two reads.
        std::size_t from = result.out.size() >= writingbegins.size() ? result.out.size() - writingbegins.size() : 0;
        result.out.append(block, static_cast<std::size_t>(got));
        if (writing == 0 && !watchdir.empty() && result.out.find(writingbegins, from) != std::string::npos)
          writing = now();
      }
    }
  }
  close(pipefd[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double end = now();
  if (notify >= 0) close(notify);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.wall = end - start;
  result.maxrss = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  if (writing > 0) {
    result.convert = writing - start;
    if (dictclosed < writing) dictclosed = end;
    result.write = dictclosed - writing;
    result.close = end - dictclosed;
  }
  return result;
}

std::int64_t statof(const std::string &out, std::string_view label) {
  std::size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  return std::strtoll(out.c_str() + at + label.size(), nullptr, 10);
}

Stats statsof(const std::string &out) {
  Stats s;
  s.records = statof(out, "all done! entries: ");
  s.entries = statof(out, "entries [PDIC]: ");
  s.topics = statof(out, "\ntopics: ");
  s.redirects = statof(out, "redirects: ");
  s.unique = statof(out, "unique entries: ");
  return s;
}

Facts readfacts(const fs::path &path) {
  Facts f;
  std::ifstream in(path);
  std::string key;
  while (in >> key) {
    if (key == "requested") in >> f.size >> f.titles;
    if (key == "bytes") in >> f.bytes;
    if (key == "records") in >> f.records;
    if (key == "redirects") in >> f.redirects;
    if (key == "xmlbytes") in >> f.xmlbytes;
  }
  return f;
}

std::uint64_t parsesize(const std::string &text) {
  double value = std::strtod(text.c_str(), nullptr);
  char unit = text.empty() ? ' ' : text.back();
  double scale = unit == 'K' ? 1024.0 : unit == 'M' ? 1048576.0 : unit == 'G' ? 1073741824.0 : 1.0;
  return static_cast<std::uint64_t>(value * scale);
}

std::string sizename(const std::string &text) {
  std::string s = text;
  if (!s.empty() && (s.back() == 'M' || s.back() == 'G' || s.back() == 'K')) s += "iB";
  return s;
}

bool havetool(const std::string &name) {
  return runprogram({"/bin/sh", "-c", "command -v " + name + " > /dev/null"}).code == 0;
}

// Makes the dump, with its XML, .bz2 and .gz forms when packed, unless a dump
// of the same request is there.
fs::path ensuredump(const Settings &settings, const std::string &size, std::uint64_t titles, bool packed) {
  fs::path dumps = settings.dir / "dumps";
  fs::create_directories(dumps);
  std::string stem = "dump-" + size + (titles ? "-" + std::to_string(titles) : "");
  fs::path sql = dumps / (stem + ".sql");
  fs::path xml = dumps / (stem + ".xml");
  Facts facts = readfacts(fs::path(sql.string() + ".facts"));
  bool have = fs::exists(sql) && facts.size == parsesize(size) && facts.titles == titles &&
              fs::file_size(sql) == facts.bytes;
  if (packed) have = have && fs::exists(xml) && fs::exists(xml.string() + ".bz2") && fs::file_size(xml) == facts.xmlbytes;
  if (!have) {
    say("generating " + sql.string() + (packed ? " with its XML and .bz2 forms" : "") + "...\n");
    std::vector<std::string> argv{(settings.tools / "lexiform-makedump").string(), settings.corpus.string(),
                                  sql.string(), size, std::to_string(titles)};
    if (packed) {
      argv.push_back("--xml");
      argv.push_back(xml.string());
      argv.push_back("--bz2");
    }
    double start = now();
    RunResult made = runprogram(argv);
    if (made.code != 0) {
      say("dump generation failed\n");
      std::exit(1);
    }
    fs::remove(sql.string() + ".gz");
    say(format("  done in %.1f s\n", now() - start));
  }
  // gzip's default level, as a .gz from a download has it.
  fs::path gz = sql.string() + ".gz";
  if (packed && !fs::exists(gz)) {
    say("packing " + gz.string() + "...\n");
    std::string part = gz.string() + ".part";
    if (runprogram({"/bin/sh", "-c", "gzip -6 -c '" + sql.string() + "' > '" + part + "'"}).code != 0) {
      say("gzip failed\n");
      std::exit(1);
    }
    fs::rename(part, gz);
  }
  return sql;
}

// One input form of one dump against its yardstick.
struct Row {
  std::string name, yardstick;
  double goal = 0;
  int workers = 0;  // worker threads (converting, decompressing, parsing), for the memory goal
  std::string cpus;    // the converter runs on these processors (taskset -c), empty: on all
  bool piped = false;  // the converter reads the dump from a pipe
  std::uint64_t bytes = 0;
  std::vector<double> wall, yard, convert, write, close, rss;
  Stats stats;
  int code = 0;
  std::string firstout;
};

Row rowof(const std::string &name, const std::string &yardstick, double goal, int workers = 0) {
  Row row;
  row.name = name;
  row.yardstick = yardstick;
  row.goal = goal;
  row.workers = workers;
  return row;
}

fs::path outputof(const Settings &settings, const std::string &name) {
  fs::path out = settings.dir / "out";
  fs::create_directories(out);
  return out / ("dict-" + name + ".txt");
}

void removeoutputs(const fs::path &dict) {
  fs::remove(dict);
  fs::remove(dict.string() + ".tmp");
}

// Each run makes its files anew, as a first conversion does.
RunResult runconverter(const Settings &settings, const fs::path &dump, const fs::path &dict, const Row *row = nullptr) {
  removeoutputs(dict);
  std::string program = (settings.bin / "lexiform").string();
  if (row && (row->piped || !row->cpus.empty())) {
    std::string command = (row->cpus.empty() ? "" : "taskset -c " + row->cpus + " ") + "'" + program + "' " +
                          (row->piped ? "- '" : "'" + dump.string() + "' '") + dict.string() + "' quiet";
    command = row->piped ? "cat '" + dump.string() + "' | " + command : "exec " + command;
    return runprogram({"/bin/sh", "-c", command}, dict.parent_path(), dict.filename().string());
  }
  return runprogram({program, dump.string(), dict.string(), "quiet"}, dict.parent_path(), dict.filename().string());
}

Row onto(Row row, const std::string &cpus, bool piped = false) {
  row.cpus = cpus;
  row.piped = piped;
  return row;
}

// The copy limit: read the dump and write it, read that and write it again.
double copylimit(const Settings &settings, const fs::path &dump, const std::string &cpus = {}) {
  fs::path dir = settings.dir / "out", t = dir / "copy-t", d = dir / "copy-d";
  fs::create_directories(dir);
  fs::remove(t);
  fs::remove(d);
  std::string cat = cpus.empty() ? "cat '" : "taskset -c " + cpus + " cat '";
  RunResult copy = runprogram(
      {"/bin/sh", "-c", cat + dump.string() + "' > '" + t.string() + "' && " + cat + t.string() + "' > '" + d.string() + "'"});
  fs::remove(t);
  fs::remove(d);
  return copy.wall;
}

// The yardstick runs first in each pair; the file is in the page cache from
// the warming read.
Row measure(const Settings &settings, Row row, const fs::path &dump, const fs::path &dict,
            const std::function<double()> &yardstick) {
  row.bytes = fs::file_size(dump);
  runprogram({"/bin/sh", "-c", "cat '" + dump.string() + "' > /dev/null"});
  for (int r = 0; r < settings.runs; ++r) {
    double yard = yardstick();
    RunResult conv = runconverter(settings, dump, dict, &row);
    if (conv.code != 0) {
      row.code = conv.code;
      row.firstout = conv.out;
      return row;
    }
    row.yard.push_back(yard);
    row.wall.push_back(conv.wall);
    row.convert.push_back(conv.convert);
    row.write.push_back(conv.write);
    row.close.push_back(conv.close);
    row.rss.push_back(static_cast<double>(conv.maxrss));
    row.stats = statsof(conv.out);
    say(format("  %-26s run %d: %s %.2f s, converter %.2f s (conversion %.2f s, writing %.2f s, close-down %.2f s), "
               "%.0f MB\n",
               row.name.c_str(), r + 1, row.yardstick.c_str(), yard, conv.wall, conv.convert, conv.write, conv.close,
               double(conv.maxrss) / 1e6));
  }
  return row;
}

double rssgoal(const Row &row) {
  return rssbase + rssperentry * double(row.stats.entries) + rssperworker * row.workers;
}

std::string tablehead() {
  return format("%-26s %7s %8s %9s  %-20s %7s %6s %5s %7s %8s %7s %7s %6s\n", "input", "MB", "entries", "lexiform",
                "yardstick", "s", "ratio", "goal", "RSS MB", "goal MB", "pass 1", "pass 2", "close");
}

std::string tableline(const Row &row) {
  if (row.code != 0) return format("%-26s the converter ended with exit code %d\n", row.name.c_str(), row.code);
  double wall = median(row.wall), yard = median(row.yard);
  double rss = *std::max_element(row.rss.begin(), row.rss.end());
  return format("%-26s %7.0f %8lld %9.2f  %-20s %7.2f %6.2f %5.2f %7.0f %8.0f %7.2f %7.2f %6.2f\n", row.name.c_str(),
                double(row.bytes) / 1e6, static_cast<long long>(row.stats.entries), wall, row.yardstick.c_str(), yard,
                wall / yard, row.goal, rss / 1e6, rssgoal(row) / 1e6, median(row.convert), median(row.write),
                median(row.close));
}

bool samefiles(const fs::path &a, const fs::path &b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) return false;
    if (fa.gcount() == 0) return true;
  }
}

// The dictionary of a full run: one line per stored piece, headwords in
// byte order, every headword's pieces numbered 1 (no suffix), 2, ... of m.
std::vector<std::string> checkdictionary(const fs::path &dict, const Stats &stats) {
  std::vector<std::string> problems;
  std::ifstream in(dict, std::ios::binary);
  std::string line, previous, headword;
  std::int64_t lines = 0, headwords = 0, expectk = 0, expectm = 0;
  while (std::getline(in, line)) {
    ++lines;
    if (line.empty() || line.back() != '\r') {
      problems.push_back(format("line %lld does not end in CR LF", static_cast<long long>(lines)));
      break;
    }
    std::size_t sep = line.find(" /// ");
    if (sep == std::string::npos) {
      problems.push_back(format("line %lld has no separator", static_cast<long long>(lines)));
      break;
    }
    std::string head = line.substr(0, sep);
    std::int64_t k = 1, m = 0;
    if (!head.empty() && head.back() == ')') {
      std::size_t open = head.rfind(" (");
      std::size_t slash = head.rfind('/');
      if (open != std::string::npos && slash != std::string::npos && slash > open) {
        k = std::strtoll(head.c_str() + open + 2, nullptr, 10);
        m = std::strtoll(head.c_str() + slash + 1, nullptr, 10);
        head.resize(open);
      }
    }
    if (k == 1) {
      if (expectk != 0 && expectk <= expectm) {
        problems.push_back("headword " + headword + " ends before its last piece");
        break;
      }
      if (headwords > 0 && head <= previous) {
        problems.push_back("headword " + head + " is out of order after " + previous);
        break;
      }
      ++headwords;
      previous = head;
      headword = head;
      expectk = 2;
      expectm = 0;
    } else {
      if (head != headword || k != expectk || (expectm != 0 && m != expectm)) {
        problems.push_back(format("line %lld: piece %lld/%lld of ", static_cast<long long>(lines),
                                  static_cast<long long>(k), static_cast<long long>(m)) +
                           head + " out of sequence");
        break;
      }
      expectm = m;
      ++expectk;
    }
  }
  if (lines != stats.entries)
    problems.push_back(format("%lld lines, %lld entries", static_cast<long long>(lines),
                              static_cast<long long>(stats.entries)));
  if (headwords != stats.topics)
    problems.push_back(format("%lld headwords, %lld topics", static_cast<long long>(headwords),
                              static_cast<long long>(stats.topics)));
  return problems;
}

std::string machine() {
  std::ifstream cpu("/proc/cpuinfo");
  std::string line, model = "unknown processor";
  while (std::getline(cpu, line))
    if (line.starts_with("model name")) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  std::ifstream mem("/proc/meminfo");
  std::string key;
  long long kb = 0;
  mem >> key >> kb;
  utsname name{};
  uname(&name);
  return format("%s, %u cores, %.0f GiB, Linux %s", model.c_str(), std::thread::hardware_concurrency(),
                double(kb) / 1048576.0, name.release);
}


// Instruction counts of one conversion under callgrind: steady where wall
// times on a shared machine swing.
int countinstructions(const Settings &settings) {
  if (!havetool("valgrind") || !havetool("callgrind_annotate")) {
    say("valgrind is not installed (scripts/setup.sh bench installs it)\n");
    return 1;
  }
  fs::path dump = ensuredump(settings, settings.instructions, 0, false);
  fs::path dict = outputof(settings, "callgrind");
  fs::path out = settings.dir / "callgrind.out";
  removeoutputs(dict);
  RunResult run = runprogram({"/bin/sh", "-c",
                              "valgrind --tool=callgrind --callgrind-out-file='" + out.string() + "' '" +
                                  (settings.bin / "lexiform").string() + "' '" + dump.string() + "' '" + dict.string() +
                                  "' quiet > /dev/null 2>&1"});
  removeoutputs(dict);
  RunResult annotated = runprogram({"/bin/sh", "-c", "callgrind_annotate '" + out.string() + "' 2> /dev/null"});
  if (run.code != 0 || annotated.code != 0) {
    say("callgrind failed\n");
    return 1;
  }
  std::istringstream lines(annotated.out);
  std::string line;
  double total = 0;
  std::vector<std::string> top;
  while (std::getline(lines, line)) {
    std::string digits;
    std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at]))) continue;
    for (; at < line.size() && (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == ','); ++at)
      if (line[at] != ',') digits += line[at];
    if (line.find("PROGRAM TOTALS") != std::string::npos) {
      total = std::strtod(digits.c_str(), nullptr);
    } else if (line.find(':') != std::string::npos && top.size() < 10) {
      top.push_back(line);
    }
  }
  double bytes = double(fs::file_size(dump));
  say(format("callgrind, %s dump (%.0f MB), QUIET: %.0f million instructions, %.2f per byte\n",
             sizename(settings.instructions).c_str(), bytes / 1e6, total / 1e6, total / bytes));
  for (const std::string &t : top) say("  " + t + "\n");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--bin") settings.bin = value();
    else if (a == "--corpus") settings.corpus = value();
    else if (a == "--dir") settings.dir = value();
    else if (a == "--results") settings.results = value();
    else if (a == "--runs") settings.runs = std::max(1, std::atoi(value().c_str()));
    else if (a == "--threads") settings.threads = std::max(1, std::atoi(value().c_str()));
    else if (a == "--packed") settings.packed = value();
    else if (a == "--full") settings.full = true;
    else if (a == "--no-two-cores") settings.twocores = false;
    else if (a == "--instructions") settings.instructions = i + 1 < argc && argv[i + 1][0] != '-' ? value() : "32M";
    else if (a == "--sizes") {
      settings.sizes.clear();
      std::stringstream list(value());
      std::string item;
      while (std::getline(list, item, ',')) settings.sizes.push_back(item);
    } else {
      std::fprintf(stderr, "lexiform-bench: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (settings.bin.empty() || settings.corpus.empty() || settings.dir.empty()) {
    std::fprintf(stderr, "usage: lexiform-bench --bin DIR --corpus DIR --dir DIR [--sizes 256M,1G] [--runs N] "
                         "[--packed SIZE] [--full] [--threads N] [--no-two-cores] [--results FILE] "
                         "[--instructions [SIZE]]\n");
    return 2;
  }
  if (settings.full) {
    settings.sizes = {"1G", fullsize};
    settings.packed = "0";
  }
  if (settings.results.empty())
    settings.results = settings.dir / (!settings.instructions.empty() ? "instructions.txt"
                                       : settings.full                ? "results-full.txt"
                                                                      : "results.txt");
  if (settings.threads == 0) {
    unsigned cores = std::thread::hardware_concurrency();
    settings.threads = std::min(cores > 1 ? static_cast<int>(cores) - 1 : 1, workerlimit);
  }

  char when[64];
  std::time_t t = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&t));
  say(format("Lexiform benchmark, %s\nmachine: %s\n", when, machine().c_str()));
  if (!settings.instructions.empty()) {
    int code = countinstructions(settings);
    std::ofstream(settings.results) << report;
    return code;
  }
  say(format("converter with QUIET, each form against its yardstick, %d alternating runs each, medians\n\n",
             settings.runs));

  std::vector<Row> rows;
  bool ok = true;
  bool warmed = false;
  std::string lbzip2 = havetool("lbzip2") ? "lbzip2" : "";
  std::vector<std::string> notes;
  settings.twocores = settings.twocores && havetool("taskset") &&
                      runprogram({"/bin/sh", "-c", std::string("taskset -c ") + twocores + " true"}).code == 0;
  if (!settings.twocores) notes.push_back("no 2-core rows: taskset cannot run a program on processors 0 and 1");
  auto run = [&](const std::string &size, std::uint64_t titles) {
    bool packed = settings.packed != "0" && size == settings.packed;
    fs::path dump = ensuredump(settings, size, titles, packed);
    std::string label = titles ? format("%s, %llu titles", sizename(size).c_str(), static_cast<unsigned long long>(titles))
                               : sizename(size);
    fs::path dict = outputof(settings, size + (titles ? "-titles" : ""));
    if (!warmed) {
      // The first run adds its "?" records to utf8.lxt; the runs measured find them there.
      runconverter(settings, dump, dict);
      warmed = true;
    }
    Row sqlrow = measure(settings, rowof("SQL " + label, "copy limit", sqlgoal, settings.threads), dump, dict, [&] { return copylimit(settings, dump); });
    if (titles && sqlrow.code == 0) {
      Facts facts = readfacts(fs::path(dump.string() + ".facts"));
      std::vector<std::string> problems = checkdictionary(dict, sqlrow.stats);
      if (sqlrow.stats.records != static_cast<std::int64_t>(facts.records))
        problems.push_back(format("records: %lld, the generator wrote %llu", static_cast<long long>(sqlrow.stats.records),
                                  static_cast<unsigned long long>(facts.records)));
      if (sqlrow.stats.topics != static_cast<std::int64_t>(facts.records))
        problems.push_back(format("topics: %lld, the generator wrote %llu titles",
                                  static_cast<long long>(sqlrow.stats.topics),
                                  static_cast<unsigned long long>(facts.records)));
      // Only close: a marker inside a skipped tag or keyword value is not converted.
      say(format("  redirect markers: the converter counted %lld, the generator wrote %llu\n",
                 static_cast<long long>(sqlrow.stats.redirects), static_cast<unsigned long long>(facts.redirects)));
      if (sqlrow.stats.unique != sqlrow.stats.topics - sqlrow.stats.redirects)
        problems.push_back("unique entries do not add up");
      for (const std::string &p : problems) say("  CHECK FAILED: " + p + "\n");
      if (problems.empty())
        say(format("  checks passed: %lld records, %lld topics, %lld lines in headword order\n",
                   static_cast<long long>(sqlrow.stats.records), static_cast<long long>(sqlrow.stats.topics),
                   static_cast<long long>(sqlrow.stats.entries)));
      ok = ok && problems.empty();
    }
    if (sqlrow.code != 0) ok = false;
    rows.push_back(sqlrow);
    if (packed && sqlrow.code == 0) {
      fs::path xml = dump;
      xml.replace_extension(".xml");
      fs::path bz2 = xml.string() + ".bz2", gz = dump.string() + ".gz";
      fs::path twin = outputof(settings, size + "-twin");
      auto sametext = [&](const fs::path &other, const char *what) {
        say(std::string("  dictionary of the ") + what + " " +
            (samefiles(other, dict) ? "is byte-identical to" : "DIFFERS from") + " the SQL dump's\n");
        ok = ok && samefiles(other, dict);
        removeoutputs(other);
      };
      fs::path xmldict = outputof(settings, size + "-xml");
      Row xrow = measure(settings, rowof("XML " + label, "SQL twin", xmlgoal, settings.threads), xml, xmldict,
                         [&] { return runconverter(settings, dump, twin).wall; });
      removeoutputs(twin);
      if (xrow.code == 0) sametext(xmldict, "XML export");
      rows.push_back(xrow);

      std::string bzipname = lbzip2.empty() ? "bzip2 -dc" : format("lbzip2 -dc -n %d", settings.threads);
      if (lbzip2.empty()) notes.push_back("lbzip2 is not installed (scripts/setup.sh bench): the .bz2 row uses bzip2 -dc");
      fs::path bz2dict = outputof(settings, size + "-bz2");
      auto bzipyard = [&](const std::string &command) {
        return [&bz2, command] {
          return runprogram({"/bin/sh", "-c", command + " '" + bz2.string() + "' > /dev/null"}).wall;
        };
      };
      // libbz2 alone on the same threads runs beside lbzip2, and its row takes the converter's times of this one.
      std::string decoder = (settings.tools / "lexiform-bzdecode").string();
      std::vector<double> libbz2;
      Row brow = measure(settings, rowof("XML .bz2 " + label, bzipname, bzip2goal, settings.threads), bz2, bz2dict, [&] {
        libbz2.push_back(
            runprogram({"/bin/sh", "-c", "'" + decoder + "' '" + bz2.string() + format("' %d", settings.threads)}).wall);
        return bzipyard(bzipname)();
      });
      if (brow.code == 0) sametext(bz2dict, ".bz2 export");
      rows.push_back(brow);
      if (brow.code == 0) {
        Row lrow = brow;
        lrow.name = "XML .bz2 " + label + ", libbz2";
        lrow.yardstick = format("libbz2, %d threads", settings.threads);
        lrow.yard = libbz2;
        rows.push_back(lrow);
      }
      Row prow = measure(settings, onto(rowof("XML .bz2 " + label + ", pipe", bzipname, bzip2pipegoal, settings.threads), "", true),
                         bz2, bz2dict, bzipyard(bzipname));
      if (prow.code == 0) sametext(bz2dict, ".bz2 export through a pipe");
      rows.push_back(prow);
      if (settings.twocores) {
        std::string two = lbzip2.empty() ? "bzip2 -dc" : "lbzip2 -dc -n 2";
        Row trow = measure(settings, onto(rowof("XML .bz2 " + label + ", 2 cores", two, bzip2goal, 2), twocores), bz2,
                           bz2dict, bzipyard(std::string("taskset -c ") + twocores + " " + two));
        if (trow.code == 0) sametext(bz2dict, ".bz2 export on 2 cores");
        rows.push_back(trow);
        fs::path sqldict = outputof(settings, size + "-2cores");
        Row srow = measure(settings, onto(rowof("SQL " + label + ", 2 cores", "copy limit", sqlgoal, 2), twocores), dump,
                           sqldict, [&] { return copylimit(settings, dump, twocores); });
        if (srow.code == 0) sametext(sqldict, "SQL dump on 2 cores");
        rows.push_back(srow);
      }

      fs::path gzdict = outputof(settings, size + "-gz");
      std::vector<double> pigz;
      Row grow = measure(settings, rowof("SQL .gz " + label, "gzip -dc", gzipgoal, settings.threads), gz, gzdict, [&] {
        if (havetool("pigz"))
          pigz.push_back(runprogram({"/bin/sh", "-c", "pigz -dc '" + gz.string() + "' > /dev/null"}).wall);
        return runprogram({"/bin/sh", "-c", "gzip -dc '" + gz.string() + "' > /dev/null"}).wall;
      });
      if (grow.code == 0) sametext(gzdict, ".gz dump");
      if (!pigz.empty())
        notes.push_back(format("pigz -dc (zlib's inflate, which the converter uses) takes %.2f s on the same .gz",
                               median(pigz)));
      rows.push_back(grow);
    }
    removeoutputs(dict);
  };
  for (const std::string &size : settings.sizes) run(size, 0);
  if (settings.full) run(fullsize, fulltitles);

  say("\nMB counts the input file's bytes (the packed ones for .bz2 and .gz); pass 1 is the conversion pass,\n"
      "pass 2 the writing pass, close the statistics and the rewrite of utf8.lxt\n\n");
  say(tablehead());
  for (const Row &row : rows) say(tableline(row));
  for (const std::string &note : notes) say("note: " + note + "\n");

  say("\ngoals:\n");
  std::map<std::string, double> walls;
  for (const Row &row : rows) {
    if (row.code != 0) continue;
    walls[row.name] = median(row.wall);
    double ratio = median(row.wall) / median(row.yard);
    double rss = *std::max_element(row.rss.begin(), row.rss.end());
    say(format("  %-28s %.2f x %s, at most %.2f: %-7s peak RSS %.0f MB, at most %.0f MB: %s\n", row.name.c_str(), ratio,
               row.yardstick.c_str(), row.goal, ratio <= row.goal ? "holds" : "MISSED", rss / 1e6, rssgoal(row) / 1e6,
               rss <= rssgoal(row) ? "holds" : "MISSED"));
  }
  std::string small = "SQL " + sizename("1G"), large = "SQL " + sizename(fullsize);
  if (walls.count(small) && walls.count(large)) {
    double growth = walls[large] / walls[small];
    say(format("  %s time / %s time (same record shape) %.2f, at most %.1f: %s\n", large.c_str(), small.c_str(), growth,
               growthgoal, growth <= growthgoal ? "holds" : "MISSED"));
  }

  std::ofstream(settings.results) << report;
  std::printf("\nwritten to %s\n", settings.results.c_str());
  return ok ? 0 : 1;
}
