// Runs the converter (from --bin) and the limit program on generated dumps, alternating,
// several times each, and prints a table of medians: wall time, throughput,
// the ratio converter/limit, peak resident memory, and how the converter's
// time splits into the conversion pass and the writing pass.
//
// The split needs no help from the converter: the conversion pass ends by
// closing the temporary file, which inotify reports the moment it happens.
//
//   lexiform-bench --bin DIR --corpus DIR --dir DIR [--sizes 256M,1G] [--runs N]
//                  [--packed SIZE] [--full] [--results FILE]
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The goals the table is read against.
constexpr double ratiogoal = 3.0;
constexpr double growthgoal = 4.4;
constexpr double rssbase = 100e6;
constexpr double rssperentry = 64.0;
// bench-full: beyond 32-bit offsets and beyond the original table's 1,000,000 titles.
constexpr const char *fullsize = "4G";
constexpr std::uint64_t fulltitles = 3000000;

struct Settings {
  fs::path bin, corpus, dir, results;
  fs::path tools = fs::read_symlink("/proc/self/exe").parent_path();  // the generator and the limit program
  std::vector<std::string> sizes{"256M", "1G"};
  std::string packed = "256M";  // size of the XML and bzip2 rows; "0" for none
  int runs = 3;
  bool full = false;
};

struct RunResult {
  int code = -1;
  double wall = 0;
  double convert = 0;  // until the temporary file was closed
  double write = 0;    // from then on to the end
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

// Runs a program with its output on a pipe; with watchdir set, notes when a
// file named watchname there is closed after writing.
RunResult runprogram(const std::vector<std::string> &argv, const fs::path &stdoutfile = {},
                     const fs::path &watchdir = {}, const std::string &watchname = {}) {
  RunResult result;
  int notify = -1;
  if (!watchdir.empty()) {
    notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(notify, watchdir.c_str(), IN_CLOSE_WRITE);
  }
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) std::exit(1);
  double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!stdoutfile.empty()) {
      int fd = open(stdoutfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
    } else {
      dup2(pipefd[1], 1);
    }
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipefd[1]);
  double closedat = 0;
  bool open = true;
  while (open) {
    pollfd fds[2] = {{pipefd[0], POLLIN, 0}, {notify, POLLIN, 0}};
    poll(fds, notify >= 0 ? 2 : 1, -1);
    if (notify >= 0 && (fds[1].revents & POLLIN)) {
      alignas(inotify_event) char events[4096];
      ssize_t got = read(notify, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        auto *event = reinterpret_cast<inotify_event *>(events + at);
        if (event->len && watchname == event->name && closedat == 0) closedat = now();
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char block[65536];
      ssize_t got = read(pipefd[0], block, sizeof block);
      if (got <= 0) {
        open = false;
      } else {
        result.out.append(block, static_cast<std::size_t>(got));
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
  if (closedat > 0) {
    result.convert = closedat - start;
    result.write = end - closedat;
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

// Makes the dump (and its XML forms) unless a dump of the same request is there.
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
  if (have) return sql;
  say("generating " + sql.string() + (packed ? " with its XML and .bz2 forms" : "") + "...\n");
  std::vector<std::string> argv{(settings.tools / "lexiform-makedump").string(), settings.corpus.string(), sql.string(),
                                size, std::to_string(titles)};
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
  say(format("  done in %.1f s\n", now() - start));
  return sql;
}

struct Row {
  std::string name;
  std::uint64_t bytes = 0;
  std::vector<double> limit, wall, convert, write;
  std::vector<double> rss;
  Stats stats;
  int code = 0;
  std::string firstout;
};

fs::path outputof(const Settings &settings, const std::string &name) {
  fs::path out = settings.dir / "out";
  fs::create_directories(out);
  return out / ("dict-" + name + ".txt");
}

RunResult runconverter(const Settings &settings, const fs::path &dump, const fs::path &dict) {
  fs::remove(dict);
  fs::remove(dict.string() + ".tmp");
  return runprogram({(settings.bin / "lexiform").string(), dump.string(), dict.string(), "quiet"}, {},
                    dict.parent_path(), dict.filename().string() + ".tmp");
}

// limitargv is the baseline that alternates with the converter.
Row measure(const Settings &settings, const std::string &name, const fs::path &dump,
            const std::vector<std::string> &limitargv, const fs::path &dict) {
  Row row;
  row.name = name;
  row.bytes = fs::file_size(dump);
  runprogram(limitargv);  // the first read brings the file into the page cache
  for (int r = 0; r < settings.runs; ++r) {
    RunResult limit = runprogram(limitargv);
    row.limit.push_back(limit.wall);
    RunResult conv = runconverter(settings, dump, dict);
    if (conv.code != 0) {
      row.code = conv.code;
      row.firstout = conv.out;
      return row;
    }
    row.wall.push_back(conv.wall);
    row.convert.push_back(conv.convert);
    row.write.push_back(conv.write);
    row.rss.push_back(static_cast<double>(conv.maxrss));
    row.stats = statsof(conv.out);
    say(format("  %-16s run %d: limit %.2f s, converter %.2f s (conversion %.2f s, writing %.2f s), %.0f MB\n",
               name.c_str(), r + 1, limit.wall, conv.wall, conv.convert, conv.write, double(conv.maxrss) / 1e6));
  }
  return row;
}

std::string tablehead(const char *baseline) {
  return format("%-16s %9s %8s %8s %9s %8s %9s %6s %9s %9s %8s %8s\n", "dump", "MiB", "entries", baseline, "MB/s",
                "conv s", "MB/s", "ratio", "RSS MB", "goal MB", "pass 1 s", "pass 2 s");
}

std::string tableline(const Row &row) {
  if (row.code != 0) return format("%-16s the converter ended with exit code %d\n", row.name.c_str(), row.code);
  double limit = median(row.limit), wall = median(row.wall);
  double mb = double(row.bytes) / 1e6;
  double rss = *std::max_element(row.rss.begin(), row.rss.end());
  double goal = rssbase + rssperentry * double(row.stats.entries);
  return format("%-16s %9.0f %8lld %8.2f %9.0f %8.2f %9.0f %6.2f %9.0f %9.0f %8.2f %8.2f\n", row.name.c_str(),
                double(row.bytes) / 1048576.0, static_cast<long long>(row.stats.entries), limit, mb / limit, wall,
                mb / wall, wall / limit, rss / 1e6, goal / 1e6, median(row.convert), median(row.write));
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
    else if (a == "--packed") settings.packed = value();
    else if (a == "--full") settings.full = true;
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
                         "[--packed SIZE] [--full] [--results FILE]\n");
    return 2;
  }
  if (settings.full) {
    settings.sizes = {"1G", fullsize};
    settings.packed = "0";
  }
  if (settings.results.empty()) settings.results = settings.dir / (settings.full ? "results-full.txt" : "results.txt");
  std::string limitprogram = (settings.tools / "lexiform-limit").string();

  char when[64];
  std::time_t t = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&t));
  say(format("Lexiform benchmark, %s\nmachine: %s\n", when, machine().c_str()));
  say(format("converter with QUIET and the limit program, %d alternating runs each, medians\n\n", settings.runs));

  std::vector<Row> rows;
  std::map<std::string, Stats> stats;
  bool ok = true;
  for (const std::string &size : settings.sizes) {
    bool full = settings.full && size == fullsize;
    bool packed = settings.packed != "0" && size == settings.packed;
    fs::path dump = ensuredump(settings, size, full ? fulltitles : 0, packed);
    std::string name = "sql " + sizename(size);
    fs::path dict = outputof(settings, size);
    Row row = measure(settings, name, dump, {limitprogram, dump.string()}, dict);
    if (full && row.code == 0) {
      Facts facts = readfacts(fs::path(dump.string() + ".facts"));
      std::vector<std::string> problems = checkdictionary(dict, row.stats);
      if (row.stats.records != static_cast<std::int64_t>(facts.records))
        problems.push_back(format("records: %lld, the generator wrote %llu", static_cast<long long>(row.stats.records),
                                  static_cast<unsigned long long>(facts.records)));
      if (row.stats.topics != static_cast<std::int64_t>(facts.records))
        problems.push_back(format("topics: %lld, the generator wrote %llu titles",
                                  static_cast<long long>(row.stats.topics),
                                  static_cast<unsigned long long>(facts.records)));
      // Only close: a marker inside a skipped tag or keyword value is not converted.
      say(format("  redirect markers: the converter counted %lld, the generator wrote %llu\n",
                 static_cast<long long>(row.stats.redirects), static_cast<unsigned long long>(facts.redirects)));
      if (row.stats.unique != row.stats.topics - row.stats.redirects) problems.push_back("unique entries do not add up");
      for (const std::string &p : problems) say("  CHECK FAILED: " + p + "\n");
      if (problems.empty())
        say(format("  checks passed: %lld records, %lld topics, %lld lines in headword order\n",
                   static_cast<long long>(row.stats.records), static_cast<long long>(row.stats.topics),
                   static_cast<long long>(row.stats.entries)));
      ok = ok && problems.empty();
    }
    if (row.code != 0) ok = false;
    rows.push_back(row);

    if (packed && row.code == 0) {
      fs::path xml = dump;
      xml.replace_extension(".xml");
      fs::path xmldict = outputof(settings, size + "-xml");
      Row xrow = measure(settings, "xml " + sizename(size), xml, {limitprogram, xml.string()}, xmldict);
      if (xrow.code == 0)
        say(std::string("  dictionary of the XML export ") +
            (samefiles(xmldict, dict) ? "is byte-identical to" : "DIFFERS from") + " the SQL dump's\n");
      rows.push_back(xrow);
      fs::path bz2 = xml.string() + ".bz2";
      fs::path bz2dict = outputof(settings, size + "-bz2");
      std::string decompress = "bzip2 -dc " + bz2.string() + " > /dev/null";
      Row brow = measure(settings, "xml.bz2 " + sizename(size), bz2, {"/bin/sh", "-c", decompress}, bz2dict);
      if (brow.code == 0)
        say(std::string("  dictionary of the .bz2 export ") +
            (samefiles(bz2dict, dict) ? "is byte-identical to" : "DIFFERS from") + " the SQL dump's\n");
      rows.push_back(brow);
      fs::remove(xmldict);
      fs::remove(xmldict.string() + ".tmp");
      fs::remove(bz2dict);
      fs::remove(bz2dict.string() + ".tmp");
    }
    fs::remove(dict);
    fs::remove(dict.string() + ".tmp");
  }

  say("\n" + tablehead("limit s"));
  for (const Row &row : rows)
    if (!row.name.starts_with("xml.bz2")) say(tableline(row));
  for (const Row &row : rows)
    if (row.name.starts_with("xml.bz2")) {
      say("\ncompressed input: the baseline is plain `bzip2 -dc` of the same file; MiB and MB/s count its "
          "compressed bytes\n");
      say(tablehead("bzip2 s"));
      say(tableline(row));
    }

  say("\ngoals:\n");
  std::map<std::string, double> walls;
  for (const Row &row : rows) {
    if (row.code != 0 || row.name.starts_with("xml")) continue;
    walls[row.name] = median(row.wall);
    double rss = *std::max_element(row.rss.begin(), row.rss.end());
    double goal = rssbase + rssperentry * double(row.stats.entries);
    say(format("  %-16s peak RSS %.0f MB, at most %.0f MB: %s\n", row.name.c_str(), rss / 1e6, goal / 1e6,
               rss <= goal ? "holds" : "MISSED"));
    if (row.name == "sql 1GiB") {
      double ratio = median(row.wall) / median(row.limit);
      say(format("  %-16s converter/limit %.2f, at most %.1f: %s\n", row.name.c_str(), ratio, ratiogoal,
                 ratio <= ratiogoal ? "holds" : "MISSED"));
    }
  }
  if (walls.count("sql 1GiB") && walls.count("sql 4GiB")) {
    double growth = walls["sql 4GiB"] / walls["sql 1GiB"];
    say(format("  4 GiB time / 1 GiB time %.2f, at most %.1f: %s\n", growth, growthgoal,
               growth <= growthgoal ? "holds" : "MISSED"));
  }

  std::ofstream(settings.results) << report;
  std::printf("\nwritten to %s\n", settings.results.c_str());
  return ok ? 0 : 1;
}
