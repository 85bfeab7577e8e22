#include "tests/robustness/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

const std::string keywordpanic = "PANIC:  keyword end not found?!?\n";
const std::string entrypanic = "PANIC:  entry end not found?!?\n";
const std::string nodatapanic = "PANIC:  start of data not found?!?\n";

ChildResult runchild(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                     const std::filesystem::path &directory, const ChildOptions &options) {
  std::string name = program.string();
  std::vector<std::string> copies(arguments);
  std::vector<char *> argv{name.data()};
  for (std::string &a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    if (options.filelimit > 0) {
      // An ignored signal stays ignored across exec.
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{options.filelimit, options.filelimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    ::execv(name.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);

  ChildResult result;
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
      if (got <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (ended || killed) continue;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedout = true;
      killed = true;
      ::kill(pid, SIGKILL);
    } else if (options.killwhen && options.killwhen()) {
      killed = true;
      ::kill(pid, SIGKILL);
    }
  }
  for (;;) {
    ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  if (WIFEXITED(status)) result.exitcode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

long long reported(const std::string &output, const std::string &label) {
  std::size_t at = output.rfind("\n" + label);
  if (at == std::string::npos) return -1;
  return std::stoll(output.substr(at + 1 + label.size()));
}

std::vector<std::string> diclines(const std::string &bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = bytes.find("\r\n"); end != std::string::npos; end = bytes.find("\r\n", start)) {
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start) + "<no line end>");
  return lines;
}
