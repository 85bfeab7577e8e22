// How many threads a run may have at once, and the helper threads' share of
// them.  Every layer that starts workers takes them from one ThreadBudget, so
// decompression, XML parsing and whatever comes later share the processors
// the process may use instead of each sizing itself to the machine.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

struct ThreadBudget {
  std::mutex lock;
  int processors = 1;  // the processors the process may use
  int left = 0;        // workers that may still be started
  int feeders = 0;     // feeding threads running
  int kept = 0;        // workers kept back for the conversion pass
};

// The threads that only feed the others (a file scan, a cutter, a reader or
// a writer of a file) that may run at once, beside the workers.
constexpr int feederlimit = 2;

// Sets the budget for so many processors: the run's own thread has one, the
// workers the others.  The few threads that only feed the workers (a scan, a
// cutter) come on top, at most two.
void budgetinit(ThreadBudget &budget, int processors);
// Takes up to want workers from the budget (none when it is null: then want).
int threadtake(ThreadBudget *budget, int want);
void threadgive(ThreadBudget *budget, int count);
int threadsleft(ThreadBudget &budget);
// Takes one of the feeders; false when all of them run.
bool feedertake(ThreadBudget &budget);
void feedergive(ThreadBudget &budget);
// Keeps count workers back for the conversion pass, as far as the budget has
// them, instead of those kept before; the input layers then share the rest.
void budgetkeep(ThreadBudget &budget, int count);
// The conversion pass begins: what was kept back may be taken again.
void budgetrelease(ThreadBudget &budget);

// How a bzip2 dump's workers are shared out on so many processors, by what
// each stage costs per byte: decoding costs about twelve times what parsing
// the XML costs and twenty-five times what converting its text costs.
struct PackedSplit {
  int decoders = 1;
  int parsers = 0;     // of an XML export; other dumps give them to the decoders
  int converters = 0;  // besides the run's own thread
};
PackedSplit packedsplit(int processors);

// The processors this process may use: its affinity mask, and on Linux the
// CPU limit of its cgroup (cpu.max), rounded up.  At least 1.
int usableprocessors();
// The rule behind it: affinity processors, limited by a cgroup v2 cpu.max
// text ("max 100000", or quota and period in microseconds).
int processorsof(int affinity, std::string_view cpumax);
