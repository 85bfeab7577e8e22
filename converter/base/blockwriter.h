// Blocks written on a thread of their own, in the order they are handed
// over, while the thread that made them goes on with the next.  Each block
// comes back with what its write gave, in the same order, so the owner keeps
// every account (lost bytes, the first failure) as if it had written the
// block itself, and takes the block's buffer for a later one.
//
// The thread is one of the run's feeders; where none is free, or the budget
// has one processor only, nothing is started and the owner writes in place.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "converter/base/threads.h"

struct WriteBlock {
  std::vector<std::uint8_t> bytes;
  std::int64_t offset = 0;
  // What the write gave: the bytes written before a failure, and then why.
  std::size_t written = 0;
  std::string reason;
};

struct BlockWriter {
  std::mutex lock;
  std::condition_variable writerwake;  // the thread: a block, or the end
  std::condition_variable ownerwake;   // the owner: a block written
  std::deque<WriteBlock> waiting;      // handed over, in order
  std::deque<WriteBlock> written;      // written, not yet taken back
  std::size_t limit = 8;               // blocks in hand at most
  bool writing = false;                // the thread has the front block
  bool closing = false;
  std::function<void(WriteBlock &)> write;
  std::thread thread;
  ThreadBudget *budget = nullptr;
  bool feeder = false;  // a feeder taken from the budget
  ~BlockWriter();
};

// Starts the thread, which writes each block through write; false when it
// does not run (no feeder free, one processor, no thread), and the owner
// writes in place.
bool writerstart(BlockWriter &writer, ThreadBudget *budget, std::function<void(WriteBlock &)> write);
inline bool isrunning(const BlockWriter &writer) { return writer.thread.joinable(); }
// Hands a block over; waits while limit blocks are in hand.
void writerput(BlockWriter &writer, WriteBlock &&block);
// Takes back the blocks written so far, oldest first; with all, waits until
// every block handed over is written.
void writertake(BlockWriter &writer, std::vector<WriteBlock> &blocks, bool all);
// Writes what is in hand and ends the thread; its feeder goes back.
void writerstop(BlockWriter &writer);
