/*
 * Sets up one run and returns its exit code.
 */
#include <memory>
#include <string>
#include <vector>

#include "converter/base/platform.h"
#include "converter/driver/run.h"

int main(int argc, char **argv) {
  processguard();
  // Must precede makerun, so that a failed allocation there already reaches the out-of-memory
  // stop.
  guardmemory();
  auto run = makerun();
  consoleinit(run->console);
  return runlexiform(*run, commandarguments(argc, argv), programdirectory());
}
