/*
 * Passes blocks from an owner thread to one writing thread, with one lock over both queues. A
 * block moves from waiting, through the write call, to written, where the owner collects it.
 * Starting comes first; stopping, which the destructor also does, drains the queue before joining.
 */
#include "converter/base/blockwriter.h"

#include <system_error>
#include <utility>

namespace {

void writing(BlockWriter *writer) {
  std::unique_lock<std::mutex> hold(writer->lock);
  for (;;) {
    writer->writerwake.wait(hold, [&] { return writer->closing || !writer->waiting.empty(); });
    // Closing still writes every block in hand: none is ever dropped.
    if (writer->waiting.empty()) return;
    writer->writing = true;
    WriteBlock &front = writer->waiting.front();
    // The write runs unlocked so the owner can go on queueing; front stays valid because push_back
    // on a deque keeps references and only this thread pops.
    hold.unlock();
    writer->write(front);
    hold.lock();
    writer->writing = false;
    writer->written.push_back(std::move(writer->waiting.front()));
    writer->waiting.pop_front();
    writer->ownerwake.notify_one();
  }
}

}  // namespace

BlockWriter::~BlockWriter() { writerstop(*this); }

bool writerstart(BlockWriter &writer, ThreadBudget *budget, std::function<void(WriteBlock &)> write) {
  if (budget && (budget->processors <= 1 || !feedertake(*budget))) return false;
  writer.budget = budget;
  writer.feeder = budget != nullptr;
  writer.write = std::move(write);
  writer.closing = false;
  try {
    writer.thread = std::thread(writing, &writer);
  } catch (const std::system_error &) {
    if (writer.feeder) feedergive(*budget);
    writer.feeder = false;
    return false;
  }
  return true;
}

void writerput(BlockWriter &writer, WriteBlock &&block) {
  std::unique_lock<std::mutex> hold(writer.lock);
  // A block being written still counts: with limit 8, a ninth waits until one is popped.
  writer.ownerwake.wait(hold, [&] { return writer.waiting.size() < writer.limit; });
  writer.waiting.push_back(std::move(block));
  writer.writerwake.notify_one();
}

void writertake(BlockWriter &writer, std::vector<WriteBlock> &blocks, bool all) {
  std::unique_lock<std::mutex> hold(writer.lock);
  if (all) writer.ownerwake.wait(hold, [&] { return writer.waiting.empty(); });
  for (WriteBlock &block : writer.written) blocks.push_back(std::move(block));
  writer.written.clear();
}

void writerstop(BlockWriter &writer) {
  // Makes a repeated stop harmless, so the feeder goes back once.
  if (!writer.thread.joinable()) return;
  {
    // Without the lock, the thread could miss the wake between testing closing and sleeping.
    std::lock_guard<std::mutex> hold(writer.lock);
    writer.closing = true;
  }
  writer.writerwake.notify_one();
  writer.thread.join();
  if (writer.feeder) feedergive(*writer.budget);
  writer.feeder = false;
}
