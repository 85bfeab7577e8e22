/*
 * Gives the tests their temporary directories, whole-file reads and writes, table files, small SQL
 * dumps and, on POSIX systems, a way to run a program under limits. That run forks, sets up the
 * child and replaces it with the program, while the parent feeds its input from a thread, collects
 * its output and watches the deadline. Output is read on after the program ends, until the pipe
 * closes or the deadline passes.
 */
#include "tests/support/testsupport.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tablefile/tablefile.h"

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path = base / ("lexiform-test-" + std::to_string(rd()));
    // False means that the name is already taken, so another number is tried; other failures
    // throw.
    if (std::filesystem::create_directory(path)) break;
  }
}

TempDir::~TempDir() {
  // With an error code remove_all does not throw for a file it cannot remove, which in a
  // destructor would end the test program.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void writebytes(const std::filesystem::path &file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a file that could not be opened, as the stream stays failed from then on.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readbytes(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  s << in.rdbuf();
  return s.str();
}

bool fileexists(const std::filesystem::path &file) { return std::filesystem::exists(file); }

// The Windows runprogram is in process_windows.cpp.
#ifndef _WIN32
RunResult runprogram(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                     const std::filesystem::path &directory, const RunOptions &options) {
  std::string name = program.string();
  std::vector<std::string> copies(arguments);
  std::vector<char *> argv{name.data()};
  // The pointers lead into copies, which must neither grow nor go away before the exec.
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The environment is made before the fork: the child may only exec.
  // The options' names come first, so they win over inherited ones.
  std::vector<std::string> environment(options.environment);
  for (char **e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char *> envp;
  // Taken only once the list is complete, since growing it could move the strings.
  for (std::string &e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  int in[2] = {-1, -1};
  if (options.input) {
    if (::pipe(in) != 0) throw std::runtime_error("pipe");
    // A program that stops reading early must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
  }
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // The child closes its own copy of the write end too; otherwise it would hold its input open
    // and never see the end of it.
    if (options.input) {
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
    } else {
      // Opened before the chdir, so a relative inputfile is found from the tests' own directory.
      int input = ::open(options.inputfile.empty() ? "/dev/null" : options.inputfile.c_str(), O_RDONLY);
      // The child leaves by _exit, so that it neither runs the parent's exit handlers nor flushes
      // its copied buffers.
      if (input < 0) ::_exit(124);
      ::dup2(input, 0);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    if (options.filelimit > 0) {
      // An ignored signal stays ignored across exec.
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{options.filelimit, options.filelimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    // Groups go first, because after setuid the process may no longer change them.
    if (options.runasuser != 0 && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(options.runasgroup) != 0 || ::setuid(options.runasuser) != 0))
      ::_exit(124);
    if (options.memorylimit > 0) {
      rlimit limit{options.memorylimit, options.memorylimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
#ifdef __linux__
    if (options.oneprocessor) {
      cpu_set_t all, one;
      if (::sched_getaffinity(0, sizeof all, &all) != 0) ::_exit(125);
      CPU_ZERO(&one);
      // Takes the first processor in the allowed set, as processor 0 may not be in it: from 2 and
      // 3 it picks 2.
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
          CPU_SET(cpu, &one);
          break;
        }
      if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(125);
    }
#endif
    // Set after the input file is opened, which a low limit could otherwise prevent.
    if (options.descriptorlimit > 0) {
      rlimit limit{options.descriptorlimit, options.descriptorlimit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
    }
    ::execve(name.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::thread feeder;
  if (options.input) {
    ::close(in[0]);
    // Input is written beside the reading of output; in one thread, both sides could wait forever
    // on full pipes. Closing the write end tells the program that its input is over.
    feeder = std::thread([&, writeend = in[1]] {
      std::string_view rest = *options.input;
      while (!rest.empty()) {
        ssize_t put = ::write(writeend, rest.data(), rest.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        // A write may take only part of the bytes; the rest goes out in the next round.
        rest.remove_prefix(static_cast<std::size_t>(put));
      }
      ::close(writeend);
    });
  }

  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutseconds);
  int status = 0;
  bool ended = false, killed = false;
  char buffer[65536];
  while (!ended) {
    pollfd p{fds[0], POLLIN, 0};
    // A watcher looks as often as it can: what it waits for may last well
    // under a millisecond.
    ::poll(&p, 1, options.killwhen ? 0 : 20);
    for (;;) {
      ssize_t got = ::read(fds[0], buffer, sizeof buffer);
      // Nothing to read at the moment, or the pipe is closed; the pipe does not block, so the loop
      // goes on to look at the process.
      if (got <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(got));
    }
    rusage usage{};
    // wait4 also reports the usage of this one child, from which the peak memory comes.
    ended = ::wait4(pid, &status, WNOHANG, &usage) == pid;
    if (ended) result.peakkb = usage.ru_maxrss;
    // After a kill the loop only waits for the process to be reaped, so a program stopped by
    // killwhen is not also marked as timed out.
    if (ended || killed) continue;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedout = true;
      killed = true;
      ::kill(pid, SIGKILL);
    } else if (options.killwhen && options.killwhen(result.output)) {
      killed = true;
      ::kill(pid, options.killsignal);
    }
  }
  // A process started by the program may still hold the pipe. Only a read of 0 shows that the last
  // writer has closed it; EAGAIN just means no output yet.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    ::poll(&p, 1, 20);
    ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got > 0) result.output.append(buffer, static_cast<std::size_t>(got));
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  ::close(fds[0]);
  // The thread uses the caller's options, so it must end before this returns.
  if (feeder.joinable()) feeder.join();
  if (WIFEXITED(status)) result.exitcode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

#endif

std::filesystem::path installconverter(const TempDir &dir) {
  auto target = dir.path / std::filesystem::path(LEXIFORM_EXE).filename();  // lexiform.exe on Windows
  std::filesystem::copy_file(LEXIFORM_EXE, target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

void writetables(const std::filesystem::path &dir, const TableFiles &tables) {
  // An empty string writes nothing, and a file already there under that name stays.
  if (!tables.utf8.empty()) writebytes(dir / "utf8.lxt", tables.utf8);
  if (!tables.html.empty()) writebytes(dir / "html.lxt", tables.html);
  if (!tables.table.empty()) writebytes(dir / "table.lxt", tables.table);
  if (!tables.htmlesc.empty()) writebytes(dir / "htmlesc.lxt", tables.htmlesc);
}

std::string mappingrecord(std::uint16_t code, std::string_view text) {
  auto bytes = encodemapping(code, text);
  return std::string(bytes.begin(), bytes.end());
}

std::string tagrecord(std::string_view name, std::string_view replacement) {
  auto bytes = encodetag(name, replacement);
  return std::string(bytes.begin(), bytes.end());
}

// Records "(1)" and "(2)" become "VALUES (1),(2);", which sqlrecords takes apart again.
std::string sqldump(const std::vector<std::string> &records) {
  std::string dump = "-- test dump\nINSERT INTO cur VALUES ";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) dump += ",";
    dump += records[i];
  }
  dump += ";\n";
  return dump;
}

// Nothing is escaped here, so a quote in the title must already carry its backslash. For 5, Haus
// and x the result is (5,0,'Haus','x','comment',0,'user').
std::string record(int id, std::string_view title, std::string_view text) {
  std::string out = "(";
  out += std::to_string(id);
  out += ",0,'";
  out += title;
  out += "','";
  out += text;
  out += "','comment',0,'user')";
  return out;
}

// On Windows a path from the root without a drive means the current drive's.
std::filesystem::path samplepath() { return std::filesystem::absolute(LEXIFORM_SAMPLE); }
