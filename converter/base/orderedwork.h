// Work done side by side, taken in order.  A producer cuts the input into
// jobs and puts them in file order; workers claim the first job nobody has
// and run it; one reader takes the jobs from the front.  A job is started on
// a speculation (that a stream or a page begins where it begins): the reader
// checks it when the job reaches the front, and drops the job or puts one in
// its place that starts from what it knows.
//
// Every waiting thread has a condition of its own: the workers wait for a
// job, the producer for room, the reader for the front job, and a worker
// whose job holds output nobody has taken yet waits on that job.  Each is
// woken alone, never all threads for one change.
//
// The caller holds the lock (a std::unique_lock on work.lock) around every
// look at the queue and the jobs' shared fields.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "converter/base/threads.h"

enum class JobState { waiting, running, done };

template <class Job>
struct WorkItem {
  Job job;
  JobState state = JobState::waiting;
  bool claimable = true;   // a worker may run it; else the reader does all of it
  bool cancelled = false;  // nobody will take it: its worker may stop
  std::size_t weight = 0;  // what it counts against the queue's weight limit
  std::condition_variable drained;  // its worker waits here for the reader
};

template <class Job>
using WorkPointer = std::shared_ptr<WorkItem<Job>>;

template <class Job>
struct OrderedWork {
  std::mutex lock;
  std::condition_variable jobwake;     // a worker: a job to claim
  std::condition_variable roomwake;    // the producer: room in the queue
  std::condition_variable readerwake;  // the reader: the front job went on
  std::deque<WorkPointer<Job>> queue;  // in file order
  std::size_t limit = 1;               // jobs in the queue at most
  std::size_t weightlimit = static_cast<std::size_t>(-1);
  std::size_t weights = 0;
  bool held = false;     // workers claim nothing while it is set
  bool closing = false;  // everyone stops
  std::vector<std::thread> threads;
  ThreadBudget *budget = nullptr;
  int granted = 0;  // workers taken from the budget
};

template <class Job>
WorkPointer<Job> workclaim(OrderedWork<Job> &work) {
  if (work.held) return nullptr;
  for (const WorkPointer<Job> &item : work.queue)
    if (item->state == JobState::waiting && item->claimable && !item->cancelled) return item;
  return nullptr;
}

// A worker: claims jobs and runs them (run is called without the lock) until
// the work closes.
template <class Job, class Run>
void workloop(OrderedWork<Job> &work, Run &run) {
  std::unique_lock<std::mutex> hold(work.lock);
  for (;;) {
    WorkPointer<Job> item;
    work.jobwake.wait(hold, [&] { return work.closing || (item = workclaim(work)) != nullptr; });
    if (work.closing) return;
    item->state = JobState::running;
    hold.unlock();
    run(*item);
    hold.lock();
    item->state = JobState::done;
    work.readerwake.notify_one();
  }
}

// Starts up to want workers, as many as the budget gives (all of them
// without one: they are outside it) and the system starts; returns how many
// run.  A thread the system refuses (too many processes, no memory) means
// fewer workers, never a failure.
template <class Job, class Run>
int workstart(OrderedWork<Job> &work, ThreadBudget *budget, int want, Run run) {
  if (budget) work.budget = budget;
  int granted = threadtake(budget, want);
  int started = 0;
  for (; started < granted; ++started) {
    try {
      work.threads.emplace_back([&work, run]() mutable { workloop(work, run); });
    } catch (const std::system_error &) {
      break;
    }
  }
  threadgive(budget, granted - started);
  if (budget) work.granted += started;
  return started;
}

// Waits until the queue has room for another job; false when the work closes.
template <class Job>
bool workroom(OrderedWork<Job> &work, std::unique_lock<std::mutex> &hold) {
  work.roomwake.wait(hold, [&] {
    return work.closing || work.queue.empty() || (work.queue.size() < work.limit && work.weights < work.weightlimit);
  });
  return !work.closing;
}

template <class Job>
bool workfull(const OrderedWork<Job> &work) {
  return work.queue.size() >= work.limit || work.weights >= work.weightlimit;
}

// Puts a job behind the others (whether or not there is room: see workroom).
template <class Job>
void workput(OrderedWork<Job> &work, Job job, bool claimable = true, std::size_t weight = 0) {
  auto item = std::make_shared<WorkItem<Job>>();
  item->job = std::move(job);
  item->claimable = claimable;
  item->weight = weight;
  work.weights += weight;
  work.queue.push_back(std::move(item));
  if (claimable) work.jobwake.notify_one();
  work.readerwake.notify_one();
}

// The speculation of the front job failed: a job that starts from what the
// reader knows takes its place, first in line for a worker.
template <class Job>
void workredo(OrderedWork<Job> &work, Job job) {
  WorkPointer<Job> old = work.queue.front();
  old->cancelled = true;
  old->drained.notify_one();
  auto item = std::make_shared<WorkItem<Job>>();
  item->job = std::move(job);
  item->weight = old->weight;
  work.queue.front() = std::move(item);
  work.jobwake.notify_one();
}

// The reader is done with the front job (or drops it): a worker still on it
// stops, and the producer may go on.
template <class Job>
WorkPointer<Job> workpop(OrderedWork<Job> &work) {
  WorkPointer<Job> item = std::move(work.queue.front());
  work.queue.pop_front();
  work.weights -= item->weight;
  item->cancelled = true;
  item->drained.notify_one();
  work.roomwake.notify_one();
  return item;
}

// Lets the workers claim again after hold was set.
template <class Job>
void workrelease(OrderedWork<Job> &work) {
  work.held = false;
  work.jobwake.notify_all();
}

// Makes every wait end: the workers stop after their job, the producer and
// the reader get nothing more.
template <class Job>
void workcancel(OrderedWork<Job> &work) {
  std::lock_guard<std::mutex> hold(work.lock);
  work.closing = true;
  for (const WorkPointer<Job> &item : work.queue) {
    item->cancelled = true;
    item->drained.notify_all();
  }
  work.jobwake.notify_all();
  work.roomwake.notify_all();
  work.readerwake.notify_all();
}

// Cancels, waits for the workers and gives their share back to the budget.
template <class Job>
void workjoin(OrderedWork<Job> &work) {
  workcancel(work);
  for (std::thread &t : work.threads) t.join();
  work.threads.clear();
  threadgive(work.budget, work.granted);
  work.granted = 0;
}
