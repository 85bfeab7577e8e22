// The ordered-work helper under the bzip2 decoder and the XML parsers, and
// the thread budget they share.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "converter/base/orderedwork.h"
#include "converter/base/threads.h"

namespace {

struct Square {
  int value = 0;
  int result = 0;
  bool speculative = false;  // run on a guess that the reader may refuse
};

// Puts count jobs (every fifth a guess that fails), and takes them in order;
// a failed guess is redone from the truth.  Returns the results in order.
// Without a producer thread all jobs are put first.
std::vector<int> runsquares(int workers, int count, ThreadBudget *budget, int &started, bool producing = true) {
  OrderedWork<Square> work;
  work.limit = producing ? 4 : static_cast<std::size_t>(count);
  started = workstart(work, budget, workers, [](WorkItem<Square> &item) {
    // Later jobs finish first now and then.
    if (item.job.value % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    item.job.result = item.job.speculative ? -1 : item.job.value * item.job.value;
  });
  auto produce = [&] {
    for (int i = 0; i < count; ++i) {
      std::unique_lock<std::mutex> hold(work.lock);
      if (!workroom(work, hold)) return;
      workput(work, Square{i, 0, i % 5 == 4});
    }
  };
  std::thread producer;
  if (producing) producer = std::thread(produce);
  else produce();
  std::vector<int> results;
  std::unique_lock<std::mutex> hold(work.lock);
  while (static_cast<int>(results.size()) < count) {
    work.readerwake.wait(hold, [&] { return !work.queue.empty(); });
    WorkItem<Square> &front = *work.queue.front();
    if (front.job.speculative) {
      workredo(work, Square{front.job.value, 0, false});
      continue;
    }
    if (front.state != JobState::done && started > 0) {
      work.readerwake.wait(hold);
      continue;
    }
    if (started == 0 && front.state == JobState::waiting) front.job.result = front.job.value * front.job.value;
    results.push_back(workpop(work)->job.result);
  }
  hold.unlock();
  if (producer.joinable()) producer.join();
  workjoin(work);
  return results;
}

}  // namespace

TEST(OrderedWork, ResultsComeInOrderAndFailedGuessesAreRedone) {
  for (int workers : {1, 2, 7}) {
    SCOPED_TRACE(workers);
    int started = 0;
    std::vector<int> results = runsquares(workers, 300, nullptr, started);
    EXPECT_EQ(started, workers);
    ASSERT_EQ(results.size(), 300u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(results[static_cast<std::size_t>(i)], i * i) << i;
  }
}

// Cancelling wakes every waiter: a producer waiting for room, a worker whose
// job holds output nobody takes, and the join gives the budget back.
TEST(OrderedWork, CancelEndsEveryWaitAndJoinGivesTheThreadsBack) {
  ThreadBudget budget;
  budgetinit(budget, 5);
  OrderedWork<int> work;
  work.limit = 1;
  std::atomic<int> waiting{0};
  OrderedWork<int> *w = &work;
  int started = workstart(work, &budget, 3, [w, &waiting](WorkItem<int> &item) {
    std::unique_lock<std::mutex> hold(w->lock);
    ++waiting;
    item.drained.wait(hold, [&] { return item.cancelled; });
  });
  EXPECT_EQ(started, 3);
  EXPECT_EQ(threadsleft(budget), 1);
  std::thread producer([&] {
    for (int i = 0; i < 10; ++i) {
      std::unique_lock<std::mutex> hold(work.lock);
      if (!workroom(work, hold)) return;
      workput(work, i);
    }
  });
  while (waiting == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  workjoin(work);
  producer.join();
  EXPECT_EQ(threadsleft(budget), 4);
}

// The budget gives no more than it has; a layer that asks later gets what is left.
TEST(ThreadBudget, SharesTheProcessorsBetweenLayers) {
  ThreadBudget budget;
  budgetinit(budget, 15);
  EXPECT_EQ(threadtake(&budget, 12), 12);
  EXPECT_EQ(threadtake(&budget, 12), 2);
  EXPECT_EQ(threadtake(&budget, 1), 0);
  threadgive(&budget, 5);
  EXPECT_EQ(threadsleft(budget), 5);
  budgetinit(budget, 0);
  EXPECT_EQ(threadtake(&budget, 4), 0);
  EXPECT_EQ(threadtake(nullptr, 4), 4);
}

// What is kept back for the conversion pass is no input layer's; keeping
// anew replaces what was kept, and the pass gets it back.
TEST(ThreadBudget, KeepsWorkersBackForTheConversion) {
  ThreadBudget budget;
  budgetinit(budget, 15);
  budgetkeep(budget, 2);
  EXPECT_EQ(threadsleft(budget), 12);
  budgetkeep(budget, 1);
  EXPECT_EQ(threadsleft(budget), 13);
  EXPECT_EQ(threadtake(&budget, 13), 13);
  budgetkeep(budget, 3);  // no more than there is
  EXPECT_EQ(threadsleft(budget), 0);
  budgetrelease(budget);
  EXPECT_EQ(threadsleft(budget), 1);
  budgetrelease(budget);
  EXPECT_EQ(threadsleft(budget), 1);
}

// A bzip2 dump's workers go by what each stage costs: the decoders get nearly
// all, and take the cutter's slot where there are no parsers.  The run's own
// thread, a scan and a cutter come on top: never more than processors + 2.
TEST(ThreadBudget, PackedSplitGivesTheDecodersNearlyAll) {
  struct Case {
    int processors, decoders, parsers, converters;
  };
  const Case cases[] = {
      {0, 1, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}, {4, 4, 0, 0}, {8, 6, 1, 0}, {15, 12, 1, 1}, {64, 50, 8, 5},
  };
  for (const Case &c : cases) {
    PackedSplit split = packedsplit(c.processors);
    EXPECT_EQ(split.decoders, c.decoders) << c.processors;
    EXPECT_EQ(split.parsers, c.parsers) << c.processors;
    EXPECT_EQ(split.converters, c.converters) << c.processors;
    int threads = 1 + 1 + (split.parsers > 0 ? 1 : 0) + split.decoders + split.parsers + split.converters;
    EXPECT_LE(threads, std::max(c.processors, 1) + 2) << c.processors;
  }
}

TEST(ThreadBudget, ProcessorsFromTheAffinityAndTheCgroupLimit) {
  struct Case {
    int affinity;
    const char *cpumax;
    int processors;
  };
  const Case cases[] = {
      {15, "", 15},
      {15, "max 100000\n", 15},
      {15, "200000 100000\n", 2},
      {15, "150000 100000", 2},  // one and a half processors: the half counts
      {15, "50000 100000", 1},
      {2, "800000 100000", 2},  // the affinity is tighter
      {0, "", 1},
      {8, "garbage", 8},
      {8, "-1 100000", 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.affinity) + " " + c.cpumax);
    EXPECT_EQ(processorsof(c.affinity, c.cpumax), c.processors);
  }
  EXPECT_GE(usableprocessors(), 1);
}

#ifndef _WIN32
// A thread the system refuses means fewer workers, and with none the reader
// does all the work: never an abort.  The refusal comes from an address
// space too small for another thread's stack, in a child process.
TEST(OrderedWork, AWorkerThatCannotStartMeansFewerWorkers) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // The current mappings and a little: no 8 MiB stack fits.
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4 << 20);
    setrlimit(RLIMIT_AS, &limit);
    int started = -1;
    std::vector<int> results = runsquares(64, 50, nullptr, started, false);
    bool ordered = results.size() == 50;
    for (int i = 0; ordered && i < 50; ++i) ordered = results[static_cast<std::size_t>(i)] == i * i;
    _exit(ordered && started < 64 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
