#include "converter/base/stop.h"

#include <cstdlib>

void stop(Console &console, ExitCode code, std::string_view message) {
  if (console.hook.beforestop) {
    // A stop met while the hook runs (a second failure on the way out) must
    // not run it again.
    void (*beforestop)(void *) = console.hook.beforestop;
    console.hook.beforestop = nullptr;
    beforestop(console.hook.context);
  }
  conwrite(console, message);
  conline(console);
  conflush(console);
  if (console.hook.instead) console.hook.instead(code);
  std::exit(code);
}

void outofmemory(Console &console) { stop(console, exitmemory, "Out of memory."); }
