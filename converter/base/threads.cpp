/*
 * Counts the threads a run may still start and works out how many processors it may use. After
 * budgetinit, workers and feeders are taken and given back under the budget's mutex; no call waits
 * for a worker to come free, so a caller may be granted fewer than it asked for, or none. The
 * operating system's affinity count gives the processors, and outside Windows processorsof narrows
 * it by the tightest cgroup limit.
 */
#include "converter/base/threads.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

void budgetinit(ThreadBudget &budget, int processors) {
  std::lock_guard<std::mutex> hold(budget.lock);
  budget.processors = std::max(processors, 1);
  budget.left = budget.processors - 1;
  budget.feeders = 0;
  budget.kept = 0;
}

int threadtake(ThreadBudget *budget, int want) {
  if (!budget) return want;
  std::lock_guard<std::mutex> hold(budget->lock);
  // With 3 left, a want of 5 gets 3 and a negative want gets 0. The caller must give back the
  // granted number, not the wanted one.
  int granted = std::clamp(want, 0, budget->left);
  budget->left -= granted;
  return granted;
}

void threadgive(ThreadBudget *budget, int count) {
  if (!budget || count <= 0) return;
  std::lock_guard<std::mutex> hold(budget->lock);
  budget->left += count;
}

int threadsleft(ThreadBudget &budget) {
  std::lock_guard<std::mutex> hold(budget.lock);
  return budget.left;
}

bool feedertake(ThreadBudget &budget) {
  std::lock_guard<std::mutex> hold(budget.lock);
  if (budget.feeders >= feederlimit) return false;
  ++budget.feeders;
  return true;
}

void feedergive(ThreadBudget &budget) {
  std::lock_guard<std::mutex> hold(budget.lock);
  if (budget.feeders > 0) --budget.feeders;
}

void budgetkeep(ThreadBudget &budget, int count) {
  std::lock_guard<std::mutex> hold(budget.lock);
  // The old reserve goes back first, so a repeated call replaces it instead of adding to it: with
  // 5 left and 2 kept, a count of 4 leaves 3 left and 4 kept.
  budget.left += budget.kept;
  budget.kept = std::clamp(count, 0, budget.left);
  budget.left -= budget.kept;
}

void budgetrelease(ThreadBudget &budget) {
  std::lock_guard<std::mutex> hold(budget.lock);
  budget.left += budget.kept;
  budget.kept = 0;
}

PackedSplit packedsplit(int processors) {
  // The parsers and converters get about what their cost asks for, rounded
  // down: the run's own thread parses and converts what they leave.  Without
  // parsers no cutter feeds them, and its thread is one more decoder's.
  constexpr int perparser = 8, perconverter = 12;
  int count = std::max(processors, 1);
  PackedSplit split;
  split.parsers = count / perparser;
  split.converters = count / perconverter;
  // For 24 processors this gives 3 parsers, 2 converters and 24 - 1 - 3 - 2 = 18 decoders; for 4
  // it gives no parsers or converters and 4 - 1 + 1 = 4 decoders.
  split.decoders = std::max(count - 1 - split.parsers - split.converters + (split.parsers == 0 ? 1 : 0), 1);
  return split;
}

int processorsof(int affinity, std::string_view cpumax) {
  int count = std::max(affinity, 1);
  std::size_t blank = cpumax.find(' ');
  if (blank == std::string_view::npos) return count;
  std::string_view quota = cpumax.substr(0, blank), period = cpumax.substr(blank + 1);
  while (!period.empty() && (period.back() == '\n' || period.back() == ' ')) period.remove_suffix(1);
  long long q = 0, p = 0;
  auto qr = std::from_chars(quota.data(), quota.data() + quota.size(), q);
  auto pr = std::from_chars(period.data(), period.data() + period.size(), p);
  // "max" (no limit) and anything unreadable leave the affinity as it is.
  if (qr.ec != std::errc{} || qr.ptr != quota.data() + quota.size() || pr.ec != std::errc{} || q <= 0 || p <= 0)
    return count;
  // Rounds up: a quota of 150000 over a period of 100000 allows 2 processors. The clamp keeps a
  // larger quota from exceeding the affinity.
  long long limit = (q + p - 1) / p;
  return static_cast<int>(std::clamp<long long>(limit, 1, count));
}

#ifdef _WIN32

int usableprocessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
  int count = 0;
  // Each step clears the lowest set bit, so the loop runs once per processor in the mask.
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

#else

namespace {

// The cpu.max of the process's cgroup and of every cgroup above it: the
// tightest limit counts.
std::string tightestcpumax() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line, path;
  while (std::getline(groups, line))
    if (line.starts_with("0::")) path = line.substr(3);
  if (path.empty()) return {};
  std::string best;
  long double bestshare = 0;
  for (;;) {
    std::ifstream file("/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/cpu.max");
    std::string text;
    if (file && std::getline(file, text)) {
      std::istringstream fields(text);
      long double quota = 0, period = 0;
      // A quota of "max" does not parse as a number, so that level sets no limit and the walk goes
      // on upwards.
      if (fields >> quota >> period && quota > 0 && period > 0 && (best.empty() || quota / period < bestshare)) {
        best = text;
        bestshare = quota / period;
      }
    }
    if (path.empty() || path == "/") break;
    std::size_t slash = path.rfind('/');
    // Climbs one level at a time: /a/b, then /a, then /, where the loop ends after reading.
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
  return best;
}

}  // namespace

int usableprocessors() {
  int affinity = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) affinity = CPU_COUNT(&set);
  if (affinity <= 0) affinity = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
  return processorsof(affinity, tightestcpumax());
}

#endif
